#include "fleet-ui/CliEngine.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <unistd.h>

#include "fleet/Fleet.h"
#include "fleet/Job.h"
#include "fleet/Journal.h"
#include "fleet/Rollback.h"
#include "fleet/Targets.h"
#include "fleet-ui/Journal.h"

namespace tirv::fleetui {

// The retries are a parameter of their own because Scan and Clock pass 0 where the write jobs pass
// options.retries.
fleet::FleetOptions FleetOptionsOf(const EngineOptions& options, int retries) {
    fleet::FleetOptions fleet;
    fleet.bindAddress = options.bindAddress;
    fleet.replyPort = options.replyPort;
    fleet.devicePort = options.devicePort;
    fleet.timeout = std::chrono::milliseconds(options.timeoutMs);
    fleet.retries = retries;
    fleet.rate = options.rate;
    return fleet;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// The window's Stop as the engine's jobs ask for it.
fleet::StopReason StopOf(const std::atomic<bool>& stop) {
    return [&stop] { return stop ? std::string("stopped") : std::string(); };
}

// A read or clock job's warnings into its end.
class WarningsObserver : public fleet::JobObserver {
public:
    explicit WarningsObserver(JobEnd& end) : end_(end) {}
    void Warning(const std::string& message) override { end_.warnings.push_back(message); }
    void Count(bool /*answered*/, bool /*failed*/) override {}
    void Tick() override {}

private:
    JobEnd& end_;
};

// A target text can expand to several addresses, but a write or a clock command of one row must go
// to a single device. Either a target comes back or error is filled, so the caller can keep the
// row and show why it failed.
std::optional<fleet::Target> OneTarget(const std::string& host, std::string& error) {
    auto targets = fleet::ExpandTarget(host, fleet::SystemLookup);
    if (!targets.value) {
        error = targets.error;
        return std::nullopt;
    }
    if (targets.value->size() != 1) {
        error = "TARGET " + fleet::Quote(host) + " names " + std::to_string(targets.value->size()) + " devices, not one";
        return std::nullopt;
    }
    return targets.value->front();
}

DeviceResult ResultOf(const fleet::Row& row) {
    return DeviceResult{row.host, row.settings, row.status, row.detail, ""};
}

// A row that gave no settings.
DeviceResult ResultOf(const std::string& host, fleet::Status status, const std::string& detail) {
    return ResultOf(fleet::Row{host, std::nullopt, status, detail});
}

// A read or clock job's rows into the queue; a row not sent marks the job stopped.
fleet::RowSink RowsInto(EngineQueue& queue, JobEnd& end) {
    return [&queue, &end](std::size_t, fleet::Row row) {
        end.stopped = end.stopped || row.status == fleet::Status::Skipped;
        queue.Add(ResultOf(row));
    };
}

// The engine's write job, its rows into the queue as they end.
class QueueObserver : public WarningsObserver {
public:
    QueueObserver(const std::vector<fleet::ApplyRow>& rows, EngineQueue& queue, JobEnd& end)
        : WarningsObserver(end), rows_(rows), queue_(queue), ended_(rows.size(), false) {}

    void Ended(std::size_t i, const fleet::WriteOutcome& outcome) override {
        ended_[i] = true;
        DeviceResult result = ResultOf(outcome.rows.back());
        if (rows_[i].target && outcome.journalHost != rows_[i].target->host) result.movedTo = outcome.journalHost;
        queue_.Add(std::move(result));
    }
    bool EndedAt(std::size_t i) const { return ended_[i]; }

private:
    const std::vector<fleet::ApplyRow>& rows_;
    EngineQueue& queue_;
    std::vector<bool> ended_;
};

// The writes of one job in tirvctl's journal, by the engine's write job: the
// pending record is on disk before the device's write command goes out, its
// outcome follows; a record the journal cannot take stops the job before the
// next device. Rows given as results are reported before the writes start.
JobEnd RunWrites(const std::vector<fleet::ApplyRow>& rows, const std::vector<DeviceResult>& given,
                 const EngineOptions& options, const std::string& journalPath, JobKind kind, EngineQueue& queue,
                 const std::atomic<bool>& stop) {
    JobEnd end;
    end.targets = rows.size() + given.size();
    // tirvctl's name of a run, and the window's count of its jobs: two jobs
    // in one second are two jobs.
    static std::atomic<int> jobsStarted{0};
    const std::string job = JobNameOf(
        fleet::JobName(std::time(nullptr), static_cast<long>(getpid())) + "/" + std::to_string(++jobsStarted), kind);
    std::optional<fleet::Journal> journal;
    try {
        journal.emplace(journalPath, job);
    } catch (const fleet::JournalRefused& refused) {
        end.failure = refused.message;
        return end;
    }
    fleet::Fleet fleet(FleetOptionsOf(options, options.retries));
    end.journalJob = job;
    queue.Begin(end.targets);
    for (const DeviceResult& result : given) queue.Add(result);
    fleet::WriteOptions writeOptions;
    writeOptions.clock = options.clock;
    fleet::JobLimits limits;
    limits.jobs = static_cast<std::size_t>(std::max(1, options.jobs));
    QueueObserver observer(rows, queue, end);
    const fleet::JobResult result = fleet::RunWriteJob(fleet, rows, writeOptions, limits, *journal, observer, StopOf(stop));
    end.failure = journal->Failure();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (observer.EndedAt(i)) continue;
        end.stopped = end.stopped || stop;
        queue.Add(end.failure.empty() ? ResultOf(result.outcomes[i].rows.back())
                                      : ResultOf(rows[i].host, fleet::Status::Skipped, "not sent: " + end.failure));
    }
    // Undo's job anew, read here rather than on the window's thread.
    end.lastWrite = LastWriteJob(journalPath);
    return end;
}

// The devices the journal's job wrote, looked for as tirvctl rollback looks
// for them: each along its way through the journal, newest place first. None
// when the journal cannot give them; end has the failure then, else the
// number of devices as its targets.
std::optional<std::vector<fleet::LocatedChain>> LocateUndo(const std::string& journalPath, const std::string& job,
                                                         const EngineOptions& options, JobEnd& end) {
    const auto chains = UndoChains(journalPath, job);
    if (!chains.value) {
        end.failure = chains.error;
        return std::nullopt;
    }
    end.targets = chains.value->size();
    fleet::Fleet finder(FleetOptionsOf(options, options.retries));
    return fleet::LocateChains(finder, *chains.value);
}

}  // namespace

