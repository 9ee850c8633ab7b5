/*
 * Records jobs instead of running them, and feeds the engine's queue only on the test's command.
 * Each job call stores its arguments and marks the job as not begun. Report then opens the job in
 * the queue and adds results, and End or EndPlan closes it. Journal works apart from the queue,
 * writing the last recorded apply to its journal.
 */
#include "support/FakeEngine.h"

#include "fleet/Journal.h"

namespace tirv::test {

void FakeEngine::Scan(const std::vector<std::string>& targets, const fleetui::EngineOptions& options) {
    begun_ = false;
    // Empty braces fill the fields a scan does not use, in Call's order of declaration; kind and
    // keepChanged keep their defaults.
    calls.push_back(Call{"scan", targets, {}, options, {}, {}});
}

void FakeEngine::Apply(const std::vector<fleetui::WriteRequest>& writes, const fleetui::EngineOptions& options,
                       const std::string& journalPath) {
    begun_ = false;
    calls.push_back(Call{"apply", {}, writes, options, journalPath, {}});
}

void FakeEngine::Clock(const std::vector<std::string>& hosts, const fleetui::EngineOptions& options) {
    begun_ = false;
    calls.push_back(Call{"clock", hosts, {}, options, {}, {}});
}

void FakeEngine::PlanRollback(const std::string& journalPath, const std::string& job,
                              const fleetui::EngineOptions& options) {
    begun_ = false;
    calls.push_back(Call{"plan", {}, {}, options, journalPath, job});
}

void FakeEngine::EndPlan(const std::vector<fleetui::UndoStep>& plan, const std::vector<std::string>& warnings) {
    fleetui::JobEnd end;
    end.targets = plan.size();
    end.plan = plan;
    end.warnings = warnings;
    Queue().End(end);
}

void FakeEngine::Rollback(const std::string& journalPath, const std::string& job, fleetui::JobKind kind,
                          const fleetui::EngineOptions& options, bool keepChanged) {
    begun_ = false;
    calls.push_back(Call{"rollback", {}, {}, options, journalPath, job, kind, keepChanged});
}

void FakeEngine::Report(const std::vector<fleetui::DeviceResult>& results, std::size_t total) {
    // Begin goes out once a job, even for an empty list; the total of a later Report is not used.
    if (!begun_) Queue().Begin(total);
    begun_ = true;
    for (const auto& result : results) Queue().Add(result);
}

void FakeEngine::End(std::size_t targets, std::chrono::milliseconds elapsed, const std::string& failure,
                     int failureErrno, const std::string& journalJob, const std::vector<std::string>& warnings) {
    fleetui::JobEnd end;
    end.warnings = warnings;
    end.targets = targets;
    end.elapsed = elapsed;
    end.failure = failure;
    end.failureErrno = failureErrno;
    end.journalJob = journalJob;
    // Stop asked since the last job ended: this one was stopped.
    end.stopped = stops > stopsBefore_;
    // One Stop counts once: 1 against 0 gives stopped, then the next End compares 1 with 1.
    stopsBefore_ = stops;
    Queue().End(end);
}

void FakeEngine::Journal(const std::vector<fleetui::DeviceResult>& results, const std::string& job) {
    // Needs an earlier job call, since back() on an empty vector is undefined.
    const Call& call = calls.back();
    fleet::Journal journal(call.journalPath, job);
    // Results pair with writes by position; those without a partner are skipped.
    for (std::size_t i = 0; i < results.size() && i < call.writes.size(); ++i) {
        const auto& write = call.writes[i];
        const auto after = fleet::Merge(*write.known, write.change);
        journal.Record(write.host, write.known, after, fleet::Status::Pending, "");
        // A moved device's outcome goes under its new address, its pending record under the old
        // one.
        journal.Record(results[i].movedTo.empty() ? write.host : results[i].movedTo, write.known, after,
                       results[i].status, results[i].detail);
    }
}

DeviceSettings FleetDevice(const std::string& ip, const std::string& mac) {
    return DeviceSettings{"6024", "6025", "10.0.0.254", ip, "192.168.119.240", "255.255.255.0", mac};
}

}  // namespace tirv::test
