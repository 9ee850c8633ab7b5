// Renumbering with tirvctl over the fleet of FleetFixture.h: a swap, a shift
// by one address, three applies that pass one address round, each device read
// back afterwards and rolled back home; and apply killed during a shift. The
// tool runs without CAP_NET_RAW: the devices' namespace answers ARP for every
// address of its subnet, so a free address is probed with GO alone.

#include <csignal>

#include "FleetFixture.h"
#include "support/Wait.h"

namespace tirv::cli {
namespace {

using namespace fleet;
using namespace e2e;

class MoveEndToEnd : public FleetEndToEnd {
protected:
    test::Ended Moves(const std::vector<std::string>& args, const std::string* input = nullptr) {
        std::vector<std::string> argv =
            network->InTool({"setpriv", "--bounding-set=-net_raw", "--inh-caps=-net_raw", TIRVCTL_PATH});
        argv.insert(argv.end(), args.begin(), args.end());
        auto ended = test::Run(argv, input);
        network->Settle(*fleet);
        return ended;
    }

    // The MAC that answers at each address of the first count devices' and the free ones.
    std::map<std::string, std::string> MacsAt(int count) {
        const auto read = Tool({"--format", "csv", "--retries", "0", "read", Device(1) + "-" + std::to_string(count + 2)});
        std::map<std::string, std::string> macs;
        for (const auto& row : CsvOf(read.out)) {
            if (row[8] == "ok") macs[row[0]] = row[7];
        }
        return macs;
    }

    void ExpectNoDeviceMetAnother() {
        EXPECT_TRUE(fleet->Matching("move-error ").empty()) << testing::PrintToString(fleet->Matching("move-error "));
    }

