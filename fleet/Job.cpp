#include "fleet/Job.h"

#include <deque>
#include <unordered_map>

#include "fleet/DateTime.h"

namespace tirv::fleet {

namespace {

// The row of a target a stopped job never sent to.
Row NotStarted(const Target& target, const std::string& reason) {
    return Row{target.host, std::nullopt, Status::Skipped, "not started: " + reason};
}

// Asks stop on every turn of the fleet's loop; once it gives a reason the
// fleet sends nothing more. Empty while the job goes on.
class StopWatch {
public:
    StopWatch(Fleet& fleet, const StopReason& stop) : fleet_(fleet), stop_(stop) {}
    void Check() {
        if (!stop_ || !reason_.empty()) return;
        reason_ = stop_();
        if (!reason_.empty()) fleet_.Stop();
    }
    const std::string& Reason() const { return reason_; }

private:
    Fleet& fleet_;
    const StopReason& stop_;
    std::string reason_;
};

}  // namespace

void StreamReadJob(Fleet& fleet, const std::vector<Target>& targets, bool scan, JobObserver& observer,
                   const RowSink& sink, const StopReason& stop) {
    // Rows that ended before an earlier one, until it ends too.
    std::unordered_map<std::size_t, Row> early;
    std::size_t written = 0;  // rows given to sink
    std::size_t asked = 0;    // targets whose read was asked for
    std::size_t ended = 0;
    StopWatch stopped(fleet, stop);
    std::function<void()> askMore;
    const auto give = [&](std::size_t i, Row row) {
        if (i != written) {
            early.emplace(i, std::move(row));
            return;
        }
        sink(i, std::move(row));
        for (++written; !early.empty();) {
            const auto next = early.find(written);
            if (next == early.end()) break;
            sink(written++, std::move(next->second));
            early.erase(next);
        }
    };
    // One outcome of target i; each read holds a pointer to this and i, which
    // std::function keeps without a block of its own, so a scan stays small.
    const auto end = [&](std::size_t i, const ReadOutcome& outcome) {
        Row row = outcome.kind == ReadOutcome::Kind::Settings
                      ? Row{targets[i].host, outcome.settings, Status::Ok, ""}
                      : ReadFailureRow(targets[i].host, outcome, outcome.attempts);
        observer.Count(outcome.kind == ReadOutcome::Kind::Settings || outcome.kind == ReadOutcome::Kind::BadReply,
                       !IsSuccess(row.status) && (!scan || row.status != Status::NoReply));
        ++ended;
        give(i, std::move(row));
        askMore();
    };
    // The reads in flight at once: enough for any rate, few enough that a run
    // of a million targets holds the state of only these.
    askMore = [&] {
        for (; stopped.Reason().empty() && asked < targets.size() && asked - ended < kReadsInFlight; ++asked) {
            const std::size_t i = asked;
            fleet.Read(targets[i].address, [&end, i](const ReadOutcome& outcome) { end(i, outcome); });
        }
    };
    askMore();
    fleet.Run([&] {
        stopped.Check();
        observer.Tick();
    });
    // After a stop: the reads dropped unsent, then those never asked.
    // (give() takes every ended row after it, so written is never one of them.)
    while (written < targets.size()) give(written, NotStarted(targets[written], stopped.Reason()));
}

std::vector<Row> RunReadJob(Fleet& fleet, const std::vector<Target>& targets, bool scan, JobObserver& observer,
                            const StopReason& stop) {
    std::vector<Row> rows;
    rows.reserve(targets.size());
    StreamReadJob(fleet, targets, scan, observer, [&rows](std::size_t, Row row) { rows.push_back(std::move(row)); },
                  stop);
    FlagDuplicates(rows);
    return rows;
}

void StreamClockJob(Fleet& fleet, const std::vector<Target>& targets, const std::optional<std::tm>& given,
                    const RowSink& sink, const StopReason& stop) {
    std::vector<std::string> sentTimes(targets.size());
    std::vector<bool> ended(targets.size(), false);
    StopWatch stopped(fleet, stop);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        fleet.Send(
            targets[i].address,
            [&given, &sentTimes, i] {
                const std::tm time = given ? *given : LocalTime();
                sentTimes[i] = ClockTimeText(time);
                return BuildClockCommand(time);
            },
            [&, i](const std::string& error) {
                ended[i] = true;
                sink(i, Row{targets[i].host, std::nullopt, error.empty() ? Status::Sent : Status::Error,
                            error.empty() ? "time " + sentTimes[i] : "clock command not sent: " + error});
            });
    }
    fleet.Run([&] { stopped.Check(); });
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!ended[i]) sink(i, NotStarted(targets[i], stopped.Reason()));
    }
}

std::vector<Row> RunClockJob(Fleet& fleet, const std::vector<Target>& targets, const std::optional<std::tm>& given,
                             const StopReason& stop) {
    std::vector<Row> rows(targets.size());
    StreamClockJob(fleet, targets, given, [&rows](std::size_t i, Row row) { rows[i] = std::move(row); }, stop);
    return rows;
}

