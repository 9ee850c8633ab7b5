// tirvctl's write jobs over the fleet of FleetFixture.h: the journal written
// ahead, a stop by SIGTERM, rollback, reverted moves, lost writes sent again,
// and writes that change nothing.

#include <unistd.h>

#include <csignal>
#include <set>
#include <thread>

#include "FleetFixture.h"
#include "support/Tmpfs.h"

namespace tirv::cli {
namespace {

using namespace fleet;

using namespace e2e;

// The address each write datagram reached.
std::set<std::string> WrittenDevices(const test::LoggedProcess& fleet) {
    std::set<std::string> devices;
    for (const auto& line : fleet.Matching("recv ", "kind=write")) {
        const auto start = line.find("device=") + 7;
        devices.insert(line.substr(start, line.find(' ', start) - start));
    }
    return devices;
}

// An apply file giving each of the first count devices three new settings.
std::string NewSettingsFile(int count) {
    std::string text = "host,telemetry_port,h323_port,controller_ip\r\n";
    for (int host = 1; host <= count; ++host) text += Device(host) + ",6100,6101,10.231.0.250\r\n";
    return text;
}

// The seven settings of every row of a read, by host.
std::map<std::string, std::vector<std::string>> SettingsByHost(const std::string& csv) {
    std::map<std::string, std::vector<std::string>> settings;
    const auto rows = CsvOf(csv);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][8], "ok") << rows[i][0];
        settings[rows[i][0]] = std::vector<std::string>(rows[i].begin() + 1, rows[i].begin() + 8);
    }
    return settings;
}

TEST_F(FleetEndToEnd, AJournalThatCannotBeWrittenStopsTheJobBeforeAnyWrite) {
    StartFleet(4);
    const std::string input = NewSettingsFile(4);
    // /dev/full takes no header: refused before anything is sent.
    const auto full = Tool({"apply", "-", "--journal", "/dev/full"}, &input);
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_EQ(full.out, "");
    EXPECT_NE(full.err.find("--journal: cannot write to '/dev/full': No space left on device"), std::string::npos)
        << full.err;
    EXPECT_TRUE(fleet->Matching("recv ").empty()) << testing::PrintToString(fleet->Lines());
    // Rollback checks its own journal before it looks for any device.
    const std::string earlier = TempFile("earlier.csv");
    std::remove(earlier.c_str());
    {
        const DeviceSettings settings{"6024", "6025", Device(254), Device(1), "192.168.119.240", "255.255.255.0",
                                      "00-AC-6E-24-18-02"};
        Journal journal(earlier, "job");
        ASSERT_TRUE(journal.Record(Device(1), settings, settings, Status::Pending, ""));
    }
    const auto rollback = Tool({"rollback", earlier, "--journal", "/dev/full"});
    EXPECT_EQ(rollback.exitCode, 2) << rollback.err;
    EXPECT_TRUE(fleet->Matching("recv ").empty()) << testing::PrintToString(fleet->Lines());
    std::remove(earlier.c_str());

    const test::SmallTmpfs disk(TempFile("tmpfs"));
    ASSERT_TRUE(disk.Mounted()) << "cannot mount a tmpfs";
    // A journal begun before the disk filled: its one page full to the byte.
    const std::string existing = TempFile("tmpfs") + "/existing.csv";
    std::string text = JournalHeader();
    text += JournalRecord({JournalTime(0), "job", "h", std::nullopt, std::nullopt, Status::Error, ""});
    text.insert(text.size() - 2, 4096 - text.size(), 'x');
    { std::ofstream(existing, std::ios::binary) << text; }
    disk.Fill();

    // A new journal on the full disk takes no header: nothing is sent.
    const auto fresh = Tool({"apply", "-", "--journal", TempFile("tmpfs") + "/new.csv"}, &input);
    EXPECT_EQ(fresh.exitCode, 2);
    EXPECT_NE(fresh.err.find("No space left on device"), std::string::npos) << fresh.err;
    EXPECT_NE(access((TempFile("tmpfs") + "/new.csv").c_str(), F_OK), 0) << "no empty journal left behind";
    EXPECT_TRUE(fleet->Matching("recv ").empty()) << testing::PrintToString(fleet->Lines());

    // The existing one takes no pending record: the devices are read, none is written.
    const auto appended = Tool({"--format", "csv", "apply", "-", "--journal", existing}, &input);
    EXPECT_EQ(appended.exitCode, 1);
    EXPECT_NE(appended.err.find("--journal: cannot write to '" + existing + "': No space left on device"),
              std::string::npos)
        << appended.err;
    const auto rows = CsvOf(appended.out);
    ASSERT_EQ(rows.size(), 5u) << appended.out;
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][8], "skipped") << rows[i][9];
    EXPECT_TRUE(WrittenDevices(*fleet).empty()) << testing::PrintToString(fleet->Lines());
    EXPECT_EQ(ReadFile(existing), text);
}

