#pragma once
// Rollback: every device a journal records as written gets back the settings
// it held before its earliest write, found by the way it took through the
// journal. tirvctl's rollback (and its --dry-run) and the fleet window's undo
// (and its plan) take the same way:
//
//   auto chains = PlanRollback(entries, scope);                // no network
//   WayBack way = FindWayBack(finder, std::move(chains), entries, journal, keepChanged, dryRun);
//   RunWriteJob(fleet, way.rows.rows, ..., JobMoves{way.rows.chainOf, &arp});
//
// FindWayBack() is LocateChains(), WriteRows(), RevertSilent() and
// UndoInJournalOrder() in turn.
//
// The way of one device is a chain of records. A record continues a chain
// when its address (its host; the "before" IP address setting when the host
// is a name) and its "before" MAC are where the chain last left the device.
// The outcome record of a write continues the chain of its pending record
// (the same job, the same settings before and after). After a record the
// device is at its "after" address and MAC when the record says the write may
// have reached it (pending, ok, sent, mismatch, no-reply-after-write, lost),
// otherwise at its "before" ones. A record that continues no chain's last
// place but is at an earlier place of one (rollback found the device there)
// continues that one; any other record begins a chain. A rollback's own
// records extend the chains like any other job's, so a rollback that was
// stopped halfway is finished by running it again on the same journal.
//
// Two chains that expect the same address and MAC at the same time are two
// devices that share a MAC: both are refused, so that no device is ever
// written with another's settings. So is a device found where another chain
// last left a device of the same MAC. Both checks consider every chain of
// the journal, whatever the scope.

#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "fleet/ApplyFile.h"
#include "fleet/Fleet.h"
#include "fleet/Journal.h"
#include "fleet/Rows.h"

