// tirvctl reading, writing and applying over the fleet of FleetFixture.h.

#include <nlohmann/json.hpp>
#include <set>

#include "FleetFixture.h"

namespace tirv::cli {
namespace {

using namespace fleet;

using namespace e2e;

TEST_F(FleetEndToEnd, ScanFindsExactlyTheDevicesOfTheSubnet) {
    StartFleet(254);
    // The /23 also holds the link's own /24, where nothing answers.
    const auto ended = Tool({"--format", "json", "scan", "10.231.0.0/23"});
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    const auto json = nlohmann::json::parse(ended.out);
    std::set<std::string> found;
    std::set<std::string> macs;
    for (const auto& device : json) {
        EXPECT_EQ(device["status"], "ok") << device.dump();
        EXPECT_EQ(device["ip_address"], device["host"]) << "each device's setting is its own address";
        EXPECT_EQ(device["detail"], "") << "no two devices share a MAC or an address";
        found.insert(device["host"]);
        macs.insert(device["mac"]);
    }
    std::set<std::string> expected;
    for (int host = 1; host <= 254; ++host) expected.insert(Device(host));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(macs.size(), 254u);
}

TEST_F(FleetEndToEnd, ABackupEditedInOneColumnIsAppliedAndVerifiedOnEveryDevice) {
    StartFleet(254);
    const auto backup = Tool({"--format", "csv", "read", kDevices + "0/24"});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    auto rows = CsvOf(backup.out);
    ASSERT_EQ(rows.size(), 255u);
    // The technician's edit: a new telemetry port for every device.
    std::string edited = CsvRecord(rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i][1], "6024");
        rows[i][1] = "6100";
        edited += CsvRecord(rows[i]);
    }
    const std::string journal = TempFile("journal.csv");
    std::remove(journal.c_str());
    const auto applied = Tool({"--format", "csv", "apply", "-", "--jobs", "128", "--journal", journal}, &edited);
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    const auto results = CsvOf(applied.out);
    ASSERT_EQ(results.size(), 255u);
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i][8], "ok") << results[i][0] << ": " << results[i][9];
        EXPECT_EQ(results[i][1], "6100");
    }
    // Each device holds the new port and the clock it was sent.
    const auto states = LastStates();
    ASSERT_EQ(states.size(), 254u);
    for (const auto& [device, state] : states) {
        EXPECT_NE(state.find("telemetry-port=6100 "), std::string::npos) << state;
        EXPECT_EQ(state.find("clock=none"), std::string::npos) << state;
    }
    // The journal holds before and after for every device: pending, then ok, of one job.
    const auto records = JournalOf(journal);
    ASSERT_EQ(records.size(), 2u * 254u);
    std::map<std::string, std::vector<Status>> byHost;
    for (const auto& record : records) {
        EXPECT_EQ(record.job, records[0].job);
        ASSERT_TRUE(record.before && record.after) << record.host;
        EXPECT_EQ(record.before->TelemetryPort, "6024");
        EXPECT_EQ(record.after->TelemetryPort, "6100");
        byHost[record.host].push_back(record.status);
    }
    ASSERT_EQ(byHost.size(), 254u);
    for (const auto& [host, statuses] : byHost) {
        EXPECT_EQ(statuses, (std::vector<Status>{Status::Pending, Status::Ok})) << host;
    }
    std::remove(journal.c_str());
}

TEST_F(FleetEndToEnd, AMovedDeviceIsReadBackAtItsNewAddress) {
    StartFleet(20);
    const std::string journal = TempFile("move.csv");
    std::remove(journal.c_str());
    const auto moved = Tool({"--format", "csv", "write", Device(7), "--ip-address", Device(150), "--journal", journal});
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    const auto rows = CsvOf(moved.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][4], Device(150));
    EXPECT_EQ(rows[1][8], "ok");
    EXPECT_EQ(rows[1][9], "moved from " + Device(7) + " to " + Device(150));
    EXPECT_EQ(moved.err.find("warning"), std::string::npos) << "the devices' subnet is routed onto the link: " << moved.err;
    EXPECT_EQ(fleet->Matching("move ", "device=" + Device(7) + " address=" + Device(150)).size(), 1u);

    // The pending record names the address written to, the final one where the device answers now.
    const auto records = JournalOf(journal);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].status, Status::Pending);
    EXPECT_EQ(records[0].host, Device(7));
    EXPECT_EQ(records[1].status, Status::Ok);
    EXPECT_EQ(records[1].host, Device(150));
    EXPECT_EQ(records[1].before->IPAddress, Device(7));
    EXPECT_EQ(records[1].after->IPAddress, Device(150));
    // apply does not take a journal; rollback finds the device at its new address and moves it back.
    const auto applied = Tool({"apply", journal});
    EXPECT_EQ(applied.exitCode, 2);
    EXPECT_NE(applied.err.find("'tirvctl rollback " + journal + "'"), std::string::npos) << applied.err;
    const auto restored = Tool({"--format", "csv", "rollback", journal, "--no-clock"});
    EXPECT_EQ(restored.exitCode, 0) << restored.err << restored.out;
    EXPECT_EQ(Tool({"--quiet", "read", Device(7)}).exitCode, 0);
    EXPECT_EQ(Tool({"--quiet", "--retries", "0", "read", Device(150)}).exitCode, 1);
    std::remove(journal.c_str());
}