TEST_F(FleetEndToEnd, SigtermFinishesTheDevicesInFlightWithTheirRecordsAndRollbackRestoresThem) {
    StartFleet(40);
    const auto before = Tool({"--format", "csv", "read", Device(1) + "-40"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string journal = TempFile("sigterm.csv");
    std::remove(journal.c_str());

    test::Child apply(network->InTool({TIRVCTL_PATH, "--format", "csv", "apply", "-", "--jobs", "4", "--journal",
                                       journal}),
                      true);
    apply.Input(NewSettingsFile(40));
    // The signal comes once the first writes have gone out.
    ASSERT_TRUE(test::WaitUntil([&] { return !fleet->Matching("recv ", "kind=write").empty(); }))
        << "no write reached the devices";
    apply.Signal(SIGTERM);
    const auto ended = apply.Finish();
    EXPECT_EQ(ended.exitCode, 143) << ended.err;
    EXPECT_NE(ended.err.find("stopped by SIGTERM"), std::string::npos) << ended.err;
    network->Settle(*fleet);

    // The table has every row: those in flight finished, the rest not started.
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 41u) << ended.out;
    std::size_t finished = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i][8] == "skipped") {
            EXPECT_EQ(rows[i][9], "not started: interrupted by SIGTERM");
        } else {
            EXPECT_EQ(rows[i][8], "ok") << rows[i][0] << ": " << rows[i][9];
            ++finished;
        }
    }
    EXPECT_GE(finished, 1u);
    EXPECT_LT(finished, 40u) << "the job was stopped";

    // Every device that received a write has its pending record, and its outcome.
    std::map<std::string, std::vector<Status>> recorded;
    for (const auto& record : JournalOf(journal)) recorded[record.host].push_back(record.status);
    const auto written = WrittenDevices(*fleet);
    EXPECT_EQ(written.size(), finished);
    for (const auto& device : written) {
        EXPECT_EQ(recorded[device], (std::vector<Status>{Status::Pending, Status::Ok})) << device;
    }

    // A dry run of the rollback says what it would send and sends none of it.
    const auto writesBefore = fleet->Matching("recv ", "kind=write").size();
    const auto dryRun = Tool({"--format", "csv", "rollback", journal, "--dry-run"});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err;
    const auto planned = CsvOf(dryRun.out);
    EXPECT_EQ(planned.size(), 2 * finished + 1);
    for (std::size_t i = 2; i < planned.size(); i += 2) {
        EXPECT_EQ(planned[i][8], "dry-run");
        EXPECT_EQ(planned[i][1], "6024") << "the telemetry port before the job";
    }
    EXPECT_EQ(fleet->Matching("recv ", "kind=write").size(), writesBefore) << "no write by the dry run";

    // Rollback puts every device's seven settings back as they were read before the job.
    const auto rolledBack = Tool({"--format", "csv", "rollback", journal, "--journal", journal});
    EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err << rolledBack.out;
    EXPECT_EQ(CsvOf(rolledBack.out).size(), finished + 1);
    const auto after = Tool({"--format", "csv", "read", Device(1) + "-40"});
    EXPECT_EQ(SettingsByHost(after.out), SettingsByHost(before.out));
    // Its own records went to the journal: a second rollback finds every device unchanged.
    const auto again = Tool({"--format", "csv", "rollback", journal});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    for (const auto& row : CsvOf(again.out)) {
        if (row[0] != "host") {
            EXPECT_EQ(row[8], "unchanged") << row[0];
        }
    }
    std::remove(journal.c_str());
}

