#include "fleet/Job.h"

#include "fleet/HeldRows.h"
#include "fleet/MoveOrder.h"
#include "fleet/Provision.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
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
    // Rows that ended before an earlier one, until it ends too: held compact
    // (a scan whose first target stays silent holds every row behind it for
    // that target's attempts), and let go whenever none waits.
    HeldRows early;
    std::unordered_map<std::size_t, std::size_t> earlyAt;  // by target, its row in early
    const auto takeEarly = [&](std::unordered_map<std::size_t, std::size_t>::iterator at) {
        Row row = early.At(at->second);
        earlyAt.erase(at);
        if (earlyAt.empty()) early = HeldRows();
        return row;
    };
    std::size_t written = 0;  // rows given to sink
    std::size_t asked = 0;    // targets whose read was asked for
    std::size_t ended = 0;
    StopWatch stopped(fleet, stop);
    std::function<void()> askMore;
    const auto give = [&](std::size_t i, Row row) {
        if (i != written) {
            earlyAt.emplace(i, early.Size());
            early.Add(row);
            return;
        }
        sink(i, std::move(row));
        for (++written; !earlyAt.empty();) {
            const auto next = earlyAt.find(written);
            if (next == earlyAt.end()) break;
            sink(written++, takeEarly(next));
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
    std::vector<std::string> commands(targets.size());
    std::vector<bool> ended(targets.size(), false);
    StopWatch stopped(fleet, stop);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        fleet.Send(
            targets[i].address,
            [&given, &sentTimes, &commands, i] {
                const std::tm time = given ? *given : LocalTime();
                sentTimes[i] = ClockTimeText(time);
                return commands[i] = BuildClockCommand(time);
            },
            [&, i](const std::string& error) {
                const bool sent = error.empty();
                ended[i] = true;
                sink(i, Row{targets[i].host, std::nullopt, sent ? Status::Sent : Status::Error,
                            sent ? "time " + sentTimes[i] : "clock command not sent: " + error, sent,
                            sent ? std::vector{commands[i]} : std::vector<std::string>{}, std::nullopt});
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

namespace {

// The pending record of the device at host; send runs once it is on disk
// (with flush, at once; otherwise at the journal's next Flush()).
BeforeSend Pending(Journal& journal, const std::string& host, bool flush) {
    return [&journal, host, flush](const DeviceSettings& before, const DeviceSettings& after, SendOrNot send) {
        if (!journal.Failure().empty()) return send("the journal cannot take a record");
        journal.Add(host, before, after, Status::Pending, "", [send = std::move(send)](const std::string& failure) {
            send(failure.empty() ? std::nullopt : std::optional(failure));
        });
        if (flush) journal.Flush();
    };
}

}  // namespace

BeforeSend PendingRecord(Journal& journal, const std::string& host) { return Pending(journal, host, true); }

namespace {

// The free addresses probed for one ring at most.
constexpr std::size_t kFreeCandidates = 16;

const ProbeTiming kRfc5227Timing{};

struct FreeSearch {
    // The next address to probe, none when the subnet has no more; each is
    // handed to one search only, so two rings never take one address.
    std::function<std::optional<std::uint32_t>()> next;
    std::size_t probed = 0;
    std::vector<std::string> taken;  // "10.0.0.254: the device with MAC ... answers there"
    std::function<void(std::optional<std::uint32_t>, const std::string& taken)> done;
};

// Probes the candidates in turn, as the provisioning station probes its pool:
// done gets the first free one, or none and what was found at each.
void ProbeCandidates(Fleet& fleet, ArpProbe* arp, const ProbeTiming& timing, const std::shared_ptr<FreeSearch>& search) {
    const auto candidate = search->probed < kFreeCandidates ? search->next() : std::nullopt;
    if (!candidate) {
        return search->done(std::nullopt, search->taken.empty() ? "no address to probe" : Join(search->taken, "; "));
    }
    ++search->probed;
    const std::uint32_t address = *candidate;
    ProbeAddress(
        fleet, arp, address, false,
        [&fleet, arp, &timing, search, address](const std::string& inUse) {
            if (inUse.empty()) return search->done(address, "");
            search->taken.push_back(FormatAddress(address) + ": " + inUse);
            ProbeCandidates(fleet, arp, timing, search);
        },
        timing);
}

// A write reads its device, probes the new address (up to a second) and
// sends: a device read ahead longer ago than this is read again.
constexpr auto kFreshRead = std::chrono::seconds(2);

bool AnswersAt(const WriteOutcome& outcome, std::uint32_t address) {
    return CheckAddress(outcome.journalHost).value == address;
}

}  // namespace

JobResult RunWriteJob(Fleet& fleet, const std::vector<ApplyRow>& rows, const WriteOptions& options,
                      const JobLimits& limits, Journal& journal, JobObserver& observer, const StopReason& stop,
                      const JobMoves& moves) {
    JobResult result;
    result.outcomes.resize(rows.size());
    std::vector<bool> ended(rows.size(), false);
    std::vector<bool> canaryRow(rows.size(), false);
    const std::vector<MoveRow> moveRows = MoveRows(rows, moves.deviceOf);
    MoveOrder order(moveRows);
    std::vector<std::string> notes = options.dryRun ? MoveOrderNotes(moveRows) : std::vector<std::string>(rows.size());
    std::deque<AddressClaims> claims;              // one a step: the order keeps devices apart
    std::map<std::size_t, WriteOutcome> firstLegs;  // by ring breaker: its way to the free address
    std::map<std::size_t, DeviceSettings> dryHeld;  // a dry run: by device, what its steps so far would leave
    std::deque<MoveOrder::Step> ready;
    std::size_t startedRows = 0;
    std::size_t active = 0;  // rows with a datagram outstanding (or about to send one)
    std::size_t paused = 0;  // rows waiting out a pause
    std::size_t finished = 0;
    std::size_t failures = 0;
    std::string stopped;  // a canary that failed
    const std::size_t canary = std::min(limits.canary, rows.size());
    const Warn warn = [&observer](const std::string& text) { observer.Warning(text); };

    // The outcome's record joins the journal's batch. A record not taken
    // stops the job through stopReason().
    const auto record = [&](const WriteOutcome& outcome, Journal::OnDisk onDisk = {}) {
        const Row& last = outcome.rows.back();
        journal.Add(outcome.journalHost, outcome.before, outcome.after, last.status, last.detail, std::move(onDisk));
    };
    // Row i's last record: the front end hears of the row once it is on
    // disk; true when that is at once (no journal, or one that failed), and
    // then end() tells it.
    const auto recordLast = [&](std::size_t i, const WriteOutcome& outcome) {
        const bool now = !journal.Active() || !journal.Failure().empty();
        record(outcome, [&observer, &result, i, now](const std::string&) {
            if (!now) observer.Ended(i, result.outcomes[i]);
        });
        return now;
    };
    // tell: the front end hears of the row now.
    const auto end = [&](std::size_t i, WriteOutcome outcome, bool tell) {
        outcome.rows.back().detail = NoteBefore(notes[i], outcome.rows.back().detail);
        const Row& last = outcome.rows.back();
        observer.Count(outcome.before.has_value(), outcome.failed);
        if (outcome.failed) {
            ++failures;
            if (canaryRow[i] && stopped.empty()) {
                stopped = "canary row " + std::to_string(i + 1) + " (" + last.host + ") ended " +
                          std::string(StatusName(last.status));
            }
        }
        ++finished;
        ended[i] = true;
        result.outcomes[i] = std::move(outcome);
        if (tell) observer.Ended(i, result.outcomes[i]);
    };
    const auto finish = [&](std::size_t i, WriteOutcome outcome) {
        const bool now = recordLast(i, outcome);
        end(i, std::move(outcome), now);
    };
    // A row ended without a write: nothing goes to the journal.
    const auto endUnwritten = [&](std::size_t i, Status status, const std::string& detail) {
        WriteOutcome outcome;
        if (const auto leg = firstLegs.find(i); leg != firstLegs.end()) {
            outcome = leg->second;
            outcome.rows = {Row{rows[i].host, leg->second.after, status,
                                "moved to free address " + leg->second.journalHost + " on the way; " + detail}};
        } else {
            outcome.rows.push_back(Row{rows[i].host, std::nullopt, status, detail});
            outcome.journalHost = rows[i].host;
        }
        outcome.failed = true;
        end(i, std::move(outcome), true);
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
    const Pause rowPause = limits.slotFreeInPauses ? pause : Pause();
    // With --max-failures, the rows in a pause count against the failures
    // still allowed: they may all fail, and no row starts that could pass the limit.
    const auto roomForFailures = [&] { return limits.maxFailures == 0 || failures + paused < limits.maxFailures; };

    // The addresses rows move to: a device leaving one of them is awaited.
    std::set<std::uint32_t> movedTo;
    for (const MoveRow& move : moveRows) {
        if (move.to) movedTo.insert(*move.to);
    }
    std::set<std::size_t> leftEarly;  // rows whose device answered at its new address right after the write
    // The options of a step's write: where another row waits for the address
    // it leaves, the order hears as soon as the device answers at the new one.
    const auto optionsOf = [&](const MoveOrder::Step& step, std::uint32_t from) {
        WriteOptions own = options;
        if (!options.dryRun && movedTo.count(from) > 0) {
            own.left = [&, step] {
                leftEarly.insert(step.row);
                order.Left(step);
                startMore();
            };
        }
        return own;
    };

    // The step ended: the order learns what it proved.
    const auto stepDone = [&](const MoveOrder::Step& step, const WriteOutcome& outcome) {
        const MoveRow& move = moveRows[step.row];
        const bool proved = options.dryRun || !move.to ? IsSuccess(outcome.rows.back().status)
                                                       : AnswersAt(outcome, *move.to);
        // Awaited, and proved only by its read-back: lines would move a row
        // each 1.5 s, so the rows far back go round from now on.
        if (proved && !options.dryRun && movedTo.count(*order.From(step.row)) > 0 && leftEarly.count(step.row) == 0) {
            order.CutLongLines(moves.longestLine);
        }
        if (proved) return order.Proven(step);
        order.Failed(step, rows[step.row].host + " ended " + std::string(StatusName(outcome.rows.back().status)));
    };
    // Rows read while they wait in line: their write goes on once their turn
    // comes (parked until then, holding no slot).
    std::set<std::size_t> readingAhead;
    std::set<std::size_t> turnCame;
    struct Parked {
        std::function<void()> write;
        std::chrono::steady_clock::time_point readAt;
    };
    std::map<std::size_t, Parked> parked;
    std::map<std::size_t, MoveOrder::Blocked> blockedAhead;  // rows blocked while their device was read
    std::set<std::size_t> wentRound;  // rows sent round a free address while their device was read ahead
    std::deque<std::size_t> toReadAhead;
    const auto write = [&](const MoveOrder::Step& step, bool ahead = false) {
        const std::size_t i = step.row;
        // A dry run moves nothing: the device is read where it is.
        const std::uint32_t from = options.dryRun ? rows[i].target->address : *order.From(i);
        const Target target = from == rows[i].target->address ? *rows[i].target : Target{FormatAddress(from), from};
        WriteOptions own = optionsOf(step, from);
        own.probeNewAddress = options.probeNewAddress && !order.HeldByJob(i);
        const auto dry = dryHeld.find(moveRows[i].device);
        if (options.dryRun && dry != dryHeld.end()) {
            // An earlier step of this device would have moved it: its new values from those it would hold.
            WriteOutcome outcome;
            outcome.before = dry->second;
            outcome.after = Merge(dry->second, rows[i].change);
            outcome.journalHost = target.host;
            outcome.rows.push_back(Row{target.host, outcome.before, Status::Current, ""});
            outcome.rows.push_back(Row{target.host, outcome.after, Status::DryRun, "would send " + BuildWriteCommand(*outcome.after)});
            dry->second = *outcome.after;
            stepDone(step, outcome);
            end(i, std::move(outcome), true);
            --active;
            return startMore();
        }
        BeforeSend pending = Pending(journal, target.host, false);
        if (ahead) {
            readingAhead.insert(i);
            pending = [&, i, pending](const DeviceSettings& before, const DeviceSettings& after, SendOrNot send) {
                readingAhead.erase(i);
                if (wentRound.erase(i) > 0) {
                    --active;
                    return startMore();
                }
                auto go = [pending, before, after, send = std::move(send)]() mutable { pending(before, after, std::move(send)); };
                if (turnCame.erase(i) > 0) return go();
                --active;  // it waits, or ends here: either way it holds no slot
                if (const auto blocked = blockedAhead.find(i); blocked != blockedAhead.end()) {
                    const MoveOrder::Blocked why = blocked->second;
                    blockedAhead.erase(blocked);
                    endUnwritten(i, why.status, why.detail);
                } else {
                    parked.emplace(i, Parked{std::move(go), std::chrono::steady_clock::now()});
                }
                startMore();
            };
        }
        StartWrite(fleet, target, rows[i].change, own, claims.emplace_back(), warn, pending,
            [&, step, i, ahead](WriteOutcome outcome) {
                if (ahead) {
                    readingAhead.erase(i);
                    turnCame.erase(i);
                    blockedAhead.erase(i);
                    if (wentRound.erase(i) > 0) {
                        // Its read ahead ended before its write; the row goes round a free address.
                        --active;
                        return startMore();
                    }
                }
                if (options.dryRun && outcome.after) dryHeld[moveRows[i].device] = *outcome.after;
                stepDone(step, outcome);
                if (const auto leg = firstLegs.find(i); leg != firstLegs.end()) {
                    // The row is the way on from the free address: it tells the whole way.
                    const bool now = recordLast(i, outcome);
                    for (Row& row : outcome.rows) row.host = rows[i].host;
                    std::string& detail = outcome.rows.back().detail;
                    const std::string free = leg->second.journalHost;
                    const std::string moved = "moved from " + free + " ";
                    detail = detail.starts_with(moved)
                                 ? "moved from " + rows[i].target->host + " " + detail.substr(moved.size()) +
                                       " through free address " + free
                                 : "went through free address " + free + " first; " + detail;
                    outcome.before = leg->second.before;
                    end(i, std::move(outcome), now);
                } else {
                    finish(i, std::move(outcome));
                }
                --active;
                startMore();
            },
            rowPause);
    };
    // A ring's first leg: the device is read for its subnet, a free address
    // of it is probed for, and the device moves there.
    bool arpTold = false;
    std::set<std::uint32_t> handedOut;  // the addresses probed for rings
    const auto toFree = [&](const MoveOrder::Step& step) {
        const std::size_t i = step.row;
        // Where the order knows the device (a dry run moves nothing).
        const std::uint32_t from = options.dryRun ? rows[i].target->address : *order.From(i);
        const Target target = from == rows[i].target->address ? *rows[i].target : Target{FormatAddress(from), from};
        const bool arp = moves.arp != nullptr && moves.arp->Unavailable().empty();
        if (moves.arp != nullptr && !arp && !std::exchange(arpTold, true)) {
            warn(moves.arp->Unavailable() + ": a free address for a ring of moves is probed with GO only, so a host "
                 "that is no device is not seen");
        }
        const auto fail = [&, step, i](WriteOutcome outcome) {
            order.Failed(step, rows[i].host + " ended " + std::string(StatusName(outcome.rows.back().status)));
            finish(i, std::move(outcome));
            --active;
            startMore();
        };
        fleet.Read(target.address, [&, step, i, arp, target, fail](const ReadOutcome& read) {
            if (read.kind != ReadOutcome::Kind::Settings) {
                WriteOutcome outcome;
                Row row = ReadFailureRow(target.host, read, 1 + fleet.Options().retries);
                outcome.rows.push_back(Row{row.host, std::nullopt, row.status, row.detail + "; nothing written"});
                outcome.failed = true;
                outcome.journalHost = target.host;
                return fail(std::move(outcome));
            }
            auto search = std::make_shared<FreeSearch>();
            search->next = [&, settings = read.settings]() -> std::optional<std::uint32_t> {
                std::set<std::uint32_t> avoid = order.Addresses();
                avoid.insert(handedOut.begin(), handedOut.end());
                const auto candidates = FreeCandidates(settings, avoid, 1);
                if (candidates.empty()) return std::nullopt;
                handedOut.insert(candidates.front());
                return candidates.front();
            };
            search->done = [&, step, i, arp, target, fail, settings = read.settings](std::optional<std::uint32_t> free,
                                                                              const std::string& taken) {
                if (!free && order.WaitInstead(i)) {
                    // It was to cut a long line short: it waits in line after all.
                    --active;
                    return startMore();
                }
                if (!free) {
                    WriteOutcome outcome;
                    outcome.rows.push_back(Row{target.host, settings, Status::Refused,
                                               "a ring of moves: no free address of its subnet to go through (" +
                                                   taken + ")"});
                    outcome.failed = true;
                    outcome.journalHost = target.host;
                    outcome.before = settings;
                    return fail(std::move(outcome));
                }
                order.TakeFree(i, *free);
                const std::string freeText = FormatAddress(*free);
                if (options.dryRun) {
                    const std::string placeholder = "to a free address";
                    if (const auto at = notes[i].find(placeholder); at != std::string::npos) {
                        notes[i].replace(at, placeholder.size(), "to free address " + freeText + " (free by GO" +
                                                                     std::string(arp ? " and ARP" : "") + ")");
                    }
                    order.Proven(step);
                    --active;
                    return startMore();
                }
                SettingsChange change;
                change[Field::IPAddress] = freeText;
                WriteOptions own = optionsOf(step, target.address);
                own.probeNewAddress = false;  // probed just now
                StartWrite(fleet, target, change, own, claims.emplace_back(), warn, Pending(journal, target.host, false),
                    [&, step, i, fail, free = *free](WriteOutcome outcome) {
                        if (!AnswersAt(outcome, free)) {
                            std::string& detail = outcome.rows.back().detail;
                            detail = "on the way through free address " + FormatAddress(free) + ": " + detail;
                            return fail(std::move(outcome));
                        }
                        record(outcome);
                        firstLegs.emplace(i, std::move(outcome));
                        order.Proven(step);
                        --active;
                        startMore();
                    },
                    rowPause);
            };
            ProbeCandidates(fleet, moves.arp, moves.timing != nullptr ? *moves.timing : kRfc5227Timing, search);
        });
    };

    const auto refill = [&] {
        for (const auto& step : order.TakeReady()) ready.push_back(step);
        for (const auto& blocked : order.TakeBlocked()) {
            parked.erase(blocked.row);
            if (readingAhead.count(blocked.row) > 0) {
                blockedAhead.emplace(blocked.row, blocked);  // it ends when its read is done
            } else {
                endUnwritten(blocked.row, blocked.status, blocked.detail);
            }
        }
        if (!options.dryRun) {
            for (const std::size_t row : order.TakeWaiting()) toReadAhead.push_back(row);
        }
    };
    startMore = [&] {
        while (active < limits.jobs && !resuming.empty()) {
            ++active;
            --paused;
            auto then = std::move(resuming.front());
            resuming.pop_front();
            then();
        }
        refill();
        // A row starts only once every record before it is on disk, so a
        // journal that fails stops the job before the next device.
        while (active < limits.jobs && resuming.empty() && !ready.empty() && roomForFailures() &&
               !journal.Unflushed()) {
            const MoveOrder::Step step = ready.front();
            const std::size_t i = step.row;
            const bool newRow = !step.toFree && firstLegs.count(i) == 0;
            // The rows after the canaries wait until every canary has ended.
            if (startedRows >= canary && finished < canary) return;
            if (!stopReason().empty()) return;
            ready.pop_front();
            if (ended[i]) continue;  // read ahead, it ended before its turn
            if (newRow || step.toFree) canaryRow[i] = startedRows++ < canary;
            if (step.toFree) {
                // It goes round: the write read ahead is not the one it needs.
                parked.erase(i);
                if (readingAhead.erase(i) > 0) wentRound.insert(i);
            }
            if (!step.toFree && readingAhead.count(i) > 0) {
                turnCame.insert(i);  // its write goes on once its read is done
                continue;
            }
            if (const auto waiting = parked.find(i); !step.toFree && waiting != parked.end()) {
                Parked read = std::move(waiting->second);
                parked.erase(waiting);
                // Read longer ago than kFreshRead, its settings may have
                // changed since: the device is read again.
                if (std::chrono::steady_clock::now() - read.readAt <= kFreshRead) {
                    ++active;
                    read.write();
                    continue;
                }
            }
            if (!rows[i].target) {
                // Nothing goes to this device; the journal still has the row.
                order.Failed(step, rows[i].host + ": " + rows[i].error);
                WriteOutcome outcome;
                outcome.rows.push_back(Row{rows[i].host, std::nullopt, Status::Error, rows[i].error});
                outcome.failed = true;
                outcome.journalHost = rows[i].host;
                finish(i, std::move(outcome));
                refill();
                continue;
            }
            ++active;
            if (step.toFree) {
                toFree(step);
            } else {
                write(step);
            }
        }
        // Then the devices of rows waiting in line are read, so each row's
        // write can go the moment the device ahead of it has left.
        while (active < limits.jobs && resuming.empty() && !toReadAhead.empty() && stopReason().empty()) {
            const std::size_t i = toReadAhead.front();
            toReadAhead.pop_front();
            if (ended[i] || !rows[i].target || !order.Waiting(i)) continue;
            ++active;
            write(MoveOrder::Step{i, false}, true);
        }
    };
    // The turn's records go to disk together at its end; then its writes go
    // out (on the loop's next turn) and the rows that waited for them start.
    const auto commit = [&] {
        do {
            journal.Flush();
            startMore();
        } while (journal.Unflushed());
    };
    commit();
    fleet.Run([&] {
        commit();
        observer.Tick();
    });

    const std::string reason = stopReason();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (ended[i]) continue;
        if (firstLegs.count(i) > 0) {
            endUnwritten(i, Status::Skipped, "not moved on: " + (reason.empty() ? "the job ended" : reason));
            continue;
        }
        WriteOutcome outcome;
        outcome.rows.push_back(Row{rows[i].host, std::nullopt, Status::Skipped,
                                   "not started: " + (reason.empty() ? "the move it waited for never came" : reason)});
        outcome.failed = true;
        outcome.journalHost = rows[i].host;
        result.outcomes[i] = std::move(outcome);
    }
    return result;
}

}  // namespace tirv::fleet
