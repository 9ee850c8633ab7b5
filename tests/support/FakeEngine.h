#pragma once
// The fleet window's engine double: it keeps every job it is asked for and
// answers only when the test tells it to, through the same queue the real
// engine fills from its thread.

#include <string>
#include <vector>

#include "fleet-ui/Engine.h"

namespace tirv::test {

class FakeEngine : public fleetui::Engine {
public:
    struct Call {
        std::string job;  // "scan", "apply", "clock", "plan", "rollback"
        std::vector<std::string> targets;
        std::vector<fleetui::WriteRequest> writes;
        fleetui::EngineOptions options;
        std::string journalPath;
        std::string journalJob;
        fleetui::JobKind kind = fleetui::JobKind::Write;
        bool keepChanged = false;
    };

    void Scan(const std::vector<std::string>& targets, const fleetui::EngineOptions& options) override;
    void Apply(const std::vector<fleetui::WriteRequest>& writes, const fleetui::EngineOptions& options,
               const std::string& journalPath) override;
    void Clock(const std::vector<std::string>& hosts, const fleetui::EngineOptions& options) override;
    void PlanRollback(const std::string& journalPath, const std::string& job,
                      const fleetui::EngineOptions& options) override;
    void Rollback(const std::string& journalPath, const std::string& job, fleetui::JobKind kind,
                  const fleetui::EngineOptions& options, bool keepChanged) override;
    void Stop() override { ++stops; }

    // Results of the job that runs, as the engine reports them; total once a job.
    void Report(const std::vector<fleetui::DeviceResult>& results, std::size_t total);
    // The end of the job; elapsed as given; journalJob the job's name in the journal.
    void End(std::size_t targets, std::chrono::milliseconds elapsed, const std::string& failure = {},
             int failureErrno = 0, const std::string& journalJob = {}, const std::vector<std::string>& warnings = {});
    // The end of an undo's plan, with the engine's warnings.
    void EndPlan(const std::vector<fleetui::UndoStep>& plan, const std::vector<std::string>& warnings = {});
    // For an apply: the journal's pending and outcome records of each result
    // under the job's name, as the real engine writes them.
    void Journal(const std::vector<fleetui::DeviceResult>& results, const std::string& job);

    std::vector<Call> calls;
    int stops = 0;

private:
    bool begun_ = false;
    int stopsBefore_ = 0;
};

// A device's settings as the simulator gives them: ip_address and mac set.
DeviceSettings FleetDevice(const std::string& ip, const std::string& mac);

}  // namespace tirv::test
