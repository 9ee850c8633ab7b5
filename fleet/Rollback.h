#pragma once
// Rollback: every device a journal records as written gets back the settings
// it held before its earliest write, found by the way it took through the
// journal. tirvctl's rollback (and its --dry-run) and the fleet window's undo
// use the same three steps:
//
//   const auto chains = PlanRollback(entries, scope);          // no network
//   const auto located = LocateChains(fleet, chains);          // reads only
//   const RollbackRows rows = WriteRows(located);              // for RunWriteJob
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
// written with another's settings. Rollback --host ADDR then puts back one
// at a time.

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
    DeviceSettings restore;            // the "before" settings of its earliest write in the scope
    // Not empty: the first host of another chain that expected the same
    // address and MAC at the same time; both chains are refused.
    std::string sharedWith;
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
};

// Reads each chain's device along LookOrder() until one address shows a MAC
// expected there; runs the fleet until every chain is found or not. Two
// chains found at one address are both refused. Sends nothing but reads.
std::vector<LocatedChain> LocateChains(Fleet& fleet, const std::vector<Chain>& chains);

// The write job's rows: one for each chain found (all seven settings of its
// restore, checked as given values), and the rows of those not found or
// refused, which are not written.
struct RollbackRows {
    std::vector<ApplyRow> rows;
    std::vector<std::size_t> chainOf;  // rows[k] puts back located[chainOf[k]]
    std::vector<Row> unwritten;
};
RollbackRows WriteRows(const std::vector<LocatedChain>& located);

// Where a device's way straight back is blocked by another device of the
// journal that the rollback moves (found at the address it goes back to),
// its row becomes the journal's moves undone one by one, latest first, each
// writing the settings the device held before that move (the last, the
// chain's restore), as a database undoes its log; the write job runs the
// rows of one chain in turn (chainOf) and each only into a free address.
// undoes[k] says which move row k undoes, empty for a row straight back.
struct UndoSteps {
    RollbackRows rows;
    std::vector<std::string> undoes;
};
UndoSteps UndoInJournalOrder(RollbackRows rows, const std::vector<LocatedChain>& located,
                             const std::vector<JournalEntry>& entries);

// The plan in words, for a dry run: the chain's hosts, the addresses it
// looks at, and where it was found.
std::string PlanText(const LocatedChain& located);

}  // namespace tirv::fleet
