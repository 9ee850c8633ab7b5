#include "fleet-ui/CliEngine.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <optional>

#include "cli/Fleet.h"
#include "cli/Targets.h"
#include "cli/Write.h"
#include "fleet-ui/Journal.h"

namespace tirv::fleetui {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const std::string kSkipped = "skipped";
const std::string kStoppedDetail = "stopped before it was sent";

cli::FleetOptions FleetOptionsOf(const EngineOptions& options, int retries) {
    cli::FleetOptions fleet;
    fleet.bindAddress = options.bindAddress;
    fleet.replyPort = options.replyPort;
    fleet.devicePort = options.devicePort;
    fleet.timeout = std::chrono::milliseconds(options.timeoutMs);
    fleet.retries = retries;
    fleet.rate = options.rate;
    return fleet;
}

// Runs step on the loop every few milliseconds while it says more is to
// come, so that new requests go out at the rate and end at a Stop at once.
// Lives until the fleet's Run has returned.
class Pacer {
public:
    Pacer(cli::Fleet& fleet, long long rate, std::function<bool()> step)
        : fleet_(fleet),
          period_(rate > 0 ? std::clamp<std::chrono::milliseconds>(std::chrono::milliseconds(1000 / rate), 1ms, 10ms)
                           : 10ms),
          step_(std::move(step)) {
        Tick();
    }

private:
    void Tick() {
        if (step_()) fleet_.After(period_, [this] { Tick(); });
    }

    cli::Fleet& fleet_;
    std::chrono::milliseconds period_;
    std::function<bool()> step_;
};

std::optional<cli::Target> OneTarget(const std::string& host, std::string& error) {
    auto targets = cli::ExpandTarget(host, cli::SystemLookup);
    if (!targets.value) {
        error = targets.error;
        return std::nullopt;
    }
    if (targets.value->size() != 1) {
        error = "TARGET " + cli::Quote(host) + " names " + std::to_string(targets.value->size()) + " devices, not one";
        return std::nullopt;
    }
    return targets.value->front();
}

DeviceResult ResultOf(const cli::Row& row) { return DeviceResult{row.host, row.settings, row.status, row.detail, ""}; }

// The writes of one job, journaled ahead: a "pending" record before each
// device's job starts, its outcome after; a record that cannot be written
// stops the job before the next device.
JobEnd RunWrites(const std::vector<WriteRequest>& writes, const EngineOptions& options, const std::string& journalPath,
                 EngineQueue& queue, const std::atomic<bool>& stop) {
    JobEnd end;
    end.targets = writes.size();
    JournalFile journal(journalPath);
    if (!journal.Failure().empty()) {
        end.failure = journal.Failure();
        return end;
    }
    cli::Fleet fleet(FleetOptionsOf(options, options.retries));
    queue.Begin(writes.size());
    cli::AddressClaims claims;
    const cli::WriteOptions writeOptions{false, options.clock, true, false};
    const cli::Warn warn = [&end](const std::string& text) { end.warnings.push_back(text); };
    std::size_t next = 0;
    std::size_t active = 0;
    const auto jobs = static_cast<std::size_t>(std::max(1, options.jobs));
    const Pacer pacer(fleet, options.rate, [&] {
        while (!stop && journal.Failure().empty() && active < jobs && next < writes.size()) {
            const WriteRequest& request = writes[next++];
            std::string error;
            const auto target = OneTarget(request.host, error);
            if (!target) {
                queue.Add(DeviceResult{request.host, std::nullopt, "error", error, ""});
                journal.Record(request.host, std::nullopt, std::nullopt, "error", error);
                continue;
            }
            const auto after = request.known ? std::optional(cli::Merge(*request.known, request.change)) : std::nullopt;
            if (!journal.Record(target->host, request.known, after, std::string(kPending), "")) break;
            ++active;
            cli::StartWrite(fleet, *target, request.change, writeOptions, claims, warn,
                            [&, host = target->host](cli::WriteOutcome outcome) {
                                const cli::Row& row = outcome.rows.back();
                                journal.Record(outcome.journalHost, outcome.before, outcome.after, row.status,
                                               row.detail);
                                DeviceResult result = ResultOf(row);
                                if (outcome.journalHost != host) result.movedTo = outcome.journalHost;
                                queue.Add(std::move(result));
                                --active;
                            });
        }
        return !stop && journal.Failure().empty() && next < writes.size();
    });
    fleet.Run();
    end.stopped = stop && next < writes.size();
    end.failure = journal.Failure();
    const std::string why = end.failure.empty() ? kStoppedDetail : "not sent: " + end.failure;
    for (; next < writes.size(); ++next) queue.Add(DeviceResult{writes[next].host, std::nullopt, kSkipped, why, ""});
    return end;
}

}  // namespace

CliEngine::~CliEngine() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void CliEngine::Start(std::function<JobEnd()> job) {
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    thread_ = std::thread([this, job = std::move(job)] {
        const auto started = SteadyClock::now();
        JobEnd end;
        try {
            end = job();
        } catch (const cli::BindError& error) {
            end.failure = error.message();
            end.failureErrno = error.errnoValue();
        } catch (const Failure& failure) {
            end.failure = failure.message();
        }
        end.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        Queue().End(std::move(end));
    });
}

