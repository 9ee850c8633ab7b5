// The write job as both front ends drive it: it starts no row once the front
// end gives a reason to stop, tells each row's end as it comes, and the rows
// not started say why; and the marks of devices that share a MAC or IP address.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "fleet/Job.h"
#include "fleet/Provision.h"
#include "support/Loopback.h"

namespace tirv::fleet {
namespace {

// Notes what the job tells its front end, in the order told. The stop function in the test below
// reads the length of ended while the job runs, so this is also what decides when the job stops.
class Recorder : public JobObserver {
public:
    void Warning(const std::string& message) override { warnings.push_back(message); }
    void Count(bool answered, bool failed) override { counts.emplace_back(answered, failed); }
    void Tick() override {}
    void Ended(std::size_t i, const WriteOutcome& outcome) override {
        // ended and journalHosts grow together, so the same index in both belongs to the same row.
        ended.push_back(i);
        journalHosts.push_back(outcome.journalHost);
    }

    std::vector<std::string> warnings;
    std::vector<std::pair<bool, bool>> counts;
    std::vector<std::size_t> ended;
    std::vector<std::string> journalHosts;
};

// The fleet's options for fake devices at port of the test's loopback
// addresses: one attempt of timeout, no pacing, no echo.
FleetOptions OneTry(std::uint16_t port, std::chrono::milliseconds timeout) {
    FleetOptions options;
    options.bindAddress = test::OwnLoopback(1);
    options.replyPort = port;
    options.devicePort = port;
    options.timeout = timeout;
    options.retries = 0;
    options.rate = 0;
    options.echo = false;
    return options;
}

// The cases cover a stop before the first row (0 of 3), one midway (2 of 4), one that falls due as
// the last row ends (5 of 5) and one never reached (9 of 3).
struct StopCase {
    std::size_t stopAfter;  // rows ended when the front end asks to stop
    std::size_t rows;
};

class WriteJobStop : public testing::TestWithParam<StopCase> {};

TEST_P(WriteJobStop, StartsNoRowAfterItAndTellsEachEndOnce) {
    const StopCase c = GetParam();
    FleetOptions options;
    options.bindAddress = test::OwnLoopback(1);
    options.replyPort = test::FreeLoopbackPort();
    options.devicePort = options.replyPort;
    Fleet fleet(options);
    // Rows that send nothing end at once, so the order is fixed.
    std::vector<ApplyRow> rows;
    for (std::size_t i = 0; i < c.rows; ++i) {
        // A row with no address but an error text needs no device: it ends with status Error and
        // that text as its detail.
        rows.push_back(ApplyRow{"host" + std::to_string(i), std::nullopt, {}, "host not found"});
    }
    Journal journal("", "job");
    Recorder recorder;
    JobLimits limits;
    // One row at a time, so the stop takes effect between two rows and the number that ran is
    // exact.
    limits.jobs = 1;
    // The job asks the last argument whether to go on. An empty string means yes; any other text
    // stops new rows from starting and becomes part of the detail of each one left over.
    const JobResult result = RunWriteJob(fleet, rows, WriteOptions{}, limits, journal, recorder, [&] {
        return recorder.ended.size() >= c.stopAfter ? std::string("stopped by the test") : std::string();
    });

    // With 2 of 4 two rows end and two are skipped; with 9 of 3 all three end and none is skipped.
    const std::size_t ended = std::min(c.stopAfter, c.rows);
    std::vector<std::size_t> expected(ended);
    std::vector<std::string> hosts;
    for (std::size_t i = 0; i < ended; ++i) {
        expected[i] = i;
        hosts.push_back(rows[i].host);
    }
    EXPECT_EQ(recorder.ended, expected);
    EXPECT_EQ(recorder.journalHosts, hosts);
    EXPECT_EQ(recorder.counts.size(), ended);
    // The result has an outcome for every row, started or not, in the order of the input. The
    // observer is told just of those that started.
    ASSERT_EQ(result.outcomes.size(), c.rows);
    for (std::size_t i = 0; i < c.rows; ++i) {
        SCOPED_TRACE(i);
        const Row& row = result.outcomes[i].rows.back();
        EXPECT_EQ(row.host, rows[i].host);
        // A row that was never started counts as failed too, so a stopped job cannot pass for a
        // complete one.
        EXPECT_TRUE(result.outcomes[i].failed);
        if (i < ended) {
            EXPECT_EQ(row.status, Status::Error);
            EXPECT_EQ(row.detail, "host not found");
        } else {
            EXPECT_EQ(row.status, Status::Skipped);
            EXPECT_EQ(row.detail, "not started: stopped by the test");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteJobStop,
                         testing::Values(StopCase{0, 3}, StopCase{2, 4}, StopCase{5, 5}, StopCase{9, 3}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return "StopAfter" + std::to_string(info.param.stopAfter) + "Of" +
                                    std::to_string(info.param.rows);
                         });

// The read and clock jobs with a stop: nothing goes out once the front end
// gives its reason (no new request, no retry), and every target still has
// its row, the unsent ones "not started".
struct JobStopCase {
    const char* name;
    bool clock;              // else a read job
    std::size_t stopAfter;   // rows ended when the front end asks to stop; kNever: never
};
constexpr std::size_t kNever = ~std::size_t{0};

class ReadAndClockJobStop : public testing::TestWithParam<JobStopCase> {};

TEST_P(ReadAndClockJobStop, SendsNothingAfterItAndEndsEveryRow) {
    const JobStopCase c = GetParam();
    constexpr int kTargets = 6;
    FleetOptions options;
    options.bindAddress = test::OwnLoopback(1);
    options.replyPort = test::FreeLoopbackPort();
    options.devicePort = test::FreeLoopbackPort();
    options.timeout = std::chrono::milliseconds(30);
    options.retries = 1;
    options.rate = 100;  // one datagram before the loop's first turn, the rest 10 ms apart
    // Silent devices: sockets that only count what reaches them.
    std::vector<Target> targets;
    std::vector<int> devices;
    for (int k = 1; k <= kTargets; ++k) {
        const std::uint32_t address = test::OwnLoopbackBlock() + static_cast<std::uint32_t>(k);
        devices.push_back(test::BoundUdpSocket(address, options.devicePort));
        ASSERT_GE(devices.back(), 0);
        targets.push_back(Target{test::Dotted(address), address});
    }
    Fleet fleet(options);
    std::vector<Row> rows(kTargets);
    std::size_t ended = 0;
    const StopReason stop = [&] { return ended >= c.stopAfter ? std::string("stopped by the test") : std::string(); };
    const RowSink sink = [&](std::size_t i, Row row) {
        rows[i] = std::move(row);
        ++ended;
    };
    Recorder recorder;
    if (c.clock) {
        StreamClockJob(fleet, targets, std::nullopt, sink, stop);
    } else {
        StreamReadJob(fleet, targets, false, recorder, sink, stop);
    }

    std::size_t received = 0;
    for (const int fd : devices) {
        char datagram[256];
        while (recv(fd, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) ++received;
        close(fd);
    }
    // What the rows say went out is what arrived: a row's attempts, or its one clock command.
    std::size_t told = 0;
    std::size_t notStarted = 0;
    for (int i = 0; i < kTargets; ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(row.host, targets[static_cast<std::size_t>(i)].host);
        if (row.status == Status::Skipped) {
            EXPECT_EQ(row.detail, "not started: stopped by the test");
            ++notStarted;
        } else if (c.clock) {
            EXPECT_EQ(row.status, Status::Sent);
            EXPECT_TRUE(row.detail.starts_with("time ")) << row.detail;
            ++told;
        } else {
            EXPECT_EQ(row.status, Status::NoReply);
            told += row.detail == "no reply after 1 attempt" ? 1 : row.detail == "no reply after 2 attempts" ? 2 : 100;
        }
    }
    EXPECT_EQ(ended, static_cast<std::size_t>(kTargets));
    EXPECT_EQ(received, told);
    if (c.stopAfter == 0) {
        EXPECT_EQ(notStarted, static_cast<std::size_t>(kTargets - 1));
        EXPECT_EQ(received, 1u) << "only the first datagram went out, and no retry of it";
    } else if (c.stopAfter == kNever) {
        EXPECT_EQ(notStarted, 0u);
        EXPECT_EQ(received, static_cast<std::size_t>(c.clock ? kTargets : 2 * kTargets));
    } else {
        EXPECT_GE(ended - notStarted, c.stopAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAndClockJobStop,
                         testing::Values(JobStopCase{"ReadStoppedAtOnce", false, 0},
                                         JobStopCase{"ReadStoppedAfterTheFirstRow", false, 1},
                                         JobStopCase{"ReadNeverStopped", false, kNever},
                                         JobStopCase{"ClockStoppedAtOnce", true, 0},
                                         JobStopCase{"ClockNeverStopped", true, kNever}),
                         [](const testing::TestParamInfo<JobStopCase>& info) { return std::string(info.param.name); });

// A row waiting out its pause before the read-back holds no slot: with one
// slot, each device's read and write go out in turn, and the read-backs only
// after every write; a device whose pause ended waits for the slot.
TEST(WriteJobSlots, ARowInItsPauseHoldsNoSlot) {
    const std::uint16_t port = test::FreeLoopbackPort();
    const std::string reply = "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
    std::mutex mutex;
    std::vector<std::string> arrived;  // "<device> GO" or "<device> write", in the order they came
    std::vector<std::unique_ptr<test::FakeDevice>> devices;
    std::vector<ApplyRow> rows;
    SettingsChange change;
    change[Field::TelemetryPort] = "7777";
    for (int k = 2; k <= 4; ++k) {
        devices.push_back(std::make_unique<test::FakeDevice>(
            test::OwnLoopback(k), port, port, [&, k](const std::string& d, int) {
                std::lock_guard lock(mutex);
                arrived.push_back(std::to_string(k) + (d == "GO" ? " GO" : " write"));
                return d == "GO" ? std::vector<std::string>{reply} : std::vector<std::string>{};
            }));
        ASSERT_TRUE(devices.back()->Bound());
        const std::string host = std::to_string(k);
        rows.push_back(ApplyRow{host, Target{host, test::OwnLoopback(k)}, change, ""});
    }
    Fleet fleet(OneTry(port, std::chrono::milliseconds(200)));
    Journal journal("", "job");
    Recorder recorder;
    JobLimits limits;
    limits.jobs = 1;
    limits.slotFreeInPauses = true;
    WriteOptions write;
    write.clock = false;
    const JobResult result = RunWriteJob(fleet, rows, write, limits, journal, recorder, [] { return std::string(); });
    for (const auto& outcome : result.outcomes) EXPECT_EQ(outcome.rows.back().status, Status::Mismatch);
    // Each device saw its read, its write and, a second later, its read-back;
    // every write came before the first read-back. (The devices' threads note
    // what they got, so two datagrams sent a moment apart to two devices may
    // be noted either way round; a second apart they may not.)
    std::lock_guard lock(mutex);
    std::size_t lastWrite = 0;
    std::size_t firstReadBack = arrived.size();
    for (const std::string device : {"2", "3", "4"}) {
        std::vector<std::string> own;
        for (std::size_t at = 0; at < arrived.size(); ++at) {
            if (!arrived[at].starts_with(device + " ")) continue;
            own.push_back(arrived[at].substr(device.size() + 1));
            if (own.back() == "write") lastWrite = std::max(lastWrite, at);
            if (own.size() == 3) firstReadBack = std::min(firstReadBack, at);
        }
        EXPECT_EQ(own, (std::vector<std::string>{"GO", "write", "GO"})) << device;
    }
    EXPECT_LT(lastWrite, firstReadBack) << testing::PrintToString(arrived);
}

// The row carries the job's verdict: whether a write went out, each command
// sent (a write lost on the way goes again), and the settings read before.
TEST(WriteJobVerdict, TheRowListsEveryCommandSentAndTheSettingsBefore) {
    const std::string reply = "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
    const std::string write = "<1E61#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>";
    struct Case {
        const char* name;
        std::string telemetryPort;
        int retries;
        bool dryRun;
        Status status;
        bool written;
        std::size_t commands;
    };
    const std::vector<Case> cases = {
        {"held already", "6024", 2, false, Status::Unchanged, false, 0},
        {"one write, lost", "7777", 0, false, Status::Mismatch, true, 1},
        {"three writes, lost", "7777", 2, false, Status::Mismatch, true, 3},
        {"a dry run", "7777", 2, true, Status::DryRun, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = test::FreeLoopbackPort();
        // A device that answers every read with its settings and takes no write.
        test::FakeDevice device(test::OwnLoopback(2), port, port, [&](const std::string& d, int) {
            return d == "GO" ? std::vector<std::string>{reply} : std::vector<std::string>{};
        });
        ASSERT_TRUE(device.Bound());
        SettingsChange change;
        change[Field::TelemetryPort] = c.telemetryPort;
        const std::vector<ApplyRow> rows{ApplyRow{"d", Target{"d", test::OwnLoopback(2)}, change, ""}};
        FleetOptions options;
        options.bindAddress = test::OwnLoopback(1);
        options.replyPort = port;
        options.devicePort = port;
        options.timeout = std::chrono::milliseconds(200);
        options.retries = c.retries;
        options.rate = 0;
        options.echo = false;
        Fleet fleet(options);
        Journal journal("", "job");
        Recorder recorder;
        WriteOptions writeOptions;
        writeOptions.clock = false;
        writeOptions.dryRun = c.dryRun;
        const JobResult result =
            RunWriteJob(fleet, rows, writeOptions, JobLimits{}, journal, recorder, [] { return std::string(); });
        const Row& row = result.outcomes.at(0).rows.back();
        EXPECT_EQ(row.status, c.status) << row.detail;
        EXPECT_EQ(row.written, c.written);
        EXPECT_EQ(row.commands, std::vector<std::string>(c.commands, write));
        ASSERT_TRUE(row.before.has_value());
        EXPECT_EQ(row.before->TelemetryPort, "6024");
    }
}

// Every address answers ARP but the free ones: a subnet full of hosts that are no devices.
class ArpOfAFullSubnet : public ArpProbe {
public:
    std::set<std::uint32_t> free;
    std::string Unavailable() override { return {}; }
    void Begin(std::uint32_t) override {}
    void Send(std::uint32_t) override {}
    std::optional<ArpAnswer> Answer(std::uint32_t address) override {
        return free.count(address) > 0 ? std::nullopt : std::optional<ArpAnswer>(ArpAnswer{"02-00-00-00-00-01"});
    }
};

// What the probe found at each of those hosts of the test's /24 (the
// gateway's .254 and the controller's .250 are no candidates).
std::string EachAnswersArp(const std::vector<int>& hosts) {
    std::string text;
    for (const int k : hosts) {
        text += (text.empty() ? "." : "; .") + std::to_string(k) + ": a host with MAC 02-00-00-00-00-01 answers ARP for it";
    }
    return text;
}

struct RingCase {
    std::string name;
    std::vector<int> free;  // the hosts of the test's /24 that no host answers ARP for
    bool dryRun;
    std::vector<std::string> ends;  // each row's status and detail, OwnLoopback(k) written .k
};

class WriteJobRing : public testing::TestWithParam<RingCase> {};

// A swap probes its subnet for a free address from the top down, by GO and
// ARP; none found, the ring's first row is refused and the other does not
// start; a dry run names the address found. Nothing is written either way.
TEST_P(WriteJobRing, GoesThroughAFreeAddressOrStartsNeither) {
    const RingCase& c = GetParam();
    const std::uint16_t port = test::FreeLoopbackPort();
    const std::string subnet = test::Dotted(test::OwnLoopback(0));
    const auto host = [&](int k) { return test::Dotted(test::OwnLoopback(k)); };
    std::vector<std::unique_ptr<test::FakeDevice>> devices;
    std::vector<ApplyRow> rows;
    for (const auto& [k, to] : {std::pair{2, 3}, std::pair{3, 2}}) {
        const DeviceSettings settings{"6024", "6025", host(254), host(k), host(250), "255.255.255.0",
                                      "00-AC-6E-24-18-0" + std::to_string(k)};
        const std::string reply = BuildWriteCommand(settings);
        devices.push_back(std::make_unique<test::FakeDevice>(test::OwnLoopback(k), port, port, [reply](const std::string& d, int) {
            return d == "GO" ? std::vector<std::string>{reply} : std::vector<std::string>{};
        }));
        ASSERT_TRUE(devices.back()->Bound());
        SettingsChange change;
        change[Field::IPAddress] = host(to);
        rows.push_back(ApplyRow{host(k), Target{host(k), test::OwnLoopback(k)}, change, ""});
    }
    Fleet fleet(OneTry(port, std::chrono::milliseconds(50)));
    Journal journal("", "job");
    Recorder recorder;
    ArpOfAFullSubnet arp;
    for (const int k : c.free) arp.free.insert(test::OwnLoopback(k));
    WriteOptions write;
    write.dryRun = c.dryRun;
    // RFC 5227's waits, shortened: the table is about which address, not when.
    const ProbeTiming quick{std::chrono::milliseconds(5), std::chrono::milliseconds(5), std::chrono::milliseconds(10),
                            std::chrono::milliseconds(10), 3};
    const JobResult result = RunWriteJob(fleet, rows, write, JobLimits{}, journal, recorder, [] { return std::string(); },
                                         JobMoves{{}, &arp, &quick});
    ASSERT_EQ(result.outcomes.size(), 2u);
    std::vector<std::string> ends;
    for (const auto& outcome : result.outcomes) {
        std::string end = std::string(StatusName(outcome.rows.back().status)) + ": " + outcome.rows.back().detail;
        // The test's addresses, shortened to their last number.
        for (std::size_t at; (at = end.find(subnet.substr(0, subnet.size() - 1))) != std::string::npos;) {
            end.replace(at, subnet.size() - 1, ".");
        }
        ends.push_back(end.substr(0, end.find("; would send")));
    }
    EXPECT_EQ(ends, c.ends);
    for (const auto& device : devices) {
        for (const auto& datagram : device->Received()) EXPECT_EQ(datagram, "GO") << "nothing written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteJobRing,
    testing::Values(
        RingCase{"AFreeAddressBelowATakenOne",
                 {252},
                 true,
                 {"dry-run: round 1 to free address .252 (free by GO and ARP), round 3 on to .3 after the device at .3 has left",
                  "dry-run: round 2 after the device at .2 has left"}},
        RingCase{"NoFreeAddress",
                 {},
                 false,
                 {"refused: a ring of moves: no free address of its subnet to go through (" +
                      EachAnswersArp({253, 252, 251, 249, 248, 247, 246, 245, 244, 243, 242, 241, 240, 239, 238, 237}) + ")",
                  "skipped: not started: the device at .2 (.2) did not leave: .2 ended refused"}}),
    [](const testing::TestParamInfo<RingCase>& info) { return info.param.name; });

// Rows moving the devices at the test's hosts each up by one address.
std::vector<ApplyRow> ShiftedUpByOne(const std::vector<int>& hosts) {
    std::vector<ApplyRow> rows;
    for (const int k : hosts) {
        SettingsChange change;
        change[Field::IPAddress] = test::Dotted(test::OwnLoopback(k + 1));
        const std::string host = test::Dotted(test::OwnLoopback(k));
        rows.push_back(ApplyRow{host, Target{host, test::OwnLoopback(k)}, change, ""});
    }
    return rows;
}

// A shift whose front device never shows up at its new address: the rows
// behind it were read while they waited, and end skipped with the first
// cause; their devices were read but never written.
TEST(WriteJobLine, RowsReadWhileTheyWaitedAreNeverWrittenWhenTheDeviceAheadStays) {
    const std::uint16_t port = test::FreeLoopbackPort();
    const auto host = [&](int k) { return test::Dotted(test::OwnLoopback(k)); };
    std::vector<std::unique_ptr<test::FakeDevice>> devices;
    const std::vector<ApplyRow> rows = ShiftedUpByOne({2, 3, 4});
    for (const int k : {2, 3, 4}) {
        const DeviceSettings settings{"6024", "6025", host(254), host(k), host(250), "255.255.255.0",
                                      "00-AC-6E-24-18-0" + std::to_string(k)};
        const std::string reply = BuildWriteCommand(settings);
        // Each takes a write and falls silent; none answers anywhere after it.
        auto written = std::make_shared<std::atomic<bool>>(false);
        devices.push_back(std::make_unique<test::FakeDevice>(test::OwnLoopback(k), port, port,
            [reply, written](const std::string& d, int) {
                if (d.starts_with("<")) *written = true;
                return d == "GO" && !*written ? std::vector<std::string>{reply} : std::vector<std::string>{};
            }));
        ASSERT_TRUE(devices.back()->Bound());
    }
    Fleet fleet(OneTry(port, std::chrono::milliseconds(50)));
    Journal journal("", "job");
    Recorder recorder;
    const JobResult result = RunWriteJob(fleet, rows, WriteOptions{}, JobLimits{}, journal, recorder,
                                         [] { return std::string(); });
    ASSERT_EQ(result.outcomes.size(), 3u);
    const auto end = [&](std::size_t i) {
        const Row& row = result.outcomes[i].rows.back();
        return std::string(StatusName(row.status)) + ": " + row.detail;
    };
    EXPECT_TRUE(end(2).starts_with("lost: ")) << end(2);
    EXPECT_EQ(end(1), "skipped: not started: the device at " + host(4) + " (" + host(4) + ") did not leave: " + host(4) +
                          " ended lost");
    EXPECT_EQ(end(0), "skipped: not started: the device at " + host(3) + " (" + host(3) + ") did not leave: " + host(4) +
                          " ended lost");
    for (const std::size_t k : {0u, 1u}) {
        EXPECT_EQ(devices[k]->Received(), (std::vector<std::string>{"GO"})) << "read while it waited, never written";
    }
}

// Devices that take a written address only 1.25 s later, after the last
// poll (about 1 s after the write) and before the read-back (1.5 s), so
// only the read-back proves a move: each
// address of the test's /24 is served by a fake, and the world says which
// device answers where, from when.
class SlowMovers {
public:
    static constexpr auto kTakesAddress = std::chrono::milliseconds(1250);

    SlowMovers(std::uint16_t port, const std::vector<int>& hosts, const std::vector<int>& devices) {
        for (std::size_t k = 0; k < devices.size(); ++k) {
            at_[devices[k]] = Here{k, {}};
        }
        for (const int host : hosts) {
            fakes_.push_back(std::make_unique<test::FakeDevice>(test::OwnLoopback(host), port, port,
                [this, host](const std::string& d, int) { return Serve(host, d); }));
        }
    }
    bool Bound() const {
        return std::all_of(fakes_.begin(), fakes_.end(), [](const auto& fake) { return fake->Bound(); });
    }
    // The device (by its first host) answering at each host, once it has taken it.
    std::map<int, std::size_t> Where() {
        std::lock_guard lock(mutex_);
        std::map<int, std::size_t> where;
        for (const auto& [host, here] : at_) where[host] = here.device;
        return where;
    }
    static DeviceSettings SettingsAt(std::size_t device, int host) {
        const auto dotted = [](int k) { return test::Dotted(test::OwnLoopback(k)); };
        return DeviceSettings{"6024", "6025", dotted(254), dotted(host), dotted(250), "255.255.255.0",
                              "00-AC-6E-24-18-0" + std::to_string(device)};
    }

private:
    struct Here {
        std::size_t device;
        std::chrono::steady_clock::time_point from;
    };
    std::vector<std::string> Serve(int host, const std::string& datagram) {
        std::lock_guard lock(mutex_);
        const auto here = at_.find(host);
        if (here == at_.end() || std::chrono::steady_clock::now() < here->second.from) return {};
        if (datagram == "GO") return {BuildWriteCommand(SettingsAt(here->second.device, host))};
        const auto written = DecodeCompleteReply(datagram);
        const auto to = written ? CheckAddress(written->IPAddress).value : std::nullopt;
        if (!to || (*to & 0xFFu) == static_cast<std::uint32_t>(host)) return {};
        at_[static_cast<int>(*to & 0xFFu)] = Here{here->second.device, std::chrono::steady_clock::now() + kTakesAddress};
        at_.erase(host);
        return {};
    }
    std::mutex mutex_;
    std::map<int, Here> at_;
    std::vector<std::unique_ptr<test::FakeDevice>> fakes_;
};

// Once a move is proved only by its read-back, the rows too far back in line
// go round through a free address: a row read while it waited goes round all
// the same, from where its device is, and every device ends where its row
// sends it.
TEST(WriteJobLine, AMoveProvedOnlyByItsReadBackCutsTheLineShort) {
    const std::uint16_t port = test::FreeLoopbackPort();
    const auto host = [](int k) { return test::Dotted(test::OwnLoopback(k)); };
    SlowMovers movers(port, {2, 3, 4, 5, 6, 253}, {2, 3, 4, 5});
    ASSERT_TRUE(movers.Bound());
    Fleet fleet(OneTry(port, std::chrono::milliseconds(300)));
    Journal journal("", "job");
    Recorder recorder;
    const JobResult result = RunWriteJob(fleet, ShiftedUpByOne({2, 3, 4, 5}), WriteOptions{}, JobLimits{}, journal, recorder, [] { return std::string(); },
                                         JobMoves{{}, nullptr, nullptr, 1});
    std::vector<std::string> ends;
    for (const auto& outcome : result.outcomes) {
        ends.push_back(std::string(StatusName(outcome.rows.back().status)) + ": " + outcome.rows.back().detail);
    }
    const auto moved = [&](int from, int to) { return "ok: moved from " + host(from) + " to " + host(to); };
    EXPECT_EQ(ends, (std::vector<std::string>{moved(2, 3) + " through free address " + host(253), moved(3, 4),
                                              moved(4, 5), moved(5, 6)}));
    EXPECT_EQ(movers.Where(), (std::map<int, std::size_t>{{3, 0}, {4, 1}, {5, 2}, {6, 3}}));
}

TEST(FlagDuplicates, NamesThreeOtherHoldersAndCountsTheRest) {
    const DeviceSettings base{"6024", "6025", "10.0.0.254", "10.0.0.7", "10.0.0.240", "255.255.255.0",
                              "00-AC-6E-24-18-08"};
    std::vector<Row> rows;
    for (int i = 1; i <= 6; ++i) {
        DeviceSettings settings = base;
        settings.IPAddress = "10.0.0." + std::to_string(i);
        if (i >= 5) settings.IPAddress = "10.0.0.5";  // rows 5 and 6 share one
        if (i == 6) settings.MAC = "00-AC-6E-24-18-09";
        rows.push_back(Row{"10.0.0." + std::to_string(i), settings, Status::Ok, i == 2 ? "moved" : ""});
    }
    rows.push_back(Row{"10.0.0.9", std::nullopt, Status::NoReply, "no reply after 3 attempts"});
    std::vector<Row> streamed = rows;
    FlagDuplicates(rows);
    EXPECT_EQ(rows[0].detail, "same mac as 10.0.0.2, 10.0.0.3, 10.0.0.4 and 1 more");
    EXPECT_EQ(rows[1].detail, "moved; same mac as 10.0.0.1, 10.0.0.3, 10.0.0.4 and 1 more");
    EXPECT_EQ(rows[4].detail, "same mac as 10.0.0.1, 10.0.0.2, 10.0.0.3 and 1 more; same ip_address as 10.0.0.6");
    EXPECT_EQ(rows[5].detail, "same ip_address as 10.0.0.5");
    EXPECT_EQ(rows[6].detail, "no reply after 3 attempts");

    // Rows marked as they come name only the holders before them.
    DuplicateMarks marks;
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        marks.Mark(streamed[i], i, [&](std::size_t j) -> const std::string& { return streamed[j].host; });
    }
    const std::vector<std::string> expected = {
        "",
        "moved; same mac as 10.0.0.1",
        "same mac as 10.0.0.1, 10.0.0.2",
        "same mac as 10.0.0.1, 10.0.0.2, 10.0.0.3",
        "same mac as 10.0.0.1, 10.0.0.2, 10.0.0.3 and 1 more",
        "same ip_address as 10.0.0.5",
        "no reply after 3 attempts",
    };
    for (std::size_t i = 0; i < streamed.size(); ++i) EXPECT_EQ(streamed[i].detail, expected[i]) << i;
}

}  // namespace
}  // namespace tirv::fleet
