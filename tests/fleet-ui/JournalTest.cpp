// The checks before a write, and the journal: its records in tirvctl's
// format, one job's records read back, and what a rollback writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "fleet-ui/Journal.h"
#include "fleet-ui/Plan.h"
#include "support/FakeEngine.h"

namespace tirv::fleetui {
namespace {

using test::FleetDevice;

// Checks write planning and the journal through their public calls. The plan tests hand PlanWrites
// a device's current settings with a change, then look at the refusal text and the before and
// after settings of each row. The journal tests write real files with fleet::Journal under several
// job names and read them back with ReadJournalJob, which returns one job, and ReadUndo, which
// follows devices across jobs. The order of records matters there: a pending record comes before
// its outcome, and an earlier job before a later one.
fleet::SettingsChange Change(Field field, const std::string& value) {
    fleet::SettingsChange change;
    change[field] = value;
    return change;
}

TEST(PlanTest, EveryChangedRowIsCheckedAsTirvctlChecksItAndRefusalsSayWhy) {
    struct Case {
        const char* name;
        fleet::SettingsChange change;
        const char* refusal;  // part of it; "" for none
    };
    const Case cases[] = {
        {"a port", Change(Field::TelemetryPort, "6100"), ""},
        {"the network address", Change(Field::IPAddress, "10.0.0.0"), "network address"},
        {"the broadcast address", Change(Field::IPAddress, "10.0.0.255"), "broadcast address"},
        {"a gateway elsewhere", Change(Field::Gateway, "10.9.0.1"), "outside the subnet"},
        {"a broken mask", Change(Field::NetMask, "255.0.255.0"), "contiguous"},
        {"the device's own gateway", Change(Field::IPAddress, "10.0.0.254"), "cannot be its own gateway"},
        {"the gateway written with it", [] {
             auto change = Change(Field::IPAddress, "10.0.0.9");
             change[Field::Gateway] = "10.0.0.9";
             return change;
         }(), "cannot be its own gateway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = PlanWrites({PlanInput{"10.0.0.1", FleetDevice("10.0.0.1", "00-AC-01"), c.change}});
        ASSERT_EQ(plan.size(), 1u);
        // An empty expectation needs its own branch: searching for "" succeeds in every string, so
        // the find below would accept a refused row.
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(plan[0].refusal, "");
        } else {
            EXPECT_NE(plan[0].refusal.find(c.refusal), std::string::npos) << plan[0].refusal;
        }
        // These hold for refused rows as well: a refusal still carries both the settings read and
        // the merged result.
        EXPECT_EQ(plan[0].before, FleetDevice("10.0.0.1", "00-AC-01"));
        EXPECT_EQ(plan[0].after, fleet::Merge(plan[0].before, c.change));
    }
}

TEST(PlanTest, TwoRowsNeverMoveOntoOneAddress) {
    const auto plan = PlanWrites({
        PlanInput{"10.0.0.1", FleetDevice("10.0.0.1", "00-AC-01"), Change(Field::IPAddress, "10.0.0.50")},
        PlanInput{"10.0.0.2", FleetDevice("10.0.0.2", "00-AC-02"), Change(Field::IPAddress, "10.0.0.50")},
        PlanInput{"10.0.0.3", FleetDevice("10.0.0.3", "00-AC-03"), Change(Field::IPAddress, "10.0.0.51")},
    });
    EXPECT_EQ(plan[0].refusal, "");
    EXPECT_EQ(plan[1].refusal, "address conflict: 10.0.0.1 moves to 10.0.0.50 in this run too");
    EXPECT_EQ(plan[2].refusal, "");
}

// Gives each test a journal path that carries the process id, so parallel runs do not share a
// file. It is removed beforehand too, because opening a journal keeps the records already in it.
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
        // The block ends this journal before the next job opens the same file. If its record
        // leaked into job-2's, the count below would be 3 instead of 2.
        fleet::Journal first(path, "job-1");
        ASSERT_TRUE(first.Record("10.0.0.9", before, after, fleet::Status::Ok, "first job"));
    }
    {
        fleet::Journal second(path, "job-2");
        ASSERT_TRUE(second.Record("10.0.0.1", before, after, fleet::Status::Pending, ""));
        // The detail holds both a comma and quotes, so it reads back whole only if the writer
        // escapes it and the reader undoes that.
        ASSERT_TRUE(second.Record("10.0.0.1", before, after, fleet::Status::Ok, "a \"quoted\", detail"));
    }
    const auto entries = ReadJournalJob(path, "job-2");
    ASSERT_TRUE(entries.value) << entries.error;
    ASSERT_EQ(entries.value->size(), 2u);
    EXPECT_EQ((*entries.value)[0].status, fleet::Status::Pending);
    EXPECT_EQ((*entries.value)[1].detail, "a \"quoted\", detail");
    EXPECT_EQ((*entries.value)[1].before, before);
    EXPECT_EQ((*entries.value)[1].after, after);

