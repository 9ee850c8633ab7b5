// Rollback's plan: each device followed along its own chain of records
// (through MAC changes, moves, rollbacks of its own that were stopped), two
// devices that share a MAC refused both, and the scope of --since, a job and
// --host; then the devices looked for on fake devices of loopback addresses
// of this test's own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>

#include "fleet/Fields.h"
#include "fleet/Rollback.h"
#include "support/Loopback.h"

namespace tirv::fleet {
namespace {

// Only address, MAC and telemetry port vary between test devices; the other four settings are
// fixed. Expected texts further down quote these defaults, such as "the journal left 7100 or 6024"
// and "h323_port 7201, the journal left 6025", so changing one here means changing them there.
DeviceSettings Device(const std::string& ip, const std::string& mac, const std::string& port = "6024") {
    return DeviceSettings{port, "6025", "10.0.0.254", ip, "10.0.0.250", "255.255.255.0", mac};
}

// Ascending, one hour apart. Record builds the job's name from the time, so records that share a
// time also belong to one job, and a later time means a more recent job.
const std::string kT1 = "2025-03-14T09:00:00+00:00", kT2 = "2025-03-14T10:00:00+00:00",
                  kT3 = "2025-03-14T11:00:00+00:00";

// The host is the address the record was made at, which need not be the address in either
// settings. The job is "job-" plus the time, which is how a test can name a job in its scope as
// "job-" + kT1.
JournalEntry Record(const std::string& time, const std::string& host, const DeviceSettings& before,
                    const DeviceSettings& after, Status status) {
    return JournalEntry{time, "job-" + time, host, before, after, status, ""};
}

// A write as a job records it: the pending record, then its outcome at the
// address the device answered at.
std::vector<JournalEntry> Write(const std::string& time, const std::string& host, const DeviceSettings& before,
                                const DeviceSettings& after, Status outcome = Status::Ok) {
    // Only an Ok write is taken to have answered at its new address. Moving kA from .7 to .70
    // gives a pending record at .7 and an Ok record at .70; with Status::Reverted both records
    // stay at .7.
    const std::string answered = outcome == Status::Ok ? after.IPAddress : host;
    // Both records carry the same time, so only their order in the vector tells the pending one
    // from its outcome.
    return {Record(time, host, before, after, Status::Pending), Record(time, answered, before, after, outcome)};
}

// Keeps the parts in the order given, which becomes the order of the journal. Nothing is sorted by
// time, so a test must list its writes in the order they are meant to have happened.
std::vector<JournalEntry> Joined(const std::vector<std::vector<JournalEntry>>& parts) {
    std::vector<JournalEntry> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const DeviceSettings kA = Device("10.0.0.7", "00-AC-6E-24-18-08");
const DeviceSettings kB = Device("10.0.0.8", "00-AC-6E-24-18-09");

// Takes the settings by value and returns the changed copy, so the shared constants stay as they
// are and calls can be nested to change several fields: With(With(kA, MAC, ...), IPAddress, ...).
DeviceSettings With(DeviceSettings s, std::string DeviceSettings::*field, std::string value) {
    s.*field = std::move(value);
    return s;
}

// What one planned chain must look like. The addresses the device was recorded at and the
// addresses to look at are kept apart because they can differ: after a move from .7 to .70 that
// was reverted, hosts holds only .7, while look holds .7 and then .70.
struct Expected {
    std::vector<std::string> hosts;
    // Where the device is expected now, with the MAC it should have there. After a pending record
    // this is already the address and MAC that were being written.
    Place last;
    std::vector<std::string> look;  // LookOrder's addresses
    // The settings from before the device's earliest write within the scope, so a narrower scope
    // can give a later state than the one the journal begins with.
    DeviceSettings restore;
    // The first address of the other chain when both end at the same address with the same MAC,
    // and empty otherwise. One MAC with different last addresses is not enough to set it.
    std::string sharedWith;
};

struct ChainCase {
    const char* name;
    std::vector<JournalEntry> entries;
    RollbackScope scope;
    // In the order the plan must return them: the chain with the most recent job first, and chains
    // of the same job in the order of their records.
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
    // Both chains end at .50 with kA's MAC, so an answer from there could come from either device.
    // kA's write is the latest, at kT3, which puts its chain first in the expected results
    // although kB's records come first in the journal.
    const auto shared = Joined({Write(kT1, "10.0.0.8", kB, bAsA), Write(kT2, "10.0.0.8", bAsA, bAsAMoved),
                                Write(kT3, "10.0.0.7", kA, aAt50)});
    // An empty scope takes the whole journal; otherwise its fields are since, job and host, in
    // that order. The time given to --since is included: with kT2, the write at kT2 counts and the
    // restore is aMoved, what the device held just before it. The hosts still begin at .7, so the
    // chain is followed through the earlier records too. A journal with only a write at kT1 gives
    // no chain for that same scope.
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
        {"two devices sharing a MAC, --host of one: the other still counts", shared,
         {std::nullopt, std::nullopt, "10.0.0.7"},
         {{{"10.0.0.7", "10.0.0.50"}, {"10.0.0.50", kA.MAC}, {"10.0.0.50", "10.0.0.7"}, kA, "10.0.0.8"}}},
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
        // In the case of the stopped rollback, the rollback's own pending record extends the chain
        // instead of starting a new one: the last place becomes .7 with kA's MAC, .70 is looked at
        // second, and the restore is still kA, not the state the rollback started from.
        const auto chains = PlanRollback(c.entries, c.scope);
        // Has to stop the test on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(chains.size(), c.chains.size());
        for (std::size_t i = 0; i < chains.size(); ++i) {
            const Expected& e = c.chains[i];
            EXPECT_EQ(chains[i].hosts, e.hosts) << i;
            EXPECT_EQ(chains[i].last.address, e.last.address) << i;
            EXPECT_EQ(chains[i].last.mac, e.last.mac) << i;
            std::vector<std::string> look;
            // Only the addresses are compared here. The MACs accepted at each of them have a test
            // of their own below.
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
    // A mismatch leaves open whether the move was taken. Write puts the outcome record at the old
    // address .7, yet the new address .70 must still be looked at first, unlike after a reverted
    // move, where .7 comes first.
    const auto chains = PlanRollback(Write(kT1, "10.0.0.7", kA, after, Status::Mismatch));
    ASSERT_EQ(chains.size(), 1u);
    const auto look = LookOrder(chains[0]);
    ASSERT_EQ(look.size(), 2u);
    EXPECT_EQ(look[0].address, "10.0.0.70");
    // No record pairs .70 with the old MAC: the move and the new MAC were one write, so a device
    // at .70 that still has the old MAC is not accepted as this one.
    EXPECT_EQ(look[0].macs, std::vector<std::string>{after.MAC});
    EXPECT_EQ(look[1].address, "10.0.0.7");
    // The order counts as well: the MAC that was written comes before the one from before the
    // write.
    EXPECT_EQ(look[1].macs, (std::vector<std::string>{after.MAC, kA.MAC}));
    // held is what the write was to leave, even though the outcome did not confirm it.
    // ChangedSince compares a device's present settings with it.
    EXPECT_EQ(chains[0].held, after);
}

// What a device found holds is compared with what its chain left: a field
// that is neither that nor, after a write that may not have arrived, the
// value before it was changed since, by hand or by another program.
TEST(PlanRollback, NamesWhatWasChangedSinceTheJournal) {
    const auto ported = With(kA, &DeviceSettings::TelemetryPort, "7100");
    const auto moved = With(kA, &DeviceSettings::IPAddress, "10.0.0.70");
    // Each field is judged by itself. After an Ok write only the new value passes, so 7200 is
    // reported against 7100. After a pending one both values pass, and a third is reported against
    // "7100 or 6024". A device with the new telemetry port 7100 and the old H323 port 6025 after a
    // mismatch therefore counts as unchanged. The address is compared like any other field, and
    // the closing words stand once, after the last field named.
    const struct {
        const char* name;
        std::vector<JournalEntry> entries;
        DeviceSettings now;
        std::string changed;
    } cases[] = {
        {"as the journal left it", Write(kT1, "10.0.0.7", kA, ported), ported, ""},
        {"a port changed by hand", Write(kT1, "10.0.0.7", kA, ported), With(ported, &DeviceSettings::TelemetryPort, "7200"),
         "telemetry_port 7200, the journal left 7100: changed since"},
        {"two fields", Write(kT1, "10.0.0.7", kA, ported),
         With(With(ported, &DeviceSettings::TelemetryPort, "7200"), &DeviceSettings::H323Port, "7201"),
         "telemetry_port 7200, the journal left 7100; h323_port 7201, the journal left 6025: changed since"},
        {"a pending write that did not arrive", {Record(kT1, "10.0.0.7", kA, ported, Status::Pending)}, kA, ""},
        {"a pending write, then changed by hand", {Record(kT1, "10.0.0.7", kA, ported, Status::Pending)},
         With(kA, &DeviceSettings::TelemetryPort, "7200"),
         "telemetry_port 7200, the journal left 7100 or 6024: changed since"},
        {"a mismatch: some fields of each", Write(kT1, "10.0.0.7", kA, With(ported, &DeviceSettings::H323Port, "7101"), Status::Mismatch),
         With(kA, &DeviceSettings::TelemetryPort, "7100"), ""},
        {"moved back by hand", Write(kT1, "10.0.0.7", kA, With(moved, &DeviceSettings::TelemetryPort, "7100")), kA,
         "telemetry_port 6024, the journal left 7100; ip_address 10.0.0.7, the journal left 10.0.0.70: changed since"},
    };
    for (const auto& c : cases) {
        const auto chains = PlanRollback(c.entries);
        // Every case is about one device, so more or fewer than one chain means its records were
        // not joined as intended, and chains[0] would be the wrong thing to compare.
        ASSERT_EQ(chains.size(), 1u) << c.name;
        EXPECT_EQ(ChangedSince(chains[0], c.now), c.changed) << c.name;
    }
}

// A device changed since is written back all the same, with the words on
// its row and in a warning; --keep-changed leaves it as it is.
TEST(WriteRows, WritesBackADeviceChangedSinceUnlessKeepChanged) {
    const auto ported = With(kA, &DeviceSettings::TelemetryPort, "7100");
    const auto byHand = With(ported, &DeviceSettings::TelemetryPort, "7200");
    LocatedChain located;
    // at(0) throws if the plan is empty, which fails the test instead of reading past the end.
    located.chain = PlanRollback(Write(kT1, "10.0.0.7", kA, ported)).at(0);
    located.state = LocatedChain::State::Found;
    // The same address twice, as text and as a number with the first octet highest: 0x0A000007 is
    // 10, 0, 0, 7.
    located.at = Target{"10.0.0.7", 0x0A000007};
    located.now = byHand;
    // Filled in by hand because no device is read in this test. WriteRows builds its notes and
    // warnings from these words.
    located.changed = ChangedSince(located.chain, byHand);
    const std::string words = "telemetry_port 7200, the journal left 7100: changed since";
    ASSERT_EQ(located.changed, words);

    const RollbackRows written = WriteRows({located});
    ASSERT_EQ(written.rows.size(), 1u);
    // The row's change is laid over what the device holds now, not over what the journal left: the
    // port goes from 7200 straight to 6024, and the result must equal kA in all settings.
    EXPECT_EQ(Merge(byHand, written.rows[0].change), kA);
    EXPECT_EQ(written.notes, std::vector<std::string>{words});
    EXPECT_EQ(written.warnings, std::vector<std::string>{"10.0.0.7: " + words + "; written back all the same"});
    EXPECT_TRUE(written.unwritten.empty());

    // The second argument is the --keep-changed choice. The same chain now gives no row to write
    // and moves to the unwritten ones as skipped.
    const RollbackRows kept = WriteRows({located}, true);
    EXPECT_TRUE(kept.rows.empty());
    ASSERT_EQ(kept.unwritten.size(), 1u);
    EXPECT_EQ(kept.unwritten[0].status, Status::Skipped);
    EXPECT_EQ(kept.unwritten[0].detail, words + "; left as it is (--keep-changed)");
    // The row reports what the device holds now, 7200 included, since that is what it is left
    // with, and not the settings a rollback would have restored.
    EXPECT_EQ(kept.unwritten[0].settings, byHand);
    EXPECT_EQ(kept.warnings, std::vector<std::string>{"10.0.0.7: " + words + "; left as it is (--keep-changed)"});
}

// The devices at loopback addresses of this test's own; the journal's
// addresses are theirs.
class LocateTest : public testing::Test {
protected:
    // One port number serves the fleet and all fake devices of a test. They can share it because
    // each binds a loopback address of its own.
    std::uint16_t port = test::FreeLoopbackPort();

    static std::string At(int k) { return test::Dotted(test::OwnLoopback(k)); }

    FleetOptions Options() const {
        FleetOptions options;
        // Number 1 is the fleet's own end. The tests place devices from number 2 upwards, so the
        // two do not meet on the shared port.
        options.bindAddress = test::OwnLoopback(1);
        options.replyPort = port;
        options.devicePort = port;
        // Several tests look at addresses where nothing answers, and each such look waits this
        // long, so the time is kept short.
        options.timeout = std::chrono::milliseconds(100);
        // With no retries, one look sends one datagram to an address. The test of the blind revert
        // counts the datagrams a device received and depends on this.
        options.retries = 0;
        options.rate = 0;
        return options;
    }

    // A device at loopback address k that answers every read with settings.
    std::unique_ptr<test::FakeDevice> Answering(int k, const DeviceSettings& settings) {
        // A device's reply has the same form as the command that writes its settings, so the
        // command serves as the reply. The next line checks that it decodes to the same settings;
        // without that, a failed look could be the fake's fault.
        const std::string reply = BuildWriteCommand(settings);
        EXPECT_EQ(DecodeCompleteReply(reply), settings);
        auto device = std::make_unique<test::FakeDevice>(test::OwnLoopback(k), port, port,
                                                         [reply](const std::string& datagram, int) {
                                                             // "GO" is the request to read. Anything else, a
                                                             // write command included, gets no answer and changes
                                                             // nothing, so this device keeps reporting the
                                                             // settings it was made with.
                                                             return datagram == "GO" ? std::vector<std::string>{reply}
                                                                                     : std::vector<std::string>{};
                                                         });
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(device->Bound());
        return device;
    }

    std::vector<LocatedChain> Locate(const std::vector<Chain>& chains) {
        // The fleet lives only for this call, so a test can make another one afterwards with the
        // same address and reply port.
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
    [[maybe_unused]] const auto devices = {Answering(3, aWritten), Answering(4, With(b, &DeviceSettings::TelemetryPort, "7100")), Answering(5, Device(At(5), "00-AC-6E-24-18-77")),
                                           Answering(6, c)};
    // All four writes are of one job, so the chains come back in this order and the indexes below
    // stand for A, B, C and the device that is gone.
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
    // The device at B's new address did answer, but with a MAC B's chain does not know, so the
    // search went on to the old address and lists both.
    EXPECT_EQ(located[1].lookedAt, (std::vector<std::string>{At(5), At(4)}));
    EXPECT_EQ(located[0].changed, "");
    EXPECT_EQ(located[1].changed, "telemetry_port 7100, the journal left 6024: changed since");
    EXPECT_EQ(located[2].state, LocatedChain::State::AlreadyBack);
    EXPECT_EQ(located[3].state, LocatedChain::State::NotFound);
    // The last place, number 8, comes before the earlier one, number 7, in the order they were
    // looked at.
    EXPECT_EQ(located[3].detail, "not found where the journal has seen it: no reply at " + At(8) + ", no reply at " + At(7));

    const RollbackRows rows = WriteRows(located);
    // C is back already and still gets a row; only the device that was not found goes to the
    // unwritten ones.
    ASSERT_EQ(rows.rows.size(), 3u);
    // chainOf gives for each row the index of its chain in located. Rows and chains must be
    // matched through it, since chains without a row would shift the numbers.
    EXPECT_EQ(rows.chainOf, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(rows.rows[0].host, At(3));
    EXPECT_EQ(Merge(aWritten, rows.rows[0].change), a) << "all seven settings back";
    ASSERT_EQ(rows.unwritten.size(), 1u);
    EXPECT_EQ(rows.unwritten[0].status, Status::NoReply);
    EXPECT_EQ(rows.unwritten[0].host, At(8));
    // The journal's hosts name only the old address, because the lost write was recorded there
    // both times. The new address appears only among the places looked at.
    EXPECT_EQ(PlanText(located[1]), "journal hosts " + At(4) + "; looks at " + At(5) + ", then " + At(4) +
                                        "; found at " + At(4));
}

TEST_F(LocateTest, TwoDevicesThatShareAMacAreBothRefusedAndNeitherIsRead) {
    const DeviceSettings a = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings b = Device(At(3), a.MAC);
    // Devices do answer at all three addresses, so the refusal below cannot come from silence. It
    // follows from the journal alone, before anything is read.
    [[maybe_unused]] const auto devices = {Answering(2, a), Answering(3, b), Answering(4, With(a, &DeviceSettings::IPAddress, At(4)))};
    // Both moved to .4, one after the other (the first moved on unrecorded).
    const auto chains = PlanRollback(Joined({Write(kT1, At(2), a, With(a, &DeviceSettings::IPAddress, At(4))),
                                             Write(kT2, At(3), b, With(b, &DeviceSettings::IPAddress, At(4)))}));
    const auto located = Locate(chains);
    ASSERT_EQ(located.size(), 2u);
    for (const auto& chain : located) {
        EXPECT_EQ(chain.state, LocatedChain::State::Refused);
        EXPECT_TRUE(chain.lookedAt.empty());
    }
    // The second write is the more recent, so located[0] is the chain that began at number 3, and
    // the one it names as sharing its MAC began at number 2.
    EXPECT_EQ(located[0].detail, "two devices share MAC " + a.MAC + " at " + At(4) + ", this one and the one first at " +
                                     At(2) + ": the journal cannot tell which answers there, so neither is written");
    const RollbackRows rows = WriteRows(located);
    EXPECT_TRUE(rows.rows.empty()) << "nothing is written";
    ASSERT_EQ(rows.unwritten.size(), 2u);
    EXPECT_EQ(rows.unwritten[0].status, Status::Refused);
}

TEST_F(LocateTest, ADeviceAtAnEarlierPlaceOfOneChainAndTheLastOfAnotherIsTheOthers) {
    // Two clones, each moved once; one stands where the other's earlier place was.
    const DeviceSettings a = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings b = Device(At(3), a.MAC);
    [[maybe_unused]] const auto devices = {Answering(3, b)};
    // The chains share a MAC but end at different addresses, 5 and 3, so neither is refused at
    // planning. The device at 3 fits a's chain as its last place and b's chain only as an earlier
    // one, and the last place decides: a's chain gets the device.
    const auto chains = PlanRollback(Joined({Write(kT1, At(3), b, With(b, &DeviceSettings::IPAddress, At(5))),
                                             Write(kT2, At(2), a, With(a, &DeviceSettings::IPAddress, At(3)))}));
    ASSERT_EQ(chains.size(), 2u);
    const auto located = Locate(chains);
    ASSERT_EQ(located.size(), 2u);
    EXPECT_EQ(located[0].chain.hosts.front(), At(2));
    EXPECT_EQ(located[0].state, LocatedChain::State::Found) << located[0].detail;
    EXPECT_EQ(located[1].state, LocatedChain::State::Refused);
    EXPECT_NE(located[1].detail.find("where the journal last left another device with that MAC (the one first at " +
                                     At(2) + ")"),
              std::string::npos)
        << located[1].detail;
    const auto rows = WriteRows(located);
    ASSERT_EQ(rows.rows.size(), 1u);
    // The device that answered at 3 is given the settings a's chain began with, address 2
    // included.
    EXPECT_EQ(Merge(b, rows.rows[0].change), a);
}

// D2 takes D1's MAC; D1 moves .2 -> .4, D2 then .3 -> .2, D1's port is
// changed at .4; D1 is then moved by hand, so nothing answers at .4. Looking
// for D1 at its earlier address .2 finds D2 with D1's MAC, where D2's chain
// left it: refused with D2's chain named, whatever the scope.
TEST_F(LocateTest, ADeviceFoundWhereAnotherChainLastLeftItsMacIsRefusedWhateverTheScope) {
    const DeviceSettings d1 = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings d2 = Device(At(3), "00-AC-6E-24-18-09");
    const DeviceSettings d2AsD1 = With(d2, &DeviceSettings::MAC, d1.MAC);
    const DeviceSettings d2Moved = With(d2AsD1, &DeviceSettings::IPAddress, At(2));
    const DeviceSettings d1Moved = With(d1, &DeviceSettings::IPAddress, At(4));
    // D2 may move to number 2 only after D1 has left it, so the order of these writes is part of
    // the case. At the end D1's chain is last at 4 and D2's at 2, both with D1's MAC.
    const auto entries = Joined({Write(kT1, At(3), d2, d2AsD1), Write(kT1, At(2), d1, d1Moved),
                                 Write(kT2, At(3), d2AsD1, d2Moved),
                                 Write(kT3, At(4), d1Moved, With(d1Moved, &DeviceSettings::TelemetryPort, "7000"))});
    [[maybe_unused]] const auto devices = {Answering(2, d2Moved)};
    const std::string refused = "found at " + At(2) + " with MAC " + d1.MAC +
                                ", where the journal last left another device with that MAC (the one first at " +
                                At(3) + "): not written, so that it never gets another's settings";
    // Two of the scopes plan D1's chain alone: the host 4, where only D1 has been, and the time
    // kT3, when only D1 was written. D2's chain is then not among those planned, yet the refusal
    // must still name it by its first address, 3.
    const struct {
        const char* name;
        RollbackScope scope;
        std::vector<LocatedChain::State> states;  // D1's chain first where it is in the scope
        std::vector<std::string> details;
    } cases[] = {
        {"everything", {}, {LocatedChain::State::Refused, LocatedChain::State::Found}, {refused, ""}},
        {"--host of D1's new address", {std::nullopt, std::nullopt, At(4)}, {LocatedChain::State::Refused}, {refused}},
        {"--since D1's last write", {ParseJournalTime(kT3), std::nullopt, std::nullopt}, {LocatedChain::State::Refused},
         {refused}},
        {"--host of D2", {std::nullopt, std::nullopt, At(3)}, {LocatedChain::State::Found}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto located = Locate(PlanRollback(entries, c.scope));
        std::vector<LocatedChain::State> states;
        std::vector<std::string> details;
        for (const auto& chain : located) {
            states.push_back(chain.state);
            details.push_back(chain.detail);
        }
        // Comparing whole lists also checks how many chains the scope let through and in which
        // order.
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(details, c.details);
        const RollbackRows rows = WriteRows(located);
        for (const ApplyRow& row : rows.rows) EXPECT_EQ(row.host, At(2)) << "only D2 is written, with its own settings";
        // D2's restore is d2 itself, with its own MAC and address 3, and not d2AsD1, which it held
        // between its two writes.
        for (std::size_t k = 0; k < rows.rows.size(); ++k) EXPECT_EQ(located[rows.chainOf[k]].chain.restore, d2);
    }
}

// A chain whose last record is a move no answer confirmed, whose device
// answers neither where that move left it nor where its restore puts it, is
// planned a revert blind to the new address; any other stays not found.
TEST_F(LocateTest, PlansTheBlindRevertOnlyForAnUnconfirmedMoveWhereNothingAnswers) {
    const DeviceSettings a = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings moved = With(a, &DeviceSettings::IPAddress, At(3));
    const DeviceSettings ported = With(a, &DeviceSettings::TelemetryPort, "7000");
    const std::vector<std::string> blind{At(3)};
    // Pending, not read back and lost all leave a move unconfirmed and call for the blind revert.
    // A confirmed move, a write without a move, or a different device answering at the old address
    // rules it out. In the fourth case the last record is the lost revert from 3 to 2, and the
    // revert still has to go to 3, where that record says the device was.
    const struct {
        const char* name;
        std::vector<JournalEntry> entries;
        bool otherAtHome;  // another device answers at the old address
        std::vector<std::string> blindTo;
    } cases[] = {
        {"a move killed before its outcome", {Record(kT1, At(2), a, moved, Status::Pending)}, false, blind},
        {"a move not read back", Write(kT1, At(2), a, moved, Status::NoReplyAfterWrite), false, blind},
        {"a move lost", Write(kT1, At(2), a, moved, Status::Lost), false, blind},
        {"a blind revert of an earlier rollback that found nothing",
         Joined({Write(kT1, At(2), a, moved, Status::Lost), Write(kT2, At(3), moved, a, Status::Lost)}), false, blind},
        {"a move confirmed, then switched off", Write(kT1, At(2), a, moved), false, {}},
        {"another device at the old address", {Record(kT1, At(2), a, moved, Status::Pending)}, true, {}},
        {"no move", {Record(kT1, At(2), a, ported, Status::Pending)}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<test::FakeDevice> other;
        // Declared within the loop, so this device is gone before the next case, which may need
        // the old address silent.
        if (c.otherAtHome) other = Answering(2, Device(At(2), "00-AC-6E-24-18-77"));
        const auto located = Locate(PlanRollback(c.entries));
        ASSERT_EQ(located.size(), 1u);
        EXPECT_EQ(located[0].state, LocatedChain::State::NotFound);
        EXPECT_EQ(located[0].blindTo, c.blindTo);
        if (!c.blindTo.empty()) {
            // The text is the same for all four blind cases, including the one whose last record
            // is itself a move back: the address the revert goes to is named first, then the one
            // it restores.
            EXPECT_EQ(located[0].detail, "answers neither at " + At(3) + " nor at " + At(2));
        }
    }
}

// The revert goes blind to the new address, journaled ahead and after; the
// device, silent there, takes it and answers at its old address.
TEST_F(LocateTest, SendsTheRevertBlindAndReadsTheDeviceWhereItPutsIt) {
    const DeviceSettings a = Device(At(2), "00-AC-6E-24-18-08");
    const DeviceSettings moved = With(a, &DeviceSettings::IPAddress, At(3));
    const std::string revert = BuildWriteCommand(a);
    // The process number in the name keeps test runs at the same time from writing to one journal.
    const std::string path = testing::TempDir() + "/rollback-blind-" + std::to_string(getpid()) + ".csv";
    for (const bool takesIt : {true, false}) {
        SCOPED_TRACE(takesIt ? "the device takes the revert" : "nothing answers after it");
        // Each pass starts without the file, since the number of records read back below must be
        // that of this pass alone.
        std::remove(path.c_str());
        // Set in one device's handler and read in the other's, so it is shared by both and atomic.
        // It stands for the device having moved home.
        auto reverted = std::make_shared<std::atomic<bool>>(false);
        // Silent at its new address; back at the old one once the revert came.
        test::FakeDevice silent(test::OwnLoopback(3), port, port, [reverted, revert, takesIt](const std::string& datagram, int) {
            if (datagram == revert && takesIt) *reverted = true;
            return std::vector<std::string>{};
        });
        test::FakeDevice home(test::OwnLoopback(2), port, port, [reverted, revert](const std::string& datagram, int) {
            // The old address stays silent until the revert has come, so the plan finds nothing
            // there. Afterwards it answers a read with exactly the settings the revert carried.
            return datagram == "GO" && *reverted ? std::vector<std::string>{revert} : std::vector<std::string>{};
        });
        ASSERT_TRUE(silent.Bound() && home.Bound());
        const auto located = Locate(PlanRollback({Record(kT1, At(2), a, moved, Status::Pending)}));
        ASSERT_EQ(located.at(0).blindTo, std::vector<std::string>{At(3)});
        // A chain that was not found has no row to write. RevertSilent works on its unwritten row
        // and replaces the status and detail there.
        RollbackRows rows = WriteRows(located);
        ASSERT_EQ(rows.unwritten.size(), 1u);

        // RevertSilent changes the rows it is given, so the dry run gets a copy and the real run
        // starts from the rows as planned.
        RollbackRows dry = rows;
        {
            Journal none("", "job");
            Fleet fleet(Options());
            RevertSilent(fleet, located, dry, none, true);
        }
        EXPECT_EQ(dry.unwritten[0].status, Status::DryRun);
        EXPECT_EQ(dry.unwritten[0].detail, "answers neither at " + At(3) + " nor at " + At(2) +
                                               "; would send the revert blind to " + At(3) + ", then read it at " + At(2));
        EXPECT_EQ(silent.Received().size(), 1u) << "the plan's read, no write";

        {
            Journal journal(path, "rollback-job");
            Fleet fleet(Options());
            RevertSilent(fleet, located, rows, journal, false);
        }
        const Row& row = rows.unwritten[0];
        const std::string did = "answers neither at " + At(3) + " nor at " + At(2) + "; sent the revert blind to " + At(3);
        EXPECT_EQ(row.status, takesIt ? Status::Ok : Status::Lost);
        EXPECT_EQ(row.detail, did + (takesIt ? "; answers at " + At(2) + " with its settings from before"
                                             : "; no reply at " + At(2) + " after it"));
        // The first datagram is the read made while planning, the second the revert. The dry run
        // in between added none.
        const auto datagrams = silent.Received(2);
        ASSERT_EQ(datagrams.size(), 2u);
        EXPECT_EQ(datagrams[1], revert) << "the write command of its settings before";

        std::ifstream in(path, std::ios::binary);
        const auto entries = ReadJournal(std::string((std::istreambuf_iterator<char>(in)), {}));
        ASSERT_TRUE(entries.value) << entries.error;
        // One pending record written ahead and one outcome. The pending one names the new address,
        // where the revert was sent, so a run killed in between still leaves word of it.
        ASSERT_EQ(entries.value->size(), 2u);
        EXPECT_EQ((*entries.value)[0].status, Status::Pending);
        EXPECT_EQ((*entries.value)[0].host, At(3));
        EXPECT_EQ((*entries.value)[1].status, row.status);
        // Run again, the journal's chain finds it back, or reverts blind again.
        auto all = std::vector<JournalEntry>{Record(kT1, At(2), a, moved, Status::Pending)};
        // The rollback's records follow the original one, as they would in a single journal. If
        // the revert was taken, the device answers at home and is already back; if it was lost,
        // the chain again ends in an unconfirmed move and is reverted blind to 3 once more.
        all.insert(all.end(), entries.value->begin(), entries.value->end());
        const auto again = Locate(PlanRollback(all));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].state, takesIt ? LocatedChain::State::AlreadyBack : LocatedChain::State::NotFound);
        EXPECT_EQ(again[0].blindTo, takesIt ? std::vector<std::string>{} : std::vector<std::string>{At(3)});
    }
    std::remove(path.c_str());
}

std::string Addr(int host) { return "10.0.0." + std::to_string(host); }

// Each chain taken as found where the journal last left it, holding what it left there.
std::vector<LocatedChain> FoundWhereLeft(const std::vector<Chain>& chains) {
    std::vector<LocatedChain> located;
    for (const Chain& chain : chains) {
        LocatedChain found;
        found.chain = chain;
        found.state = LocatedChain::State::Found;
        // The number comes from the address text itself. The result is used without a check, so
        // the chains passed in must end at valid addresses, as those built with Addr do.
        found.at = Target{chain.last.address, *CheckAddress(chain.last.address).value};
        // Holding exactly what the journal left means nothing counts as changed since, so no words
        // of that kind get into the notes compared below.
        found.now = chain.held;
        located.push_back(std::move(found));
    }
    return located;
}

struct UndoCase {
    // Becomes part of the test's name, for which GoogleTest takes only letters, digits and
    // underscores.
    std::string name;
    // The numbers are last octets. Moves run in the order listed, so an address must have been
    // left before another device is moved to it.
    std::vector<std::vector<std::pair<int, int>>> jobs;  // each job's moves of the devices at .2 and .3, from > to
    std::vector<std::string> steps;                       // "found at > sent to: what it undoes", in the rows' order
};

class UndoInJournalOrderCases : public testing::TestWithParam<UndoCase> {};

// Where the way straight back is blocked by another device of the journal,
// the moves are undone one by one, latest first, the last of each device
// putting back all seven settings it began with.
TEST_P(UndoInJournalOrderCases, UndoesTheMovesLatestFirst) {
    const std::map<int, DeviceSettings> home = {{2, Device(Addr(2), "00-AC-6E-24-18-02")}, {3, Device(Addr(3), "00-AC-6E-24-18-03")}};
    // Starts as a copy of home and follows the devices as they move; home keeps the settings they
    // began with.
    std::map<int, DeviceSettings> now = home;  // by the address each device answers at
    std::vector<JournalEntry> entries;
    // One time for each job, so a case can have at most three jobs.
    const std::string times[] = {kT1, kT2, kT3};
    for (std::size_t j = 0; j < GetParam().jobs.size(); ++j) {
        for (const auto& [from, to] : GetParam().jobs[j]) {
            // A copy, because the entry it comes from is erased further down. at() throws if a
            // case names an address where no device stands.
            const DeviceSettings before = now.at(from);
            // Each move also sets a port that tells where it went, 7009 for a move to .9. The port
            // in a step thus shows whether it puts back a state from between two moves or the 6024
            // a device began with.
            const DeviceSettings after = With(With(before, &DeviceSettings::IPAddress, Addr(to)), &DeviceSettings::TelemetryPort,
                                              std::to_string(7000 + to));
            for (auto& entry : Write(times[j], Addr(from), before, after)) entries.push_back(std::move(entry));
            now.erase(from);
            now[to] = after;
        }
    }
    const auto located = FoundWhereLeft(PlanRollback(entries));
    // WriteRows gives one row straight back for each chain. Where such a row's way is blocked, it
    // is replaced by one row for each move, which needs the journal's entries as well.
    const RollbackRows undo = UndoInJournalOrder(WriteRows(located), located, entries);
    std::vector<std::string> steps;
    for (std::size_t k = 0; k < undo.rows.size(); ++k) {
        const ApplyRow& row = undo.rows[k];
        // Stops the test here, since the target is dereferenced just below.
        ASSERT_TRUE(row.target) << row.error;
        const DeviceSettings sent = Merge(DeviceSettings{}, row.change);  // all seven are given
        steps.push_back(row.target->host + " > " + sent.IPAddress + " port " + sent.TelemetryPort + ": " + undo.notes[k]);
        // The rows of one device carry its chain's number.
        EXPECT_EQ(located[undo.chainOf[k]].chain.restore.MAC, sent.MAC);
    }
    EXPECT_EQ(steps, GetParam().steps);
}

// In the first case the two devices end up in each other's place, so neither can go straight home.
// Undoing the latest move first sends the one at .3 back to .9 with port 7009, which frees .3 for
// the one at .2, which frees .2 for the one at .9. The swap does the same within one job, through
// .253. In StraightBack the two moves collapse into one row from .8 to .2 with an empty note,
// hence nothing after the colon.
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
