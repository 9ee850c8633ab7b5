#include "fleet-ui/InProcessEngine.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ctime>
#include <optional>
#include <unistd.h>

#include "fleet/Fleet.h"
#include "fleet/Job.h"
#include "fleet/Journal.h"
#include "fleet/MoveOrder.h"
#include "fleet/ProvisionLink.h"
#include "fleet/Rollback.h"
#include "fleet/Targets.h"
#include "fleet-ui/Journal.h"

namespace tirv::fleetui {

fleet::FleetOptions FleetOptionsOf(const EngineOptions& options) {
    fleet::FleetOptions fleet;
    fleet.bindAddress = options.bindAddress;
    fleet.replyPort = options.replyPort;
    fleet.devicePort = options.devicePort;
    fleet.timeout = std::chrono::milliseconds(options.timeoutMs);
    fleet.retries = options.retries;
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

// A write job of the window's: its rows and, for an undo, each row's note,
// the rows that are one device's steps, and the rows reported unwritten.
struct WriteJob {
    std::vector<fleet::ApplyRow> rows;
    std::vector<std::string> notes;     // notes[i], when there, goes before the detail of row i's result
    std::vector<std::size_t> deviceOf;  // fleet::JobMoves::deviceOf
    std::vector<DeviceResult> given;    // reported before the writes start
};

// The engine's write job, its rows into the queue as they end.
class QueueObserver : public WarningsObserver {
public:
    QueueObserver(const WriteJob& job, EngineQueue& queue, JobEnd& end)
        : WarningsObserver(end), job_(job), queue_(queue), ended_(job.rows.size(), false) {}

    void Ended(std::size_t i, const fleet::WriteOutcome& outcome) override {
        ended_[i] = true;
        DeviceResult result = ResultOf(i, outcome.rows.back());
        const auto& target = job_.rows[i].target;
        if (target && outcome.journalHost != target->host) result.movedTo = outcome.journalHost;
        queue_.Add(std::move(result));
    }
    bool EndedAt(std::size_t i) const { return ended_[i]; }
    // Row i's result: its detail after its note.
    DeviceResult ResultOf(std::size_t i, const fleet::Row& row) const {
        DeviceResult result = fleetui::ResultOf(row);
        if (i < job_.notes.size()) result.detail = fleet::NoteBefore(job_.notes[i], result.detail);
        return result;
    }

private:
    const WriteJob& job_;
    EngineQueue& queue_;
    std::vector<bool> ended_;
};

// tirvctl's name of a run, and the window's count of its jobs: two jobs in
// one second are two jobs.
std::string NewJobName(JobKind kind) {
    static std::atomic<int> jobsStarted{0};
    return JobNameOf(
        fleet::JobName(std::time(nullptr), static_cast<long>(getpid())) + "/" + std::to_string(++jobsStarted), kind);
}

// The journal for the job named job (checkOnly: a plan's, which writes
// nothing), what opening it mended (a torn last record cut aside) in
// end.warnings; none, with end.failure, when it is refused.
std::unique_ptr<fleet::Journal> OpenJournal(const std::string& path, const std::string& job, bool checkOnly,
                                            JobEnd& end) {
    try {
        auto journal = std::make_unique<fleet::Journal>(path, job, checkOnly);
        end.warnings.insert(end.warnings.end(), journal->Warnings().begin(), journal->Warnings().end());
        return journal;
    } catch (const fleet::JournalRefused& refused) {
        end.failure = refused.message;
        return nullptr;
    }
}

// The writes of one job in tirvctl's journal, by the engine's write job: the
// pending record is on disk before the device's write command goes out, its
// outcome follows; a record the journal cannot take stops the job before the
// next device. A row whose new address a device of the job holds waits for it
// to leave, a ring goes through a free address (probed by GO and, where the
// window may, ARP), as tirvctl's. The rows given as results are reported
// before the writes start.
JobEnd RunWrites(const WriteJob& job, const EngineOptions& options, fleet::Journal& journal,
                 const std::string& journalPath, const std::string& jobName, EngineQueue& queue,
                 const std::atomic<bool>& stop, JobEnd end) {
    end.targets = job.rows.size() + job.given.size();
    fleet::Fleet fleet(FleetOptionsOf(options));
    end.journalJob = jobName;
    queue.Begin(end.targets);
    for (const DeviceResult& result : job.given) queue.Add(result);
    fleet::WriteOptions writeOptions;
    writeOptions.clock = options.clock;
    fleet::JobLimits limits;
    limits.jobs = static_cast<std::size_t>(std::max(1, options.jobs));
    QueueObserver observer(job, queue, end);
    fleet::PacketArpProbe arp;
    const fleet::JobResult result = fleet::RunWriteJob(fleet, job.rows, writeOptions, limits, journal, observer,
                                                       StopOf(stop), fleet::JobMoves{job.deviceOf, &arp});
    end.failure = journal.Failure();
    for (std::size_t i = 0; i < job.rows.size(); ++i) {
        if (observer.EndedAt(i)) continue;
        end.stopped = end.stopped || stop;
        queue.Add(end.failure.empty() ? observer.ResultOf(i, result.outcomes[i].rows.back())
                                      : ResultOf(job.rows[i].host, fleet::Status::Skipped, "not sent: " + end.failure));
    }
    // Undo's job anew, read here rather than on the window's thread.
    end.lastWrite = LastWriteJob(journalPath);
    return end;
}

// What the undo of the journal's job takes from it; none when the journal
// cannot give it: end has the failure then, else what reading it left out
// as warnings and the number of devices as its targets.
std::optional<UndoJournal> ReadUndoInto(const std::string& journalPath, const std::string& job, JobEnd& end) {
    auto undo = ReadUndo(journalPath, job);
    if (!undo.value) {
        end.failure = undo.error;
        return std::nullopt;
    }
    end.warnings = undo.value->warnings;
    end.targets = undo.value->chains.size();
    return std::move(undo.value);
}

// The devices the undo writes back, found and planned as tirvctl rollback
// finds and plans them (fleet::FindWayBack): each along its way through the
// journal, newest place first. dryRun: nothing is sent, the blind revert
// only said. The journal's warnings and the rows' go to end.
fleet::WayBack FindUndo(UndoJournal undo, const EngineOptions& options, fleet::Journal& journal, bool keepChanged,
                        bool dryRun, JobEnd& end) {
    fleet::WayBack way;
    {
        fleet::Fleet finder(FleetOptionsOf(options));  // gone before the job binds the reply port again
        way = fleet::FindWayBack(finder, std::move(undo.chains), undo.entries, journal, keepChanged, dryRun);
    }
    end.warnings.insert(end.warnings.end(), way.rows.warnings.begin(), way.rows.warnings.end());
    return way;
}

// The plan's steps: the rows the undo's write job runs, in its order, each
// with what its device would hold before and after it and what tirvctl's
// dry run says of it (its note, then its round), then the devices not
// written (the revert sent blind to a silent one is a step that writes).
std::vector<UndoStep> PlanSteps(const fleet::WayBack& way) {
    const auto& [located, rows] = way;
    const std::vector<std::string> rounds = fleet::MoveOrderNotes(fleet::MoveRows(rows.rows, rows.chainOf));
    std::map<std::size_t, DeviceSettings> left;  // by chain: what its steps so far would leave
    std::vector<UndoStep> plan;
    for (std::size_t k = 0; k < rows.rows.size(); ++k) {
        const fleet::ApplyRow& row = rows.rows[k];
        const std::size_t c = rows.chainOf[k];
        const fleet::LocatedChain& chain = located[c];
        const auto earlier = left.find(c);
        UndoStep step{row.host,
                      earlier != left.end() ? std::optional(earlier->second) : chain.now,
                      std::nullopt,
                      chain.chain.held,
                      chain.state == fleet::LocatedChain::State::AlreadyBack ? UndoStep::State::AlreadyBack
                                                                             : UndoStep::State::Write,
                      fleet::NoteBefore(rows.notes[k], rounds[k]),
                      !chain.changed.empty()};
        if (!row.target || !step.now) {
            step.state = UndoStep::State::Refused;
            step.detail = fleet::NoteBefore(step.detail, row.error);
        } else {
            step.restore = fleet::Merge(*step.now, row.change);
            left[c] = *step.restore;
        }
        plan.push_back(std::move(step));
    }
    for (std::size_t k = 0; k < rows.unwritten.size(); ++k) {
        const fleet::Row& row = rows.unwritten[k];
        const fleet::Chain& chain = located[rows.unwrittenOf[k]].chain;
        UndoStep step{row.host, row.settings, chain.restore, chain.held, UndoStep::State::Refused, row.detail,
                      !located[rows.unwrittenOf[k]].changed.empty()};
        if (row.status == fleet::Status::DryRun) {
            // The revert sent blind: from what the journal left it holding.
            step.state = UndoStep::State::Write;
            step.now = chain.held;
        } else if (row.status == fleet::Status::NoReply) {
            step.state = UndoStep::State::NotFound;
        }
        plan.push_back(std::move(step));
    }
    return plan;
}

}  // namespace

InProcessEngine::~InProcessEngine() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void InProcessEngine::Start(std::function<JobEnd()> job) {
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    thread_ = std::thread([this, job = std::move(job)] {
        const auto started = SteadyClock::now();
        JobEnd end;
        try {
            end = job();
        } catch (const fleet::BindError& error) {
            end.failure = error.message();
            end.failureErrno = error.errnoValue();
        } catch (const Failure& failure) {
            end.failure = failure.message();
        }
        end.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        Queue().End(std::move(end));
    });
}

void InProcessEngine::Scan(const std::vector<std::string>& texts, const EngineOptions& options) {
    Start([this, texts, options] {
        JobEnd end;
        auto expanded = fleet::ExpandTargets(texts, fleet::SystemLookup);
        if (!expanded.value) {
            end.failure = expanded.error;
            return end;
        }
        const std::vector<fleet::Target>& targets = *expanded.value;
        end.targets = targets.size();
        fleet::Fleet fleet(FleetOptionsOf(options));
        EngineQueue& queue = Queue();
        queue.Begin(targets.size());
        WarningsObserver observer(end);
        fleet::StreamReadJob(
            fleet, targets, true, observer, RowsInto(queue, end),
            StopOf(stop_));
        return end;
    });
}

void InProcessEngine::Apply(const std::vector<WriteRequest>& writes, const EngineOptions& options,
                      const std::string& journalPath) {
    Start([this, writes, options, journalPath] {
        WriteJob job;
        for (const WriteRequest& write : writes) {
            fleet::ApplyRow row{write.host, std::nullopt, write.change, {}};
            row.target = OneTarget(write.host, row.error);
            job.rows.push_back(std::move(row));
        }
        JobEnd end;
        const std::string name = NewJobName(JobKind::Write);
        const auto journal = OpenJournal(journalPath, name, false, end);
        if (!journal) return end;
        return RunWrites(job, options, *journal, journalPath, name, Queue(), stop_, std::move(end));
    });
}

void InProcessEngine::Clock(const std::vector<std::string>& hosts, const EngineOptions& options) {
    Start([this, hosts, options] {
        JobEnd end;
        end.targets = hosts.size();
        fleet::Fleet fleet(FleetOptionsOf(options));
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

void InProcessEngine::PlanRollback(const std::string& journalPath, const std::string& job, const EngineOptions& options) {
    Start([journalPath, job, options] {
        JobEnd end;
        auto undo = ReadUndoInto(journalPath, job, end);
        if (!undo) return end;
        // Checked as a dry run checks it: what a run that writes would mend is told.
        const auto journal = OpenJournal(journalPath, job, true, end);
        if (!journal) return end;
        end.plan = PlanSteps(FindUndo(std::move(*undo), options, *journal, false, true, end));
        return end;
    });
}

void InProcessEngine::Rollback(const std::string& journalPath, const std::string& job, JobKind kind,
                         const EngineOptions& options, bool keepChanged) {
    Start([this, journalPath, job, kind, options, keepChanged] {
        // Each device is read again before it is written: what the plan
        // showed may have changed since.
        JobEnd end;
        auto undo = ReadUndoInto(journalPath, job, end);
        if (!undo) return end;
        const std::string name = NewJobName(kind);
        const auto journal = OpenJournal(journalPath, name, false, end);
        if (!journal) return end;
        end.journalJob = name;  // the blind revert journals before the write job
        fleet::WayBack way = FindUndo(std::move(*undo), options, *journal, keepChanged, false, end);
        WriteJob write{std::move(way.rows.rows), std::move(way.rows.notes), std::move(way.rows.chainOf), {}};
        for (const fleet::Row& row : way.rows.unwritten) {
            DeviceResult result = ResultOf(row);
            // A revert sent blind that the device answers at its old address with (ok, mismatch) took it home.
            const bool home = row.status == fleet::Status::Ok || row.status == fleet::Status::Mismatch;
            if (home && row.settings && row.settings->IPAddress != row.host) result.movedTo = row.settings->IPAddress;
            write.given.push_back(std::move(result));
        }
        return RunWrites(write, options, *journal, journalPath, name, Queue(), stop_, std::move(end));
    });
}

}  // namespace tirv::fleetui