    const auto none = ReadJournalJob(path, "job-3");
    // A job without records is an error rather than an empty list.
    ASSERT_FALSE(none.value);
    EXPECT_NE(none.error.find("no records of the write job job-3"), std::string::npos) << none.error;
    EXPECT_NE(ReadJournalJob(path + ".none", "job-2").error.find("cannot open"), std::string::npos);
    { std::ofstream(path, std::ios::binary) << "host,telemetry_port\r\n10.0.0.1,6100\r\n"; }
    // The stream above was a temporary, closed at the end of its statement, so the replaced
    // content is on disk by now. Its header is valid CSV but not a journal's.
    const auto foreign = ReadJournalJob(path, "job-2");
    ASSERT_FALSE(foreign.value);
    EXPECT_NE(foreign.error.find("not a journal"), std::string::npos) << foreign.error;
}

TEST(UndoTest, AnUndoPutsBackTheDevicesItsJobWroteFollowingEachAlongTheWholeJournal) {
    const std::string path = testing::TempDir() + "undo-" + std::to_string(getpid()) + ".csv";
    // Leftover records would change the 5 entries and the line number 7 expected below.
    std::remove(path.c_str());
    const DeviceSettings a = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings aMoved = a;
    aMoved.IPAddress = "10.0.0.50";
    DeviceSettings aPort = aMoved;
    aPort.TelemetryPort = "6100";
    const DeviceSettings b = FleetDevice("10.0.0.2", "00-AC-02");
    DeviceSettings bNew = b;
    bNew.TelemetryPort = "6100";
    {
        fleet::Journal first(path, "job-1");
        first.Record("10.0.0.1", a, aMoved, fleet::Status::Pending, "");
        first.Record("10.0.0.50", a, aMoved, fleet::Status::Ok, "");
        // Refused before anything was sent: no pending record, nothing to undo.
        first.Record("10.0.0.2", b, bNew, fleet::Status::Refused, "");
    }
    {
        fleet::Journal second(path, "job-2");
        second.Record("10.0.0.50", aMoved, aPort, fleet::Status::Pending, "");
        second.Record("10.0.0.50", aMoved, aPort, fleet::Status::Ok, "");
    }
    struct Case {
        const char* job;
        DeviceSettings held;
        DeviceSettings restore;
    };
    // Both undos expect the device to hold aPort, its latest state. Undoing job-1 restores all of
    // a, telemetry port included, so job-2's later change goes back with it.
    for (const Case& c : {Case{"job-2", aPort, aMoved}, Case{"job-1", aPort, a}}) {
        SCOPED_TRACE(c.job);
        const auto undo = ReadUndo(path, c.job);
        ASSERT_TRUE(undo.value) << undo.error;
        const auto& chains = undo.value->chains;
        ASSERT_EQ(chains.size(), 1u) << "the device found by its way, the refused one not at all";
        EXPECT_EQ(chains[0].last.address, "10.0.0.50") << "where the journal last knows it";
        EXPECT_EQ(chains[0].held, c.held);
        EXPECT_EQ(chains[0].restore, c.restore) << "that job's writes put back";
        EXPECT_EQ(undo.value->entries.size(), 5u) << "every record, for the moves undone step by step";
        EXPECT_TRUE(undo.value->warnings.empty());
    }
    EXPECT_NE(ReadUndo(path, "job-9").error.find("no records"), std::string::npos);
    EXPECT_NE(ReadUndo(path + ".none", "job-1").error.find("cannot open"), std::string::npos);
    // A record cut short at the end is left out, and said.
    { std::ofstream(path, std::ios::binary | std::ios::app) << "2026-01-01T00:00:00+00:00,job-3,10.0.0"; }
    const auto torn = ReadUndo(path, "job-1");
    ASSERT_TRUE(torn.value) << torn.error;
    EXPECT_EQ(torn.value->warnings,
              std::vector<std::string>{"journal " + fleet::Quote(path) + ": the last record (line 7) is cut short; it is left out"});
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tirv::fleetui
