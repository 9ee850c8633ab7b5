// The checks before a write, and the journal: its records in tirvctl's
// format, one job's records read back, and what a rollback writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "cli/Csv.h"
#include "cli/Journal.h"
#include "fleet-ui/Journal.h"
#include "fleet-ui/Plan.h"
#include "support/FakeEngine.h"

namespace tirv::fleetui {
namespace {

using test::FleetDevice;

cli::SettingsChange Change(cli::Field field, const std::string& value) {
    cli::SettingsChange change;
    change[field] = value;
    return change;
}

TEST(PlanTest, EveryChangedRowIsCheckedAsTirvctlChecksItAndRefusalsSayWhy) {
    struct Case {
        const char* name;
        cli::SettingsChange change;
        const char* refusal;  // part of it; "" for none
    };
    const Case cases[] = {
        {"a port", Change(cli::Field::TelemetryPort, "6100"), ""},
        {"the network address", Change(cli::Field::IPAddress, "10.0.0.0"), "network address"},
        {"the broadcast address", Change(cli::Field::IPAddress, "10.0.0.255"), "broadcast address"},
        {"a gateway elsewhere", Change(cli::Field::Gateway, "10.9.0.1"), "outside the subnet"},
        {"a broken mask", Change(cli::Field::NetMask, "255.0.255.0"), "contiguous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = PlanWrites({PlanInput{"10.0.0.1", FleetDevice("10.0.0.1", "00-AC-01"), c.change}});
        ASSERT_EQ(plan.size(), 1u);
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(plan[0].refusal, "");
        } else {
            EXPECT_NE(plan[0].refusal.find(c.refusal), std::string::npos) << plan[0].refusal;
        }
        EXPECT_EQ(plan[0].before, FleetDevice("10.0.0.1", "00-AC-01"));
        EXPECT_EQ(plan[0].after, cli::Merge(plan[0].before, c.change));
    }
}

TEST(PlanTest, TwoRowsNeverMoveOntoOneAddress) {
    const auto plan = PlanWrites({
        PlanInput{"10.0.0.1", FleetDevice("10.0.0.1", "00-AC-01"), Change(cli::Field::IPAddress, "10.0.0.50")},
        PlanInput{"10.0.0.2", FleetDevice("10.0.0.2", "00-AC-02"), Change(cli::Field::IPAddress, "10.0.0.50")},
        PlanInput{"10.0.0.3", FleetDevice("10.0.0.3", "00-AC-03"), Change(cli::Field::IPAddress, "10.0.0.51")},
    });
    EXPECT_EQ(plan[0].refusal, "");
    EXPECT_EQ(plan[1].refusal, "address conflict: 10.0.0.1 moves to 10.0.0.50 in this run too");
    EXPECT_EQ(plan[2].refusal, "");
}

class JournalTest : public testing::Test {
protected:
    std::string path = testing::TempDir() + "/fleet-journal-" + std::to_string(getpid()) + ".csv";
    void SetUp() override { std::remove(path.c_str()); }
    void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(JournalTest, OneJobsRecordsReadBackWithoutTheOthers) {
    const DeviceSettings before = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings after = before;
    after.TelemetryPort = "6100";
    {
        cli::Journal first(path, "job-1");
        ASSERT_TRUE(first.Record("10.0.0.9", before, after, cli::Status::Ok, "first job"));
    }
    {
        cli::Journal second(path, "job-2");
        ASSERT_TRUE(second.Record("10.0.0.1", before, after, cli::Status::Pending, ""));
        ASSERT_TRUE(second.Record("10.0.0.1", before, after, cli::Status::Ok, "a \"quoted\", detail"));
    }
    const auto entries = ReadJournalJob(path, "job-2");
    ASSERT_TRUE(entries.value) << entries.error;
    ASSERT_EQ(entries.value->size(), 2u);
    EXPECT_EQ((*entries.value)[0].status, cli::Status::Pending);
    EXPECT_EQ((*entries.value)[1].detail, "a \"quoted\", detail");
    EXPECT_EQ((*entries.value)[1].before, before);
    EXPECT_EQ((*entries.value)[1].after, after);

    const auto none = ReadJournalJob(path, "job-3");
    ASSERT_FALSE(none.value);
    EXPECT_NE(none.error.find("no records of the write job job-3"), std::string::npos) << none.error;
    EXPECT_NE(ReadJournalJob(path + ".none", "job-2").error.find("cannot open"), std::string::npos);
    { std::ofstream(path, std::ios::binary) << "host,telemetry_port\r\n10.0.0.1,6100\r\n"; }
    const auto foreign = ReadJournalJob(path, "job-2");
    ASSERT_FALSE(foreign.value);
    EXPECT_NE(foreign.error.find("not a journal"), std::string::npos) << foreign.error;
}

TEST(UndoTest, EachDeviceThatWasSentAWriteGetsItsSettingsBackWhereItAnswersNow) {
    const DeviceSettings a = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings aMoved = a;
    aMoved.IPAddress = "10.0.0.50";
    const DeviceSettings b = FleetDevice("10.0.0.2", "00-AC-02");
    DeviceSettings bNew = b;
    bNew.TelemetryPort = "6100";
    const auto entry = [](const std::string& host, const DeviceSettings& before, const DeviceSettings& after,
                          cli::Status status) { return cli::JournalEntry{"", "job", host, before, after, status, ""}; };
    const std::vector<cli::JournalEntry> entries = {
        entry("10.0.0.1", a, aMoved, cli::Status::Pending),
        entry("10.0.0.50", a, aMoved, cli::Status::Ok),
        // Refused before anything was sent: no pending record, nothing to undo.
        entry("10.0.0.2", b, bNew, cli::Status::Refused),
    };
    const auto undo = PlanUndo(entries);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].host, "10.0.0.50");
    EXPECT_EQ(undo[0].now, aMoved);
    EXPECT_EQ(undo[0].restore, a);
}

}  // namespace
}  // namespace tirv::fleetui
