// The checks before a write, and the journal: its records in tirvctl's
// format, one job's records read back, and what a rollback writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "cli/Csv.h"
#include "cli/Table.h"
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
    void TearDown() override { std::remove(path.c_str()); }

    std::string Contents() const {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(JournalTest, RecordsFollowTirvctlsHeaderAndOneJobReadsBackAlone) {
    const DeviceSettings before = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings after = before;
    after.TelemetryPort = "6100";
    {
        JournalFile journal(path);
        ASSERT_EQ(journal.Failure(), "");
        ASSERT_TRUE(journal.Record("10.0.0.9", before, after, "ok", "first job"));
    }
    const JournalJob job{JournalSize(path), 0};
    {
        JournalFile journal(path);
        ASSERT_TRUE(journal.Record("10.0.0.1", before, after, "pending", ""));
        ASSERT_TRUE(journal.Record("10.0.0.1", before, after, "ok", "a \"quoted\", detail"));
    }
    const std::string text = Contents();
    EXPECT_EQ(text.rfind(cli::JournalHeader(), 0), 0u) << "the header once, at the start";
    EXPECT_EQ(text.find(cli::JournalHeader(), 1), std::string::npos);
    const auto entries = ReadJournalJob(path, JournalJob{job.start, JournalSize(path)});
    ASSERT_TRUE(entries.value) << entries.error;
    ASSERT_EQ(entries.value->size(), 2u);
    EXPECT_EQ((*entries.value)[0].status, "pending");
    EXPECT_EQ((*entries.value)[1].detail, "a \"quoted\", detail");
    EXPECT_EQ((*entries.value)[1].before, before);
    EXPECT_EQ((*entries.value)[1].after, after);

    EXPECT_FALSE(ReadJournalJob(path, JournalJob{0, JournalSize(path) + 10}).value) << "past the end";
    EXPECT_FALSE(ReadJournalJob(path + ".none", JournalJob{0, 0}).value);
    { std::ofstream(path, std::ios::binary) << "time,host\r\n"; }
    const auto foreign = ReadJournalJob(path, JournalJob{0, JournalSize(path)});
    ASSERT_FALSE(foreign.value);
    EXPECT_NE(foreign.error.find("not a journal"), std::string::npos) << foreign.error;
}

TEST_F(JournalTest, AJournalThatCannotBeOpenedSaysWhere) {
    JournalFile journal(testing::TempDir() + "/no-such-folder-" + std::to_string(getpid()) + "/journal.csv");
    EXPECT_NE(journal.Failure().find("no-such-folder"), std::string::npos) << journal.Failure();
    EXPECT_FALSE(journal.Record("10.0.0.1", std::nullopt, std::nullopt, "error", ""));
}

TEST(RollbackTest, EachDeviceThatMayHaveChangedIsPutBackOnceAtTheAddressItAnswersAt) {
    const DeviceSettings a = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings aMoved = a;
    aMoved.IPAddress = "10.0.0.50";
    const DeviceSettings b = FleetDevice("10.0.0.2", "00-AC-02");
    DeviceSettings bNew = b;
    bNew.TelemetryPort = "6100";
    const DeviceSettings c = FleetDevice("10.0.0.3", "00-AC-03");
    DeviceSettings cNew = c;
    cNew.TelemetryPort = "6101";
    const DeviceSettings d = FleetDevice("10.0.0.4", "00-AC-04");
    DeviceSettings dNew = d;
    dNew.H323Port = "7000";
    const std::vector<JournalEntry> entries = {
        {"10.0.0.1", a, aMoved, "pending", ""},
        {"10.0.0.2", b, bNew, "pending", ""},
        {"10.0.0.3", c, cNew, "pending", ""},
        {"10.0.0.4", d, dNew, "pending", ""},
        {"10.0.0.50", a, aMoved, "ok", "moved from 10.0.0.1 to 10.0.0.50"},
        {"10.0.0.2", b, bNew, "refused", "address conflict"},
        {"10.0.0.3", c, cNew, "no-reply-after-write", ""},
        // 10.0.0.4's outcome never came: its write may have gone out.
        {"10.0.0.5", std::nullopt, std::nullopt, "error", "a row without a device"},
    };
    const auto chosen = RollbackEntries(entries);
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0].host, "10.0.0.4");
    EXPECT_EQ(chosen[1].host, "10.0.0.50");
    EXPECT_EQ(chosen[1].before, a);
    EXPECT_EQ(chosen[2].host, "10.0.0.3");
}

}  // namespace
}  // namespace tirv::fleetui
