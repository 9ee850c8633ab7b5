// Rollback's plan: each device followed along its own chain of records
// (through MAC changes, moves, rollbacks of its own that were stopped), two
// devices that share a MAC refused both, and the scope of --since, a job and
// --host; then the devices looked for on fake devices of loopback addresses
// of this test's own.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "fleet/Fields.h"
#include "fleet/Rollback.h"
#include "support/Loopback.h"

namespace tirv::fleet {
namespace {

DeviceSettings Device(const std::string& ip, const std::string& mac, const std::string& port = "6024") {
    return DeviceSettings{port, "6025", "10.0.0.254", ip, "10.0.0.250", "255.255.255.0", mac};
}

const std::string kT1 = "2025-03-14T09:00:00+00:00", kT2 = "2025-03-14T10:00:00+00:00",
                  kT3 = "2025-03-14T11:00:00+00:00";

JournalEntry Record(const std::string& time, const std::string& host, const DeviceSettings& before,
                    const DeviceSettings& after, Status status) {
    return JournalEntry{time, "job-" + time, host, before, after, status, ""};
}

// A write as a job records it: the pending record, then its outcome at the
// address the device answered at.
std::vector<JournalEntry> Write(const std::string& time, const std::string& host, const DeviceSettings& before,
                                const DeviceSettings& after, Status outcome = Status::Ok) {
    const std::string answered = outcome == Status::Ok ? after.IPAddress : host;
    return {Record(time, host, before, after, Status::Pending), Record(time, answered, before, after, outcome)};
}

std::vector<JournalEntry> Joined(const std::vector<std::vector<JournalEntry>>& parts) {
    std::vector<JournalEntry> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const DeviceSettings kA = Device("10.0.0.7", "00-AC-6E-24-18-08");
const DeviceSettings kB = Device("10.0.0.8", "00-AC-6E-24-18-09");

DeviceSettings With(DeviceSettings s, std::string DeviceSettings::*field, std::string value) {
    s.*field = std::move(value);
    return s;
}

struct Expected {
    std::vector<std::string> hosts;
    Place last;
    std::vector<std::string> look;  // LookOrder's addresses
    DeviceSettings restore;
    std::string sharedWith;
};

struct ChainCase {
    const char* name;
    std::vector<JournalEntry> entries;
    RollbackScope scope;
    std::vector<Expected> chains;
};

std::vector<ChainCase> ChainCases() {
    const auto aMoved = With(kA, &DeviceSettings::IPAddress, "10.0.0.70");
    const auto aMac = With(kA, &DeviceSettings::MAC, "AA-BB-CC-DD-EE-01");
    const auto aMacMoved = With(aMac, &DeviceSettings::IPAddress, "10.0.0.70");
    const auto bMoved = With(kB, &DeviceSettings::IPAddress, "10.0.0.80");
    const auto bPorted = With(kB, &DeviceSettings::TelemetryPort, "7000");
    // Two devices with one MAC: B is written A's, then both move to .50 in turn.
    const auto bAsA = With(kB, &DeviceSettings::MAC, kA.MAC);
    const auto bAsAMoved = With(bAsA, &DeviceSettings::IPAddress, "10.0.0.50");
    const auto aAt50 = With(kA, &DeviceSettings::IPAddress, "10.0.0.50");
    const auto shared = Joined({Write(kT1, "10.0.0.8", kB, bAsA), Write(kT2, "10.0.0.8", bAsA, bAsAMoved),
                                Write(kT3, "10.0.0.7", kA, aAt50)});
    return {
        {"a MAC change", Write(kT1, "10.0.0.7", kA, aMac), {},
         {{{"10.0.0.7"}, {"10.0.0.7", aMac.MAC}, {"10.0.0.7"}, kA, ""}}},
        {"a move", Write(kT1, "10.0.0.7", kA, aMoved), {},
         {{{"10.0.0.7", "10.0.0.70"}, {"10.0.0.70", kA.MAC}, {"10.0.0.70", "10.0.0.7"}, kA, ""}}},
        {"a MAC change with a move", Write(kT1, "10.0.0.7", kA, aMacMoved), {},
         {{{"10.0.0.7", "10.0.0.70"}, {"10.0.0.70", aMac.MAC}, {"10.0.0.70", "10.0.0.7"}, kA, ""}}},
        {"a move reverted", Write(kT1, "10.0.0.7", kA, aMoved, Status::Reverted), {},
         {{{"10.0.0.7"}, {"10.0.0.7", kA.MAC}, {"10.0.0.7", "10.0.0.70"}, kA, ""}}},
        {"a move, then a second one from where it went",
         Joined({Write(kT1, "10.0.0.7", kA, aMoved),
                 Write(kT2, "10.0.0.70", aMoved, With(kA, &DeviceSettings::IPAddress, "10.0.0.71"))}),
         {},
         {{{"10.0.0.7", "10.0.0.70", "10.0.0.71"}, {"10.0.0.71", kA.MAC}, {"10.0.0.71", "10.0.0.70", "10.0.0.7"}, kA,
           ""}}},
        {"two devices sharing a MAC", shared, {},
         {{{"10.0.0.7", "10.0.0.50"}, {"10.0.0.50", kA.MAC}, {"10.0.0.50", "10.0.0.7"}, kA, "10.0.0.8"},
          {{"10.0.0.8", "10.0.0.50"}, {"10.0.0.50", kA.MAC}, {"10.0.0.50", "10.0.0.8"}, kB, "10.0.0.7"}}},
        {"two devices sharing a MAC, one put back with --host", shared, {std::nullopt, std::nullopt, "10.0.0.7"},
         {{{"10.0.0.7", "10.0.0.50"}, {"10.0.0.50", kA.MAC}, {"10.0.0.50", "10.0.0.7"}, kA, ""}}},
        {"two devices sharing a MAC, --host at the address they share", shared,
         {std::nullopt, std::nullopt, "10.0.0.50"},
         {{{"10.0.0.7", "10.0.0.50"}, {"10.0.0.50", kA.MAC}, {"10.0.0.50", "10.0.0.7"}, kA, "10.0.0.8"},
          {{"10.0.0.8", "10.0.0.50"}, {"10.0.0.50", kA.MAC}, {"10.0.0.50", "10.0.0.8"}, kB, "10.0.0.7"}}},
        {"two moved devices with one MAC stay apart",
         Joined({Write(kT1, "10.0.0.7", kA, aMoved),
                 Write(kT1, "10.0.0.8", bAsA, With(bAsA, &DeviceSettings::IPAddress, "10.0.0.80"))}),
         {},
         {{{"10.0.0.7", "10.0.0.70"}, {"10.0.0.70", kA.MAC}, {"10.0.0.70", "10.0.0.7"}, kA, ""},
          {{"10.0.0.8", "10.0.0.80"}, {"10.0.0.80", kA.MAC}, {"10.0.0.80", "10.0.0.8"}, bAsA, ""}}},
        {"a rollback stopped after its first pending record, run again",
         Joined({Write(kT1, "10.0.0.7", kA, aMacMoved), Write(kT1, "10.0.0.8", kB, bMoved),
                 // The rollback wrote A back and was killed; B it never reached.
                 {Record(kT2, "10.0.0.70", aMacMoved, kA, Status::Pending)}}),
         {},
         {{{"10.0.0.7", "10.0.0.70"}, {"10.0.0.7", kA.MAC}, {"10.0.0.7", "10.0.0.70"}, kA, ""},
          {{"10.0.0.8", "10.0.0.80"}, {"10.0.0.80", kB.MAC}, {"10.0.0.80", "10.0.0.8"}, kB, ""}}},
        {"an apply killed before its write went out, a rollback that found the device where it was",
         {Record(kT1, "10.0.0.8", kB, bMoved, Status::Pending),
          Record(kT2, "10.0.0.8", kB, kB, Status::Unchanged)},
         {},
         {{{"10.0.0.8"}, {"10.0.0.8", kB.MAC}, {"10.0.0.8", "10.0.0.80"}, kB, ""}}},
        {"--host: the chains that passed through it",
         Joined({Write(kT1, "10.0.0.7", kA, aMoved), Write(kT1, "10.0.0.8", kB, bMoved)}),
         {std::nullopt, std::nullopt, "10.0.0.70"},
         {{{"10.0.0.7", "10.0.0.70"}, {"10.0.0.70", kA.MAC}, {"10.0.0.70", "10.0.0.7"}, kA, ""}}},
        {"the most recent job first; unchanged and refused devices were never written",
         Joined({Write(kT1, "10.0.0.7", kA, aMoved), {Record(kT1, "10.0.0.9", Device("10.0.0.9", "m3"),
                                                             Device("10.0.0.9", "m3"), Status::Unchanged)},
                 {Record(kT1, "10.0.0.8", kB, bPorted, Status::Refused)}, Write(kT2, "10.0.0.8", kB, bPorted)}),
         {},
         {{{"10.0.0.8"}, {"10.0.0.8", kB.MAC}, {"10.0.0.8"}, kB, ""},
          {{"10.0.0.7", "10.0.0.70"}, {"10.0.0.70", kA.MAC}, {"10.0.0.70", "10.0.0.7"}, kA, ""}}},
        {"--since: the earliest settings from then on",
         Joined({Write(kT1, "10.0.0.7", kA, aMoved),
                 Write(kT2, "10.0.0.70", aMoved, With(kA, &DeviceSettings::IPAddress, "10.0.0.71"))}),
         {ParseJournalTime(kT2), std::nullopt, std::nullopt},
         {{{"10.0.0.7", "10.0.0.70", "10.0.0.71"}, {"10.0.0.71", kA.MAC}, {"10.0.0.71", "10.0.0.70", "10.0.0.7"},
           aMoved, ""}}},
        {"a job: its writes only", Joined({Write(kT1, "10.0.0.7", kA, aMoved), Write(kT2, "10.0.0.8", kB, bPorted)}),
         {std::nullopt, "job-" + kT1, std::nullopt},
         {{{"10.0.0.7", "10.0.0.70"}, {"10.0.0.70", kA.MAC}, {"10.0.0.70", "10.0.0.7"}, kA, ""}}},
        {"nothing after --since", Write(kT1, "10.0.0.7", kA, aMoved), {ParseJournalTime(kT2), std::nullopt, std::nullopt},
         {}},
    };
}

TEST(PlanRollback, FollowsEachDeviceAlongItsOwnChain) {
    for (const ChainCase& c : ChainCases()) {
        SCOPED_TRACE(c.name);
        const auto chains = PlanRollback(c.entries, c.scope);
        ASSERT_EQ(chains.size(), c.chains.size());
        for (std::size_t i = 0; i < chains.size(); ++i) {
            const Expected& e = c.chains[i];
            EXPECT_EQ(chains[i].hosts, e.hosts) << i;
            EXPECT_EQ(chains[i].last.address, e.last.address) << i;
            EXPECT_EQ(chains[i].last.mac, e.last.mac) << i;
            std::vector<std::string> look;
            for (const LookPlace& place : LookOrder(chains[i])) look.push_back(place.address);
            EXPECT_EQ(look, e.look) << i;
            EXPECT_EQ(chains[i].restore, e.restore) << i;
            EXPECT_EQ(chains[i].sharedWith, e.sharedWith) << i;
        }
    }
}

TEST(PlanRollback, AcceptsAtEachAddressTheMacsTheChainHadThere) {
    // The MAC changed and the move may not have been taken yet: at the old
    // address either MAC is the device's.
    const auto after = With(With(kA, &DeviceSettings::MAC, "AA-BB-CC-DD-EE-01"), &DeviceSettings::IPAddress, "10.0.0.70");
    const auto chains = PlanRollback(Write(kT1, "10.0.0.7", kA, after, Status::Mismatch));
    ASSERT_EQ(chains.size(), 1u);
    const auto look = LookOrder(chains[0]);
    ASSERT_EQ(look.size(), 2u);
    EXPECT_EQ(look[0].address, "10.0.0.70");
    EXPECT_EQ(look[0].macs, std::vector<std::string>{after.MAC});
    EXPECT_EQ(look[1].address, "10.0.0.7");
    EXPECT_EQ(look[1].macs, (std::vector<std::string>{after.MAC, kA.MAC}));
    EXPECT_EQ(chains[0].held, after);
}

// The devices at loopback addresses of this test's own; the journal's
// addresses are theirs.
class LocateTest : public testing::Test {
protected:
    std::uint16_t port = test::FreeLoopbackPort();

    static std::string At(int k) { return test::Dotted(test::OwnLoopback(k)); }

    FleetOptions Options() const {
        FleetOptions options;
        options.bindAddress = test::OwnLoopback(1);
        options.replyPort = port;
        options.devicePort = port;
        options.timeout = std::chrono::milliseconds(100);
        options.retries = 0;
        options.rate = 0;
        return options;
    }

    // A device at loopback address k that answers every read with settings.
    std::unique_ptr<test::FakeDevice> Answering(int k, const DeviceSettings& settings) {
        const std::string reply = BuildWriteCommand(settings);
        EXPECT_EQ(DecodeCompleteReply(reply), settings);
        auto device = std::make_unique<test::FakeDevice>(test::OwnLoopback(k), port, port,
                                                         [reply](const std::string& datagram, int) {
                                                             return datagram == "GO" ? std::vector<std::string>{reply}
                                                                                     : std::vector<std::string>{};
                                                         });
        EXPECT_TRUE(device->Bound());
        return device;
    }

    std::vector<LocatedChain> Locate(const std::vector<Chain>& chains) {
        Fleet fleet(Options());
        return LocateChains(fleet, chains);
    }
};

TEST_F(LocateTest, ReadsTheLastPlaceThenEarlierOnesAndTakesOnlyTheMacExpectedThere) {
    const DeviceSettings a = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings aWritten = With(With(a, &DeviceSettings::MAC, "AA-BB-CC-DD-EE-01"), &DeviceSettings::IPAddress, At(3));
    const DeviceSettings b = Device(At(4), "00-AC-6E-24-18-09");
    const DeviceSettings bWritten = With(b, &DeviceSettings::IPAddress, At(5));
    const DeviceSettings c = Device(At(6), "00-AC-6E-24-18-0A");
    const DeviceSettings cWritten = With(c, &DeviceSettings::TelemetryPort, "7000");
    // A took the new MAC and moved; B's write never arrived, and another
    // device holds its new address; C is back already.
    const auto devices = {Answering(3, aWritten), Answering(4, With(b, &DeviceSettings::TelemetryPort, "7100")), Answering(5, Device(At(5), "00-AC-6E-24-18-77")),
                          Answering(6, c)};
    const auto chains = PlanRollback(Joined({Write(kT1, At(2), a, aWritten), Write(kT1, At(4), b, bWritten, Status::Lost),
                                             Write(kT1, At(6), c, cWritten), Write(kT1, At(7), Device(At(7), "gone"),
                                                                                   Device(At(8), "gone"))}));
    ASSERT_EQ(chains.size(), 4u);
    const auto located = Locate(chains);
    ASSERT_EQ(located.size(), 4u);
    EXPECT_EQ(located[0].state, LocatedChain::State::Found);
    EXPECT_EQ(located[0].at->host, At(3));
    EXPECT_EQ(located[0].now, aWritten);
    EXPECT_EQ(located[1].state, LocatedChain::State::Found);
    EXPECT_EQ(located[1].at->host, At(4));
    EXPECT_EQ(located[1].lookedAt, (std::vector<std::string>{At(5), At(4)}));
    EXPECT_EQ(located[2].state, LocatedChain::State::AlreadyBack);
    EXPECT_EQ(located[3].state, LocatedChain::State::NotFound);
    EXPECT_EQ(located[3].detail, "not found where the journal has seen it: no reply at " + At(8) + ", no reply at " + At(7));

    const RollbackRows rows = WriteRows(located);
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.chainOf, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(rows.rows[0].host, At(3));
    EXPECT_EQ(Merge(aWritten, rows.rows[0].change), a) << "all seven settings back";
    ASSERT_EQ(rows.unwritten.size(), 1u);
    EXPECT_EQ(rows.unwritten[0].status, Status::NoReply);
    EXPECT_EQ(rows.unwritten[0].host, At(8));
    EXPECT_EQ(PlanText(located[1]), "journal hosts " + At(4) + "; looks at " + At(5) + ", then " + At(4) +
                                        "; found at " + At(4));
}

TEST_F(LocateTest, TwoDevicesThatShareAMacAreBothRefusedAndNeitherIsRead) {
    const DeviceSettings a = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings b = Device(At(3), a.MAC);
    const auto devices = {Answering(2, a), Answering(3, b), Answering(4, With(a, &DeviceSettings::IPAddress, At(4)))};
    // Both moved to .4, one after the other (the first moved on unrecorded).
    const auto chains = PlanRollback(Joined({Write(kT1, At(2), a, With(a, &DeviceSettings::IPAddress, At(4))),
                                             Write(kT2, At(3), b, With(b, &DeviceSettings::IPAddress, At(4)))}));
    const auto located = Locate(chains);
    ASSERT_EQ(located.size(), 2u);
    for (const auto& chain : located) {
        EXPECT_EQ(chain.state, LocatedChain::State::Refused);
        EXPECT_TRUE(chain.lookedAt.empty());
    }
    EXPECT_EQ(located[0].detail, "two devices share MAC " + a.MAC + " at " + At(4) + ", this one and the one first at " +
                                     At(2) + ": put back one at a time with --host");
    const RollbackRows rows = WriteRows(located);
    EXPECT_TRUE(rows.rows.empty()) << "nothing is written";
    ASSERT_EQ(rows.unwritten.size(), 2u);
    EXPECT_EQ(rows.unwritten[0].status, Status::Refused);
}

TEST_F(LocateTest, TwoChainsThatFindOneDeviceAreBothRefused) {
    // Two clones, each moved once; one stands where the other's earlier place was.
    const DeviceSettings a = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings b = Device(At(3), a.MAC);
    const auto devices = {Answering(3, b)};
    const auto chains = PlanRollback(Joined({Write(kT1, At(3), b, With(b, &DeviceSettings::IPAddress, At(5))),
                                             Write(kT2, At(2), a, With(a, &DeviceSettings::IPAddress, At(3)))}));
    ASSERT_EQ(chains.size(), 2u);
    const auto located = Locate(chains);
    for (const auto& chain : located) {
        EXPECT_EQ(chain.state, LocatedChain::State::Refused) << chain.detail;
        EXPECT_NE(chain.detail.find("two devices share MAC " + a.MAC + " at " + At(3)), std::string::npos) << chain.detail;
    }
    EXPECT_TRUE(WriteRows(located).rows.empty());
}

std::string Addr(int host) { return "10.0.0." + std::to_string(host); }

// Each chain taken as found where the journal last left it, holding what it left there.
std::vector<LocatedChain> FoundWhereLeft(const std::vector<Chain>& chains) {
    std::vector<LocatedChain> located;
    for (const Chain& chain : chains) {
        LocatedChain found;
        found.chain = chain;
        found.state = LocatedChain::State::Found;
        found.at = Target{chain.last.address, *CheckAddress(chain.last.address).value};
        found.now = chain.held;
        located.push_back(std::move(found));
    }
    return located;
}

struct UndoCase {
    std::string name;
    std::vector<std::vector<std::pair<int, int>>> jobs;  // each job's moves of the devices at .2 and .3, from > to
    std::vector<std::string> steps;                       // "found at > sent to: what it undoes", in the rows' order
};

class UndoInJournalOrderCases : public testing::TestWithParam<UndoCase> {};

// Where the way straight back is blocked by another device of the journal,
// the moves are undone one by one, latest first, the last of each device
// putting back all seven settings it began with.
TEST_P(UndoInJournalOrderCases, UndoesTheMovesLatestFirst) {
    const std::map<int, DeviceSettings> home = {{2, Device(Addr(2), "00-AC-6E-24-18-02")}, {3, Device(Addr(3), "00-AC-6E-24-18-03")}};
    std::map<int, DeviceSettings> now = home;  // by the address each device answers at
    std::vector<JournalEntry> entries;
    const std::string times[] = {kT1, kT2, kT3};
    for (std::size_t j = 0; j < GetParam().jobs.size(); ++j) {
        for (const auto& [from, to] : GetParam().jobs[j]) {
            const DeviceSettings before = now.at(from);
            const DeviceSettings after = With(With(before, &DeviceSettings::IPAddress, Addr(to)), &DeviceSettings::TelemetryPort,
                                              std::to_string(7000 + to));
            for (auto& entry : Write(times[j], Addr(from), before, after)) entries.push_back(std::move(entry));
            now.erase(from);
            now[to] = after;
        }
    }
    const auto located = FoundWhereLeft(PlanRollback(entries));
    const UndoSteps undo = UndoInJournalOrder(WriteRows(located), located, entries);
    std::vector<std::string> steps;
    for (std::size_t k = 0; k < undo.rows.rows.size(); ++k) {
        const ApplyRow& row = undo.rows.rows[k];
        ASSERT_TRUE(row.target) << row.error;
        const DeviceSettings sent = Merge(DeviceSettings{}, row.change);  // all seven are given
        steps.push_back(row.target->host + " > " + sent.IPAddress + " port " + sent.TelemetryPort + ": " + undo.undoes[k]);
        // The rows of one device carry its chain's number.
        EXPECT_EQ(located[undo.rows.chainOf[k]].chain.restore.MAC, sent.MAC);
    }
    EXPECT_EQ(steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoInJournalOrderCases,
    testing::Values(
        UndoCase{"ThreeAppliesPassingAnAddressRound",
                 {{{2, 9}}, {{3, 2}}, {{9, 3}}},
                 {Addr(3) + " > " + Addr(9) + " port 7009: undoes the move from " + Addr(9) + " to " + Addr(3) + " of job job-" + kT3,
                  Addr(2) + " > " + Addr(3) + " port 6024: undoes the move from " + Addr(3) + " to " + Addr(2) + " of job job-" + kT2,
                  Addr(9) + " > " + Addr(2) + " port 6024: undoes the move from " + Addr(2) + " to " + Addr(9) + " of job job-" + kT1}},
        UndoCase{"ASwapThroughAFreeAddress",
                 {{{2, 253}, {3, 2}, {253, 3}}},
                 {Addr(3) + " > " + Addr(253) + " port 7253: undoes the move from " + Addr(253) + " to " + Addr(3) + " of job job-" + kT1,
                  Addr(2) + " > " + Addr(3) + " port 6024: undoes the move from " + Addr(3) + " to " + Addr(2) + " of job job-" + kT1,
                  Addr(253) + " > " + Addr(2) + " port 6024: undoes the move from " + Addr(2) + " to " + Addr(253) + " of job job-" + kT1}},
        // Nothing blocks the way straight back: one row, all seven settings.
        UndoCase{"StraightBack", {{{2, 9}}, {{9, 8}}}, {Addr(8) + " > " + Addr(2) + " port 6024: "}}),
    [](const testing::TestParamInfo<UndoCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tirv::fleet
