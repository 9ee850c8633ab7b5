#pragma once
// The engine over tirvctl's library: each job on a thread of its own, in one
// poll loop (fleet::Fleet), its results into the queue as they come.

#include <atomic>
#include <functional>
#include <thread>

#include "fleet-ui/Engine.h"
#include "fleet/Fleet.h"

namespace tirv::fleetui {

// The engine's options for the window's options.
fleet::FleetOptions FleetOptionsOf(const EngineOptions& options);

class InProcessEngine : public Engine {
public:
    InProcessEngine() = default;
    // Stops the job that runs and waits for its devices in flight.
    ~InProcessEngine() override;

    void Scan(const std::vector<std::string>& targets, const EngineOptions& options) override;
    void Apply(const std::vector<WriteRequest>& writes, const EngineOptions& options,
               const std::string& journalPath) override;
    void Clock(const std::vector<std::string>& hosts, const EngineOptions& options) override;
    void PlanRollback(const std::string& journalPath, const std::string& job, const EngineOptions& options) override;
    void Rollback(const std::string& journalPath, const std::string& job, JobKind kind, const EngineOptions& options,
                  bool keepChanged) override;
    void Stop() override { stop_ = true; }

private:
    void Start(std::function<JobEnd()> job);

    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace tirv::fleetui
