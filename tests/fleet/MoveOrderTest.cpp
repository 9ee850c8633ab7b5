// The order of a write job's moves: each device moves only into an address
// that is free by then, a ring goes through a free address, rows of one device
// go in turn, and a device that does not leave keeps those behind it back.

#include <gtest/gtest.h>

#include "fleet/MoveOrder.h"

namespace tirv::fleet {
namespace {

std::uint32_t At(int host) { return 0x0A00'0000u | static_cast<std::uint32_t>(host); }

// A row of device `device` moving from 10.0.0.<from> to 10.0.0.<to> (0: it stays).
MoveRow Move(std::size_t device, int from, int to) {
    return MoveRow{FormatAddress(At(from)), device, At(from), to == 0 ? std::nullopt : std::optional(At(to))};
}

std::string Short(std::uint32_t address) { return std::to_string(address & 0xFF); }

// Every step proved as soon as it starts: each round's steps as "from>to"
// ("from>free" for a ring's first leg, which takes 10.0.0.100 and on), then
// the rows that never start with their detail.
// noFree: no free address is found ("from>none"), and a line's breaker waits in it instead.
std::vector<std::string> Rounds(const std::vector<MoveRow>& rows, const std::set<std::size_t>& failing = {},
                                std::size_t longestLine = MoveOrder::kLongestLine, bool noFree = false) {
    MoveOrder order(rows, longestLine);
    std::vector<std::string> rounds;
    int free = 100;
    for (;;) {
        const auto ready = order.TakeReady();
        for (const auto& blocked : order.TakeBlocked()) {
            rounds.push_back("row " + std::to_string(blocked.row) + " " + std::string(StatusName(blocked.status)) + ": " +
                             blocked.detail);
        }
        if (ready.empty()) break;
        std::string round;
        for (const auto& step : ready) {
            const std::string from = Short(*order.From(step.row));
            if (!round.empty()) round += " ";
            if (step.toFree && noFree) {
                round += from + ">none";
            } else if (step.toFree) {
                order.TakeFree(step.row, At(free++));
                round += from + ">free";
            } else {
                round += from + ">" + (rows[step.row].to ? Short(*rows[step.row].to) : from);
            }
        }
        rounds.push_back(round);
        for (const auto& step : ready) {
            if (step.toFree && noFree) {
                if (!order.WaitInstead(step.row)) order.Failed(step, rows[step.row].host + " ended refused");
            } else if (failing.count(step.row) > 0) {
                order.Failed(step, rows[step.row].host + " ended mismatch");
            } else {
                order.Proven(step);
            }
        }
    }
    return rounds;
}

struct OrderCase {
    std::string name;
    std::vector<MoveRow> rows;
    std::vector<std::string> rounds;
    std::set<std::size_t> failing = {};
    std::size_t longestLine = MoveOrder::kLongestLine;
    bool noFree = false;
};

class MoveOrderCases : public testing::TestWithParam<OrderCase> {};

TEST_P(MoveOrderCases, MovesEachDeviceOnlyIntoAFreeAddress) {
    EXPECT_EQ(Rounds(GetParam().rows, GetParam().failing, GetParam().longestLine, GetParam().noFree),
              GetParam().rounds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveOrderCases,
    testing::Values(
        OrderCase{"ShiftByOne", {Move(0, 3, 4), Move(1, 4, 5), Move(2, 5, 6), Move(3, 6, 7)}, {"6>7", "5>6", "4>5", "3>4"}},
        // Behind two rows in line, the third goes round through a free address.
        OrderCase{"ALongShiftIsCutShort",
                  {Move(0, 1, 2), Move(1, 2, 3), Move(2, 3, 4), Move(3, 4, 5), Move(4, 5, 6), Move(5, 6, 7), Move(6, 7, 8)},
                  {"1>free 4>free 7>8", "3>4 6>7", "2>3 5>6", "100>2 101>5"},
                  {},
                  2},
        // Without a free address it waits in line after all; a ring cannot, and is refused.
        OrderCase{"ALongShiftWithoutAFreeAddress",
                  {Move(0, 1, 2), Move(1, 2, 3), Move(2, 3, 4), Move(3, 4, 5)},
                  {"1>none 4>5", "3>4", "2>3", "1>2"},
                  {},
                  2,
                  true},
        OrderCase{"ASwapWithoutAFreeAddress",
                  {Move(0, 1, 2), Move(1, 2, 1)},
                  {"1>none", "row 1 skipped: not started: the device at 10.0.0.1 (10.0.0.1) did not leave: 10.0.0.1 ended refused"},
                  {},
                  MoveOrder::kLongestLine,
                  true},
        OrderCase{"Swap", {Move(0, 1, 2), Move(1, 2, 1)}, {"1>free", "2>1", "100>2"}},
        OrderCase{"RotationOfThree", {Move(0, 1, 2), Move(1, 2, 3), Move(2, 3, 1)}, {"1>free", "3>1", "2>3", "100>2"}},
        // The ring is broken at its first row; the rows beside it go at once.
        OrderCase{"ARingBesideAMove", {Move(0, 7, 8), Move(1, 3, 2), Move(2, 2, 3)}, {"7>8 3>free", "2>3", "100>2"}},
        OrderCase{"ChainIntoAFreeAddress", {Move(0, 1, 2), Move(1, 2, 9), Move(2, 5, 6)}, {"2>9 5>6", "1>2"}},
        OrderCase{"NoMoves", {Move(0, 1, 0), Move(1, 2, 0)}, {"1>1 2>2"}},
        OrderCase{"TwoSwapsAtOnce", {Move(0, 1, 2), Move(1, 2, 1), Move(2, 5, 6), Move(3, 6, 5)},
                  {"1>free 5>free", "2>1 6>5", "100>2 101>6"}},
        // Rollback's steps back through a journal (A .1 > .9, B .2 > .1, A .9 > .2):
        // the rows of one device in turn, each into the address the one before freed.
        OrderCase{"UndoneInReverseOrderOfTheJournal", {Move(0, 2, 9), Move(1, 1, 2), Move(0, 9, 1)}, {"2>9", "1>2", "9>1"}},
        OrderCase{"OntoADeviceThatStays", {Move(0, 1, 2), Move(1, 2, 0)},
                  {"row 0 refused: address conflict: 10.0.0.2 stays at 10.0.0.2 in this run too", "2>2"}},
        OrderCase{"OntoADeviceWrittenFirstThatStays", {Move(0, 2, 0), Move(1, 1, 2)},
                  {"2>2", "row 1 refused: address conflict: 10.0.0.2 stays at 10.0.0.2 in this run too"}},
        OrderCase{"TwoOntoOneAddress", {Move(0, 1, 9), Move(1, 2, 9)},
                  {"1>9", "row 1 refused: address conflict: 10.0.0.1 moves to 10.0.0.9 in this run too"}},
        // A device that did not leave keeps every row behind it from starting, named by the first cause.
        OrderCase{"AHeadThatFails",
                  {Move(0, 3, 4), Move(1, 4, 5), Move(2, 5, 6)},
                  {"5>6", "row 1 skipped: not started: the device at 10.0.0.5 (10.0.0.5) did not leave: 10.0.0.5 ended mismatch",
                   "row 0 skipped: not started: the device at 10.0.0.4 (10.0.0.4) did not leave: 10.0.0.5 ended mismatch"},
                  {2}},
        OrderCase{"AStepBeforeThatFails", {Move(0, 2, 9), Move(0, 9, 1)},
                  {"2>9", "row 1 skipped: not started: the step before of this device failed: 10.0.0.2 ended mismatch"},
                  {0}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(MoveOrderNotes, SayTheRoundOfEachMoveAndTheFreeAddress) {
    EXPECT_EQ(MoveOrderNotes({Move(0, 1, 2), Move(1, 2, 1), Move(2, 7, 0)}),
              (std::vector<std::string>{
                  "round 1 to a free address, round 3 on to 10.0.0.2 after the device at 10.0.0.2 has left",
                  "round 2 after the device at 10.0.0.1 has left", ""}));
    EXPECT_EQ(MoveOrderNotes({Move(0, 2, 9), Move(1, 1, 2), Move(0, 9, 1)}),
              (std::vector<std::string>{"round 1", "round 2 after the device at 10.0.0.2 has left",
                                        "round 3 after the device at 10.0.0.1 has left"}));
    // Moves that wait for nothing need no order.
    EXPECT_EQ(MoveOrderNotes({Move(0, 1, 8), Move(1, 2, 9)}), (std::vector<std::string>{"", ""}));
}

// "from>to" of each step, ">free" for a first leg to a free address.
std::vector<std::string> Steps(MoveOrder& order, const std::vector<MoveRow>& rows) {
    std::vector<std::string> steps;
    for (const auto& step : order.TakeReady()) {
        steps.push_back(Short(*order.From(step.row)) + ">" +
                        (step.toFree ? "free" : rows[step.row].to ? Short(*rows[step.row].to) : "stays"));
    }
    return steps;
}

// A device that answers at its new address right after its write has left
// the old one: the row waiting for that address starts then, before the
// read-back, and a read-back that fails afterwards no longer holds it back.
TEST(MoveOrderLeft, TheRowWaitingForTheAddressStartsBeforeTheReadBack) {
    const std::vector<MoveRow> rows{Move(0, 3, 4), Move(1, 4, 5), Move(2, 5, 6)};
    MoveOrder order(rows);
    EXPECT_EQ(Steps(order, rows), (std::vector<std::string>{"5>6"}));
    // Those waiting, nearest the front of the line first: they may be read meanwhile.
    EXPECT_EQ(order.TakeWaiting(), (std::vector<std::size_t>{1, 0}));
    EXPECT_TRUE(order.TakeWaiting().empty()) << "each is handed out once";
    order.Left(MoveOrder::Step{2, false});
    EXPECT_EQ(Steps(order, rows), (std::vector<std::string>{"4>5"}));
    order.Failed(MoveOrder::Step{2, false}, "10.0.0.5 ended no-reply-after-write");
    order.Left(MoveOrder::Step{1, false});
    EXPECT_EQ(Steps(order, rows), (std::vector<std::string>{"3>4"}));
    EXPECT_TRUE(order.TakeBlocked().empty());
    // Its new address stays taken: nobody is let into where it may be.
    const std::vector<MoveRow> onto{Move(0, 1, 2), Move(1, 2, 3), Move(2, 7, 3)};
    MoveOrder second(onto);
    EXPECT_EQ(Steps(second, onto), (std::vector<std::string>{"2>3"}));
    second.Left(MoveOrder::Step{1, false});
    EXPECT_EQ(Steps(second, onto), (std::vector<std::string>{"1>2"}));
    second.Failed(MoveOrder::Step{1, false}, "10.0.0.2 ended no-reply-after-write");
    EXPECT_TRUE(Steps(second, onto).empty());
    const auto blocked = second.TakeBlocked();
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].row, 2u);
    EXPECT_EQ(blocked[0].detail,
              "not started: the device at 10.0.0.3 (10.0.0.2) did not leave: 10.0.0.2 ended no-reply-after-write");
}

// Lines may be as long as they are until a move is proved by its read-back
// alone; then the rows too far back go round through a free address.
TEST(MoveOrderLines, AreCutOnlyWhenAskedAndThenAtOnce) {
    std::vector<MoveRow> rows;
    for (int k = 1; k <= 7; ++k) rows.push_back(Move(static_cast<std::size_t>(k - 1), k, k + 1));
    MoveOrder order(rows);
    EXPECT_EQ(Steps(order, rows), (std::vector<std::string>{"7>8"}));
    EXPECT_TRUE(Steps(order, rows).empty());
    order.CutLongLines(2);
    EXPECT_EQ(Steps(order, rows), (std::vector<std::string>{"1>free", "4>free"}));
    order.CutLongLines(4);  // never longer again
    EXPECT_TRUE(Steps(order, rows).empty());
    EXPECT_FALSE(order.Waiting(0));
    EXPECT_TRUE(order.Waiting(1));
}

TEST(FreeCandidates, TakeTheSubnetFromTheTopLeavingOutTheDevicesOwnAddresses) {
    const DeviceSettings device{"6024", "6025", "10.0.0.254", "10.0.0.7", "10.0.0.250", "255.255.255.0",
                                "00-AC-6E-24-18-08"};
    EXPECT_EQ(FreeCandidates(device, {At(253)}, 3), (std::vector<std::uint32_t>{At(252), At(251), At(249)}));
    DeviceSettings small = device;
    small.NetMask = "255.255.255.252";
    small.IPAddress = "10.0.0.5";
    EXPECT_EQ(FreeCandidates(small, {}, 16), (std::vector<std::uint32_t>{At(6)}));
}

}  // namespace
}  // namespace tirv::fleet