// The flag is set before the join, or the wait would last for the whole job. The join is needed
// because the worker uses this object, and because destroying a joinable std::thread ends the
// program.
CliEngine::~CliEngine() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void CliEngine::Start(std::function<JobEnd()> job) {
    // Waits for the earlier job, so the caller blocks until that one has ended. stop_ is cleared
    // only afterwards; cleared sooner, it could take back a Stop that the earlier job had not yet
    // seen.
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    thread_ = std::thread([this, job = std::move(job)] {
        const auto started = SteadyClock::now();
        JobEnd end;
        try {
            // If the job throws, end keeps its defaults, and just the failure and the elapsed time
            // are filled in.
            end = job();
        } catch (const fleet::BindError& error) {
            end.failure = error.message();
            end.failureErrno = error.errnoValue();
        } catch (const Failure& failure) {
            end.failure = failure.message();
        }
        end.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        // Sent on failure too, so that each job closes with one End.
        Queue().End(std::move(end));
    });
}

void CliEngine::Scan(const std::vector<std::string>& texts, const EngineOptions& options) {
    Start([this, texts, options] {
        JobEnd end;
        auto expanded = fleet::ExpandTargets(texts, fleet::SystemLookup);
        if (!expanded.value) {
            end.failure = expanded.error;
            return end;
        }
        const std::vector<fleet::Target>& targets = *expanded.value;
        end.targets = targets.size();
        fleet::Fleet fleet(FleetOptionsOf(options, options.retries));
        EngineQueue& queue = Queue();
        queue.Begin(targets.size());
        WarningsObserver observer(end);
        fleet::StreamReadJob(
            fleet, targets, true, observer, RowsInto(queue, end),
            StopOf(stop_));
        return end;
    });
}

void CliEngine::Apply(const std::vector<WriteRequest>& writes, const EngineOptions& options,
                      const std::string& journalPath) {
    Start([this, writes, options, journalPath] {
        std::vector<fleet::ApplyRow> rows;
        for (const WriteRequest& write : writes) {
            fleet::ApplyRow row{write.host, std::nullopt, write.change, {}};
            row.target = OneTarget(write.host, row.error);
            rows.push_back(std::move(row));
        }
        return RunWrites(rows, {}, options, journalPath, JobKind::Write, Queue(), stop_);
    });
}

void CliEngine::Clock(const std::vector<std::string>& hosts, const EngineOptions& options) {
    Start([this, hosts, options] {
        JobEnd end;
        end.targets = hosts.size();
        fleet::Fleet fleet(FleetOptionsOf(options, options.retries));
        EngineQueue& queue = Queue();
        queue.Begin(hosts.size());
        std::vector<fleet::Target> targets;
        for (const std::string& host : hosts) {
            std::string error;
            if (const auto target = OneTarget(host, error)) {
                targets.push_back(*target);
            } else {
                queue.Add(ResultOf(host, fleet::Status::Error, error));
            }
        }
        fleet::StreamClockJob(
            fleet, targets, std::nullopt, RowsInto(queue, end),
            StopOf(stop_));
        return end;
    });
}

void CliEngine::PlanRollback(const std::string& journalPath, const std::string& job, const EngineOptions& options) {
    Start([journalPath, job, options] {
        JobEnd end;
        const auto located = LocateUndo(journalPath, job, options, end);
        if (!located) return end;
        // The devices found first, then those not found.
        std::vector<UndoStep> notFound;
        for (const fleet::LocatedChain& chain : *located) {
            UndoStep step{chain.at ? chain.at->host : chain.chain.last.address, chain.now, chain.chain.restore,
                          chain.chain.held, UndoStep::State::Write, chain.detail};
            switch (chain.state) {
                case fleet::LocatedChain::State::Found: break;
                case fleet::LocatedChain::State::AlreadyBack: step.state = UndoStep::State::AlreadyBack; break;
                case fleet::LocatedChain::State::Refused: step.state = UndoStep::State::Refused; break;
                case fleet::LocatedChain::State::NotFound: step.state = UndoStep::State::NotFound; break;
            }
            (step.state == UndoStep::State::NotFound ? notFound : end.plan).push_back(std::move(step));
        }
        end.plan.insert(end.plan.end(), notFound.begin(), notFound.end());
        return end;
    });
}

void CliEngine::Rollback(const std::string& journalPath, const std::string& job, JobKind kind,
                         const EngineOptions& options) {
    Start([this, journalPath, job, kind, options] {
        // Each device is read again before it is written: what the plan
        // showed may have changed since.
        JobEnd failed;
        const auto located = LocateUndo(journalPath, job, options, failed);
        if (!located) return failed;
        const fleet::RollbackRows rows = fleet::WriteRows(*located);
        std::vector<DeviceResult> missing;
        for (const fleet::Row& row : rows.unwritten) missing.push_back(ResultOf(row));
        return RunWrites(rows.rows, missing, options, journalPath, kind, Queue(), stop_);
    });
}

}  // namespace tirv::fleetui