TEST_F(FleetEndToEnd, AMoveTheDeviceDoesNotConfirmIsReverted) {
    StartFleet(20, {"--silent-after-move"});
    const auto reverted = Tool({"--format", "csv", "write", Device(7), "--ip-address", Device(150)});
    EXPECT_EQ(reverted.exitCode, 1);
    auto rows = CsvOf(reverted.out);
    ASSERT_EQ(rows.size(), 2u) << reverted.out;
    EXPECT_EQ(rows[1][8], "reverted");
    EXPECT_EQ(rows[1][4], Device(7));
    for (const std::string& part : {std::string("MAC 00-AC-6E-24-18-08"), Device(150), Device(7)}) {
        EXPECT_NE(rows[1][9].find(part), std::string::npos) << rows[1][9];
    }
    EXPECT_EQ(Tool({"--quiet", "read", Device(7)}).exitCode, 0) << "home again";

    // --no-revert leaves it where it went.
    const auto left = Tool({"--format", "csv", "write", Device(7), "--ip-address", Device(150), "--no-revert"});
    EXPECT_EQ(left.exitCode, 1);
    rows = CsvOf(left.out);
    ASSERT_EQ(rows.size(), 2u) << left.out;
    EXPECT_EQ(rows[1][8], "no-reply-after-write");
    EXPECT_EQ(Tool({"--quiet", "--retries", "0", "read", Device(7)}).exitCode, 1);
}

TEST_F(FleetEndToEnd, WritesLostOnTheWayAreSentAgainUntilEveryRowIsOk) {
    // One device with a datagram outstanding at a time and no echoes: the
    // simulator's draws follow one order of datagrams, so the seed gives one outcome.
    StartFleet(8, {"--loss", "20", "--seed", "1"});
    const std::string input = NewSettingsFile(8);
    const auto ended = Tool({"--format", "csv", "--no-echo", "--timeout", "100", "apply", "-", "--jobs", "1", "--no-clock"}, &input);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 9u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][8], "ok") << rows[i][0] << ": " << rows[i][9];
    EXPECT_FALSE(fleet->Matching("drop ", "kind=write").empty()) << "a write was lost";
}

TEST_F(FleetEndToEnd, TheSameFileTwiceSendsNoWriteTheSecondTime) {
    StartFleet(10);
    const std::string input = NewSettingsFile(10);
    const auto first = Tool({"--format", "csv", "apply", "-"}, &input);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    const auto writes = fleet->Matching("recv ", "kind=write").size();
    EXPECT_EQ(writes, 10u);

    const auto second = Tool({"--format", "csv", "apply", "-"}, &input);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    const auto rows = CsvOf(second.out);
    ASSERT_EQ(rows.size(), 11u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][8], "unchanged") << rows[i][0];
    EXPECT_EQ(fleet->Matching("recv ", "kind=write").size(), writes);
    EXPECT_TRUE(fleet->Matching("recv ", "kind=clock").size() == writes) << "no clock either";

    // --always sends them anyway.
    const auto always = Tool({"--format", "csv", "apply", "-", "--always", "--no-clock"}, &input);
    EXPECT_EQ(always.exitCode, 0) << always.err;
    EXPECT_EQ(fleet->Matching("recv ", "kind=write").size(), 2 * writes);
}

}  // namespace
}  // namespace tirv::cli