    std::string journal;
    void SetUp() override {
        FleetEndToEnd::SetUp();
        journal = TempFile("moves.csv");
        std::remove(journal.c_str());
    }
    void TearDown() override {
        std::remove(journal.c_str());
        FleetEndToEnd::TearDown();
    }
};

std::string MovesOf(const std::vector<std::pair<int, int>>& moves) {
    std::string text = "host,ip_address\r\n";
    for (const auto& [from, to] : moves) text += Device(from) + "," + Device(to) + "\r\n";
    return text;
}

struct RenumberCase {
    std::string name;
    int devices;
    std::vector<std::pair<int, int>> moves;
    std::vector<std::string> dryRunNotes;  // each row's note in a dry run, as it begins
};

class Renumbering : public MoveEndToEnd, public testing::WithParamInterface<RenumberCase> {};

TEST_P(Renumbering, EveryDeviceMovesWithoutMeetingAnotherAndRollbackBringsEachHome) {
    const RenumberCase& c = GetParam();
    StartFleet(c.devices);
    const auto home = MacsAt(c.devices);
    const std::string input = MovesOf(c.moves);

    // The dry run tells the order, and the free address it probed.
    const auto plan = Moves({"--format", "csv", "apply", "-", "--dry-run"}, &input);
    EXPECT_EQ(plan.exitCode, 0) << plan.err << plan.out;
    const auto planned = CsvOf(plan.out);
    ASSERT_EQ(planned.size(), 1 + 2 * c.moves.size()) << plan.out;
    for (std::size_t k = 0; k < c.moves.size(); ++k) {
        EXPECT_TRUE(planned[2 + 2 * k][9].starts_with(c.dryRunNotes[k])) << planned[2 + 2 * k][9];
    }
    EXPECT_TRUE(fleet->Matching("recv ", "kind=write").empty());

    const auto applied = Moves({"--format", "csv", "apply", "-", "--journal", journal}, &input);
    EXPECT_EQ(applied.exitCode, 0) << applied.err << applied.out;
    for (const auto& row : CsvOf(applied.out)) {
        if (row[0] != "host") {
            EXPECT_EQ(row[8], "ok") << row[0] << ": " << row[9];
        }
    }
    ExpectNoDeviceMetAnother();
    auto now = MacsAt(c.devices);
    for (const auto& [from, to] : c.moves) EXPECT_EQ(now[Device(to)], home.at(Device(from))) << Device(from);
    EXPECT_EQ(now.size(), home.size()) << "no device left at a free address";

    const auto rolledBack = Moves({"--format", "csv", "rollback", journal, "--journal", journal});
    EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err << rolledBack.out;
    ExpectNoDeviceMetAnother();
    EXPECT_EQ(MacsAt(c.devices), home);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Renumbering,
    testing::Values(RenumberCase{"Swap",
                                 6,
                                 {{3, 4}, {4, 3}},
                                 {"round 1 to free address " + Device(253) + " (free by GO), round 3 on to " + Device(4),
                                  "round 2 after the device at " + Device(3) + " has left"}},
                    RenumberCase{"ShiftOfFour",
                                 6,
                                 {{3, 4}, {4, 5}, {5, 6}, {6, 7}},
                                 {"round 4 after the device at " + Device(4), "round 3 after the device at " + Device(5),
                                  "round 2 after the device at " + Device(6), "round 1"}},
                    RenumberCase{"RotationOfThree",
                                 6,
                                 {{2, 3}, {3, 4}, {4, 2}},
                                 {"round 1 to free address", "round 3 after", "round 2 after"}}),
    [](const testing::TestParamInfo<RenumberCase>& info) { return info.param.name; });

TEST_F(MoveEndToEnd, ThreeAppliesThatPassAnAddressRoundAreUndoneLatestFirst) {
    StartFleet(4);
    const auto home = MacsAt(4);
    for (const auto& move : {std::pair{2, 9}, std::pair{3, 2}, std::pair{9, 3}}) {
        const std::string input = MovesOf({move});
        const auto applied = Moves({"--format", "csv", "apply", "-", "--journal", journal}, &input);
        ASSERT_EQ(applied.exitCode, 0) << applied.err << applied.out;
    }
    auto now = MacsAt(4);
    EXPECT_EQ(now[Device(3)], home.at(Device(2)));
    EXPECT_EQ(now[Device(2)], home.at(Device(3)));

    // The plan: the two devices' moves undone one by one, latest first.
    const auto plan = Moves({"--format", "csv", "rollback", journal, "--dry-run"});
    EXPECT_EQ(plan.exitCode, 0) << plan.err << plan.out;
    const auto planned = CsvOf(plan.out);
    ASSERT_EQ(planned.size(), 7u) << plan.out;
    const std::vector<std::pair<std::string, std::string>> undone = {
        {Device(3), "undoes the move from " + Device(9) + " to " + Device(3)},
        {Device(2), "undoes the move from " + Device(3) + " to " + Device(2)},
        {Device(9), "undoes the move from " + Device(2) + " to " + Device(9)}};
    for (std::size_t k = 0; k < undone.size(); ++k) {
        EXPECT_EQ(planned[1 + 2 * k][0], undone[k].first);
        EXPECT_NE(planned[1 + 2 * k][9].find(undone[k].second), std::string::npos) << planned[1 + 2 * k][9];
    }

    const auto rolledBack = Moves({"--format", "csv", "rollback", journal, "--journal", journal});
    EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err << rolledBack.out;
    ExpectNoDeviceMetAnother();
    EXPECT_EQ(MacsAt(4), home);
    // Its records went to the journal too: once more finds every device home.
    const auto again = Moves({"--format", "csv", "rollback", journal});
    EXPECT_EQ(again.exitCode, 0) << again.err << again.out;
    EXPECT_TRUE(fleet->Matching("move-error ").empty());
}

TEST_F(MoveEndToEnd, ApplyKilledDuringAShiftIsRolledBackWithEveryDeviceHome) {
    // Each device answers a quarter of a second late, so the shift's moves,
    // which follow each other as fast as the devices answer, are still going
    // when the kill comes.
    StartFleet(11, {"--reply-delay", "250"});
    const auto home = MacsAt(11);
    std::vector<std::pair<int, int>> shift;
    for (int host = 2; host <= 11; ++host) shift.emplace_back(host, host + 1);
    test::Child apply(network->InTool({"setpriv", "--bounding-set=-net_raw", "--inh-caps=-net_raw", TIRVCTL_PATH,
                                       "apply", "-", "--journal", journal}),
                      true);
    apply.Input(MovesOf(shift));
    // Killed once three devices have moved, the fourth on its way or about to be.
    ASSERT_TRUE(test::WaitUntil([&] { return fleet->Matching("move ").size() >= 3; }, 60'000))
        << testing::PrintToString(fleet->Lines());
    apply.Signal(SIGKILL);
    EXPECT_EQ(apply.Finish().exitCode, -1);
    network->Settle(*fleet);
    const auto moved = fleet->Matching("move ").size();
    EXPECT_LT(moved, shift.size()) << "the shift was cut short";

    const auto rolledBack = Moves({"--format", "csv", "rollback", journal, "--journal", journal});
    EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err << rolledBack.out;
    ExpectNoDeviceMetAnother();
    EXPECT_EQ(MacsAt(11), home);
}

}  // namespace
}  // namespace tirv::cli