namespace tirv::fleet {

// Where a device may answer: an address and the MAC it shows there.
struct Place {
    std::string address;
    std::string mac;
    auto operator<=>(const Place&) const = default;
};

// One device's way through a journal.
struct Chain {
    std::vector<std::size_t> records;  // its records: indexes into the entries, in journal order
    std::vector<std::string> hosts;    // the hosts of its records, each once, in journal order
    std::vector<Place> places;         // where it was or may be, each once, the most recent last
    Place last;                        // where the journal last knows it
    DeviceSettings held;               // what the journal last knows it holds
    // The settings before the last write, when that write may or may not
    // have reached the device (pending, sent, mismatch, no-reply-after-write,
    // lost): each field may hold either value.
    std::optional<DeviceSettings> heldOtherwise;
    // Its last record is a move no answer confirmed (pending,
    // no-reply-after-write, lost): the addresses it left it at, before and after.
    std::vector<std::string> unconfirmedAt;
    DeviceSettings restore;            // the "before" settings of its earliest write in the scope
    // Not empty: the first host of another chain that expected the same
    // address and MAC at the same time; both chains are refused.
    std::string sharedWith;
    // Where other chains of the journal (in scope or not) last left a device
    // at one of this chain's places, each with that chain's first host: a
    // device found there is the other one's.
    std::vector<std::pair<Place, std::string>> othersLeft;
};

// The records rollback puts back; everything when empty.
struct RollbackScope {
    std::optional<std::time_t> since;  // the writes from this journal time on
    std::optional<std::string> job;    // the writes of this job
    std::optional<std::string> host;   // the chains that passed through this address (or host)
};

// The chains with a write in the scope (a record that may have reached the
// device), the one of the most recent job first, then in the order the
// journal first names them. The chains are built from every entry; the
// scope only chooses which writes are undone.
std::vector<Chain> PlanRollback(const std::vector<JournalEntry>& entries, const RollbackScope& scope = {});

// An address rollback reads a chain's device at, and the MACs it accepts there.
struct LookPlace {
    std::string address;
    std::vector<std::string> macs;
};
// Where the device is looked for, in order: the chain's last place, then each
// earlier address, the most recent first; each address once.
std::vector<LookPlace> LookOrder(const Chain& chain);

struct LocatedChain {
    enum class State {
        Found,        // at `at`, holding `now`; to be written `chain.restore`
        AlreadyBack,  // at `at`, holding `chain.restore` already: nothing to send
        NotFound,     // no address of LookOrder() showed the MAC expected there; `detail` says what answered
        Refused,      // nothing is read or sent: a shared MAC, or journal values no write may carry; `detail`
    };
    Chain chain;
    State state = State::NotFound;
    std::optional<Target> at;
    std::optional<DeviceSettings> now;
    std::vector<std::string> lookedAt;  // the addresses read, in order
    std::string detail;
    // NotFound after a move no answer confirmed, and nothing answered where
    // that move left it nor where its restore puts it: the addresses the
    // revert goes to blind (RevertSilent()).
    std::vector<std::string> blindTo;
    // Found: what it holds otherwise than its chain left it, changed since
    // the journal ("telemetry_port 7200, the journal left 7100: changed
    // since"); empty when nothing is.
    std::string changed;
};

// The fields of now that are neither what the chain left nor, where its
// last write may not have arrived, what it held before; the words of
// LocatedChain::changed.
std::string ChangedSince(const Chain& chain, const DeviceSettings& now);

// Reads each chain's device along LookOrder() until one address shows a MAC
// expected there; runs the fleet until every chain is found or not. Two
// chains found at one address are both refused. Sends nothing but reads.
std::vector<LocatedChain> LocateChains(Fleet& fleet, std::vector<Chain> chains);

// The write job's rows: one for each chain found (all seven settings of its
// restore, checked as given values), and the rows of those not found or
// refused, which are not written. A device changed since the journal is
// written back all the same (the way back must work in an emergency), with
// a note and a warning; keepChanged leaves it as it is (skipped).
struct RollbackRows {
    std::vector<ApplyRow> rows;
    std::vector<std::size_t> chainOf;  // rows[k] puts back located[chainOf[k]]
    std::vector<std::string> notes;    // notes[k], when not empty, goes before the detail of rows[k]'s outcome
    std::vector<Row> unwritten;
    std::vector<std::size_t> unwrittenOf;  // unwritten[k] is of located[unwrittenOf[k]]
    std::vector<std::string> warnings;
};
RollbackRows WriteRows(const std::vector<LocatedChain>& located, bool keepChanged = false);

// Each row of rows.unwritten whose chain has a blindTo gets the revert as
// the write job sends it for a move it cannot confirm (SendRevert(): the
// write command of the chain's restore, blind to the addresses of blindTo),
// journaled ahead and after, and is then read where the restore puts it;
// the row says what was done and what answered. A dry run sends nothing
// and says what would be sent.
void RevertSilent(Fleet& fleet, const std::vector<LocatedChain>& located, RollbackRows& rows, Journal& journal,
                  bool dryRun);

// Where a device's way straight back is blocked by another device of the
// journal that the rollback moves (found at the address it goes back to),
// its row becomes the journal's moves undone one by one, latest first, each
// writing the settings the device held before that move (the last, the
// chain's restore), as a database undoes its log; the write job runs the
// rows of one chain in turn (chainOf) and each only into a free address.
// Each step's note says which move it undoes.
RollbackRows UndoInJournalOrder(RollbackRows rows, const std::vector<LocatedChain>& located,
                                const std::vector<JournalEntry>& entries);

// The way back of the chains: where each device is (LocateChains(), reads
// only), the rows that put them back (WriteRows(); keepChanged leaves a
// device changed since the journal as it is), the revert sent blind to the
// devices silent after a move no answer confirmed (RevertSilent(), journaled;
// a dry run sends nothing), and the moves a device of the journal blocks
// undone one by one (UndoInJournalOrder()). The write job then runs
// rows.rows, those of one chain in turn (rows.chainOf as JobMoves::deviceOf),
// each outcome's detail after its note (NoteBefore()); rows.unwritten are
// reported as they are, rows.warnings before the job.
struct WayBack {
    std::vector<LocatedChain> located;
    RollbackRows rows;
};
WayBack FindWayBack(Fleet& finder, std::vector<Chain> chains, const std::vector<JournalEntry>& entries,
                    Journal& journal, bool keepChanged, bool dryRun);


// The plan in words, for a dry run: the chain's hosts, the addresses it
// looks at, and where it was found.
std::string PlanText(const LocatedChain& located);

}  // namespace tirv::fleet