TEST_F(FleetEndToEnd, AMoveOntoAnAddressWhereAnotherDeviceAnswersIsRefusedAndSendsNoWrite) {
    StartFleet(20);
    const auto ended = Tool({"--format", "csv", "write", Device(7), "--ip-address", Device(8)});
    EXPECT_EQ(ended.exitCode, 1);
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][8], "refused");
    EXPECT_EQ(rows[1][9], "address conflict: the device with MAC 00-AC-6E-24-18-09 answers at " + Device(8));
    EXPECT_TRUE(fleet->Matching("recv ", "kind=write").empty());
    EXPECT_TRUE(fleet->Matching("recv ", "kind=clock").empty());
}

TEST_F(FleetEndToEnd, DryRunSendsNoWriteAndNoClock) {
    StartFleet(20);
    const auto ended = Tool({"--format", "csv", "write", Device(7), "--ip-address", Device(150), "--dry-run"});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][4], Device(7));
    EXPECT_EQ(rows[2][4], Device(150));
    EXPECT_EQ(rows[2][9], "would send <1788#1789#0A.E7.00.FE#0A.E7.00.96#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-08>");
    EXPECT_FALSE(fleet->Matching("recv ", "kind=read").empty());
    EXPECT_TRUE(fleet->Matching("recv ", "kind=write").empty());
    EXPECT_TRUE(fleet->Matching("recv ", "kind=clock").empty());
}

TEST_F(FleetEndToEnd, LosingAFifthOfTheDatagramsFourRetriesStillReadEveryDevice) {
    // Without echoes the simulator's draws follow the order the read requests
    // leave in, so a seed gives one outcome.
    StartFleet(254, {"--loss", "20", "--seed", "7"});
    const auto ended = Tool({"--format", "csv", "--retries", "4", "--no-echo", "read", kDevices + "0/24"});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 255u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][8], "ok") << rows[i][0];
    EXPECT_GT(fleet->Matching("drop ").size(), 30u) << "the loss happened";
}

// Silence is no error for a scan, but a request that cannot be sent is: here
// no route leads to 10.232.0.0/24, so every send fails inside the namespace.
TEST_F(FleetEndToEnd, AScanEndsWithOneWhenItsRequestsCannotBeSent) {
    StartFleet(2);
    const auto silent = Tool({"--format", "csv", "scan", Device(3) + "-5"});
    EXPECT_EQ(silent.exitCode, 0) << silent.err;
    EXPECT_EQ(CsvOf(silent.out).size(), 1u) << silent.out;

    const auto unreachable = Tool({"--format", "csv", "scan", "10.232.0.1-3", Device(1)});
    EXPECT_EQ(unreachable.exitCode, 1) << unreachable.err;
    const auto rows = CsvOf(unreachable.out);
    ASSERT_EQ(rows.size(), 5u) << unreachable.out;
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(rows[i][8], "error") << unreachable.out;
        EXPECT_NE(rows[i][9], "");
    }
    EXPECT_EQ(rows[4][0], Device(1));
    EXPECT_EQ(rows[4][8], "ok");
    EXPECT_NE(unreachable.err.find("scan: 4 targets: 3 error, 1 ok in "), std::string::npos) << unreachable.err;
}

TEST_F(FleetEndToEnd, ABadOptionSendsNothing) {
    StartFleet(20);
    const auto ended = Tool({"write", Device(7), "--netmask", "255.255.255.256"});
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_EQ(ended.out, "");
    EXPECT_NE(ended.err.find("--netmask: '255.255.255.256'"), std::string::npos) << ended.err;
    EXPECT_TRUE(fleet->Lines().empty()) << testing::PrintToString(fleet->Lines());
}

TEST_F(FleetEndToEnd, WhileSomethingHoldsTheReplyPortTheExitStatusIsThree) {
    StartFleet(20);
    // A listener on all addresses at port 4000, as the window's after a read.
    test::Child holder(network->InTool({TIRV_DEVICE_SIM_PATH, "--address", "0.0.0.0", "--port", "4000"}));
    // Its first line says it has bound; a tirvctl run before that could take the port from it.
    const auto listening = holder.ReadLine();
    ASSERT_TRUE(listening && listening->starts_with("listen ")) << listening.value_or("(no line)");
    const test::Ended ended = Tool({"read", Device(1)});
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_NE(ended.err.find("cannot bind UDP 0.0.0.0:4000 for the devices' replies: Address already in use."),
              std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("the setup window's listener"), std::string::npos) << ended.err;
}

}  // namespace
}  // namespace tirv::cli