BeforeSend PendingRecord(Journal& journal, const std::string& host) {
    return [&journal, host](const DeviceSettings& before, const DeviceSettings& after) -> std::optional<std::string> {
        if (!journal.Failure().empty()) return "the journal cannot take a record";
        if (!journal.Record(host, before, after, Status::Pending, "")) return journal.Failure();
        return std::nullopt;
    };
}

JobResult RunWriteJob(Fleet& fleet, const std::vector<ApplyRow>& rows, const WriteOptions& options,
                      const JobLimits& limits, Journal& journal, JobObserver& observer, const StopReason& stop) {
    JobResult result;
    result.outcomes.resize(rows.size());
    std::vector<bool> started(rows.size(), false);
    AddressClaims claims;
    std::size_t next = 0;
    std::size_t active = 0;  // rows with a datagram outstanding (or about to send one)
    std::size_t paused = 0;  // rows waiting out a pause
    std::size_t finished = 0;
    std::size_t failures = 0;
    std::string stopped;  // a canary that failed
    const std::size_t canary = std::min(limits.canary, rows.size());
    const Warn warn = [&observer](const std::string& text) { observer.Warning(text); };

    const auto finish = [&](std::size_t i, WriteOutcome outcome) {
        const Row& last = outcome.rows.back();
        // A record not taken stops the job through stopReason().
        journal.Record(outcome.journalHost, outcome.before, outcome.after, last.status, last.detail);
        observer.Count(outcome.before.has_value(), outcome.failed);
        if (outcome.failed) {
            ++failures;
            if (i < canary && stopped.empty()) {
                stopped = "canary row " + std::to_string(i + 1) + " (" + last.host + ") ended " +
                          std::string(StatusName(last.status));
            }
        }
        ++finished;
        observer.Ended(i, outcome);
        result.outcomes[i] = std::move(outcome);
    };
    // The reason to start no more rows, none while they may start.
    const auto stopReason = [&]() -> std::string {
        if (std::string reason = stop(); !reason.empty()) return reason;
        if (!stopped.empty()) return stopped;
        if (!journal.Failure().empty()) return "the journal cannot take a record";
        if (limits.maxFailures > 0 && failures >= limits.maxFailures) {
            return std::to_string(failures) + (failures == 1 ? " row failed" : " rows failed") + " (--max-failures " +
                   std::to_string(limits.maxFailures) + ")";
        }
        return {};
    };

    // A row waiting out a pause holds no slot; when the pause is over it
    // goes on as soon as a slot is free, before any new row starts.
    std::deque<std::function<void()>> resuming;
    std::function<void()> startMore;
    const Pause pause = [&](std::chrono::milliseconds delay, std::function<void()> then) {
        --active;
        ++paused;
        fleet.After(delay, [&, then = std::move(then)]() mutable {
            resuming.push_back(std::move(then));
            startMore();
        });
        startMore();
    };
    // With --max-failures, the rows in a pause count against the failures
    // still allowed: they may all fail, and no row starts that could pass the limit.
    const auto roomForFailures = [&] { return limits.maxFailures == 0 || failures + paused < limits.maxFailures; };

    startMore = [&] {
        while (active < limits.jobs && !resuming.empty()) {
            ++active;
            --paused;
            auto then = std::move(resuming.front());
            resuming.pop_front();
            then();
        }
        while (active < limits.jobs && resuming.empty() && next < rows.size() && roomForFailures()) {
            // The rows after the canaries wait until every canary has ended.
            if (next >= canary && finished < canary) return;
            if (!stopReason().empty()) return;
            const std::size_t i = next++;
            started[i] = true;
            const ApplyRow& row = rows[i];
            if (!row.target) {
                // Nothing goes to this device; the journal still has the row.
                WriteOutcome outcome;
                outcome.rows.push_back(Row{row.host, std::nullopt, Status::Error, row.error});
                outcome.failed = true;
                outcome.journalHost = row.host;
                finish(i, std::move(outcome));
                continue;
            }
            ++active;
            StartWrite(fleet, *row.target, row.change, options, claims, warn, PendingRecord(journal, row.target->host),
                [&, i](WriteOutcome outcome) {
                    finish(i, std::move(outcome));
                    --active;
                    startMore();
                },
                limits.slotFreeInPauses ? pause : Pause());
        }
    };
    startMore();
    fleet.Run([&] { observer.Tick(); });

    const std::string reason = stopReason();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (started[i]) continue;
        WriteOutcome outcome;
        outcome.rows.push_back(Row{rows[i].host, std::nullopt, Status::Skipped, "not started: " + reason});
        outcome.failed = true;
        outcome.journalHost = rows[i].host;
        result.outcomes[i] = std::move(outcome);
    }
    return result;
}

}  // namespace tirv::fleet
