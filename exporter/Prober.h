#pragma once
// The engine behind the HTTP side: one thread, one fleet engine for every
// probe and scan in flight at once. The reply socket exists only while
// something is in flight, so tirvctl and the collection can have the port
// between probes; a job that cannot have it by its deadline ends without
// sending anything.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exporter/Exposition.h"
#include "fleet/Fleet.h"

namespace tirv::exporter {

class Prober {
public:
    using Clock = std::chrono::steady_clock;
    // The read's outcome; none when the port was not had by the deadline.
    using ProbeDone = std::function<void(const std::optional<fleet::ReadOutcome>&)>;
    // The devices that answered, in the addresses' order; none as above.
    using ScanDone = std::function<void(const std::optional<std::vector<Found>>&)>;
    // Why the reply port could not be had (the engine's message), each time that changes.
    using Note = std::function<void(const std::string&)>;

    Prober(const fleet::FleetOptions& options, Note note);
    // Finishes every job asked for, then stops; a job asked for after that
    // ends at once, as if the port were taken. ~Prober stops too.
    void Stop();
    ~Prober();
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // done runs on the engine's thread.
    void Probe(std::uint32_t address, Clock::time_point portBy, ProbeDone done);
    void Scan(std::vector<std::uint32_t> addresses, Clock::time_point portBy, ScanDone done);

    const fleet::FleetOptions& Options() const { return options_; }

private:
    struct Job {
        std::vector<std::uint32_t> addresses;
        Clock::time_point portBy;
        ProbeDone probeDone;  // a probe: one address
        ScanDone scanDone;
    };
    void Loop();
    void Serve(fleet::Fleet& fleet);
    void TakeQueued(fleet::Fleet& fleet);
    void Start(fleet::Fleet& fleet, Job job);
    void EndOverdue();
    // A job that ends without having the port: nothing was sent.
    static void EndUnsent(Job& job);
    void Add(Job job);

    fleet::FleetOptions options_;
    Note note_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    bool ended_ = false;  // the engine's thread is gone
    std::size_t active_ = 0;  // the engine thread's: jobs in the fleet
    std::string lastBindError_;
    std::thread thread_;
};

}  // namespace tirv::exporter