void CliEngine::Scan(const std::vector<std::string>& texts, const EngineOptions& options) {
    Start([this, texts, options] {
        JobEnd end;
        auto expanded = cli::ExpandTargets(texts, cli::SystemLookup);
        if (!expanded.value) {
            end.failure = expanded.error;
            return end;
        }
        const std::vector<cli::Target>& targets = *expanded.value;
        end.targets = targets.size();
        // The retries are this loop's, not the fleet's, so that a Stop ends them too.
        cli::Fleet fleet(FleetOptionsOf(options, 0));
        EngineQueue& queue = Queue();
        queue.Begin(targets.size());
        std::vector<int> attempts(targets.size(), 0);
        std::deque<std::size_t> retries;
        std::size_t next = 0;
        long long sent = 0;
        std::size_t inFlight = 0;
        const auto started = SteadyClock::now();
        const auto report = [&](std::size_t i, const cli::ReadOutcome& outcome) {
            if (outcome.kind == cli::ReadOutcome::Kind::Settings) {
                queue.Add(DeviceResult{targets[i].host, outcome.settings, "ok", "", ""});
            } else {
                queue.Add(ResultOf(cli::ReadFailureRow(targets[i].host, outcome, attempts[i])));
            }
        };
        const auto read = [&](std::size_t i) {
            ++attempts[i];
            ++sent;
            ++inFlight;
            fleet.Read(targets[i].address, [&, i](const cli::ReadOutcome& outcome) {
                --inFlight;
                if (outcome.kind == cli::ReadOutcome::Kind::NoReply && attempts[i] <= options.retries && !stop_) {
                    retries.push_back(i);
                } else {
                    report(i, outcome);
                }
            });
        };
        const Pacer pacer(fleet, options.rate, [&] {
            const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
            const long long budget = options.rate > 0 ? static_cast<long long>(seconds * static_cast<double>(options.rate)) + 1
                                                      : sent + static_cast<long long>(targets.size() + retries.size());
            while (!stop_ && sent < budget) {
                if (!retries.empty()) {
                    read(retries.front());
                    retries.pop_front();
                } else if (next < targets.size()) {
                    read(next++);
                } else {
                    break;
                }
            }
            return !stop_ && (next < targets.size() || !retries.empty() || inFlight > 0);
        });
        fleet.Run();
        end.stopped = stop_;
        const cli::ReadOutcome silent{cli::ReadOutcome::Kind::NoReply, {}, {}};
        for (const std::size_t i : retries) report(i, silent);
        for (; next < targets.size(); ++next) {
            queue.Add(DeviceResult{targets[next].host, std::nullopt, kSkipped, kStoppedDetail, ""});
        }
        return end;
    });
}

void CliEngine::Apply(const std::vector<WriteRequest>& writes, const EngineOptions& options,
                      const std::string& journalPath) {
    Start([this, writes, options, journalPath] { return RunWrites(writes, options, journalPath, Queue(), stop_); });
}

void CliEngine::Clock(const std::vector<std::string>& hosts, const EngineOptions& options) {
    Start([this, hosts, options] {
        JobEnd end;
        end.targets = hosts.size();
        cli::Fleet fleet(FleetOptionsOf(options, 0));
        EngineQueue& queue = Queue();
        queue.Begin(hosts.size());
        std::size_t next = 0;
        const Pacer pacer(fleet, options.rate, [&] {
            // The fleet paces the datagrams; a few at a time keep a Stop prompt.
            for (int n = 0; n < 16 && !stop_ && next < hosts.size(); ++n) {
                const std::string host = hosts[next++];
                std::string error;
                const auto target = OneTarget(host, error);
                if (!target) {
                    queue.Add(DeviceResult{host, std::nullopt, "error", error, ""});
                    continue;
                }
                fleet.Send(
                    target->address,
                    [] {
                        const std::time_t now = std::time(nullptr);
                        std::tm local{};
                        localtime_r(&now, &local);
                        return BuildClockCommand(local);
                    },
                    [&queue, host](const std::string& sendError) {
                        queue.Add(DeviceResult{host, std::nullopt, sendError.empty() ? "sent" : "error",
                                               sendError.empty() ? "" : "clock command not sent: " + sendError, ""});
                    });
            }
            return !stop_ && next < hosts.size();
        });
        fleet.Run();
        end.stopped = stop_ && next < hosts.size();
        for (; next < hosts.size(); ++next) queue.Add(DeviceResult{hosts[next], std::nullopt, kSkipped, kStoppedDetail, ""});
        return end;
    });
}

void CliEngine::Rollback(const std::string& journalPath, JournalJob job, const EngineOptions& options) {
    Start([this, journalPath, job, options] {
        const auto entries = ReadJournalJob(journalPath, job);
        if (!entries.value) {
            JobEnd end;
            end.failure = entries.error;
            return end;
        }
        std::vector<WriteRequest> writes;
        for (const JournalEntry& entry : RollbackEntries(*entries.value)) {
            WriteRequest write{entry.host, {}, entry.after};
            for (const cli::Field field : cli::kFields) write.change[field] = cli::Value(*entry.before, field);
            writes.push_back(std::move(write));
        }
        return RunWrites(writes, options, journalPath, Queue(), stop_);
    });
}

}  // namespace tirv::fleetui
