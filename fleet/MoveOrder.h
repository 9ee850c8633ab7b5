#pragma once
// The order of a write job's moves, so that each device moves only into an
// address that is free by then. A row whose new address a device of the same
// job holds waits until that device has been read back where it went; devices
// that wait for each other in a ring (a swap, a rotation) are set going by
// moving one of them through a free address of its subnet first. Rows of one
// device (rollback's steps back through its journal) go in row order, each
// once the one before it has been read back. No network here: the write job
// tells the order what each step proved.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fleet/ApplyFile.h"
#include "fleet/Status.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleet {

// One row of a write job as the order sees it.
struct MoveRow {
    std::string host;
    std::size_t device = 0;             // rows of one device share it
    std::optional<std::uint32_t> from;  // where the device answers; none: the row has no target
    std::optional<std::uint32_t> to;    // its new address; none: it stays
};

// The rows' moves: from each target to the IP address its change gives.
// deviceOf[i] groups rows of one device; empty: each row is a device of its own.
std::vector<MoveRow> MoveRows(const std::vector<ApplyRow>& rows, const std::vector<std::size_t>& deviceOf = {});

class MoveOrder {
public:
    struct Step {
        std::size_t row = 0;
        bool toFree = false;  // the first leg of a ring's breaker: to a free address, then on as the row says
    };
    // A row that will never start.
    struct Blocked {
        std::size_t row = 0;
        Status status = Status::Skipped;
        std::string detail;
    };

    // longestLine: the rows that may wait in line behind one another; the
    // next one behind them goes round through a free address instead, so a
    // long shift takes a few rounds, not one a row.
    explicit MoveOrder(std::vector<MoveRow> rows, std::size_t longestLine = kAnyLine);

    // While each device answers at its new address right after its write, a
    // line moves as fast as the network: it may be as long as it is.
    static constexpr std::size_t kAnyLine = static_cast<std::size_t>(-1);
    // Once a move is proved only by its read-back (1.5 s), rows behind this
    // many in line go round instead.
    static constexpr std::size_t kLongestLine = 8;
    // From now on lines are no longer than longestLine: the rows waiting
    // are looked at again, and those too far back go round.
    void CutLongLines(std::size_t longestLine = kLongestLine);

    // The steps that may start now, in row order; each is handed out once.
    std::vector<Step> TakeReady();
    // Rows that can never start, each handed out once; call after TakeReady().
    std::vector<Blocked> TakeBlocked();
    // Rows that wait in line for a device of the job to leave, each handed
    // out once: the job may read their devices meanwhile, so each writes as
    // soon as its turn comes.
    std::vector<std::size_t> TakeWaiting();
    // The row still waits in line for its address (it has not gone round).
    bool Waiting(std::size_t row) const { return state_[row] == State::Waiting && freeOf_.count(row) == 0; }
    // The step's device answers at its new address right after its write: it
    // has left the address it came from, which is free for the rows waiting
    // for it; Proven() or Failed() follows.
    void Left(const Step& step);
    // The step's device was read back at its new address (or, not moving, where it is).
    void Proven(const Step& step);
    // The step ended without that proof: the device holds its address, and
    // may hold the one it was sent to. why: "10.0.0.5 ended mismatch".
    void Failed(const Step& step, const std::string& why);
    // The free address a breaker's first leg goes to.
    void TakeFree(std::size_t row, std::uint32_t address);
    // A breaker found no free address: true when it may wait in line
    // instead (it was cutting a long line, not breaking a ring).
    bool WaitInstead(std::size_t row);

    // Where the row's device answers now: its target, or the free address it went through.
    std::optional<std::uint32_t> From(std::size_t row) const { return rows_[row].from; }
    // True when a device of the job held the row's new address: its read there
    // is no test of the address, the holder's read-back proved it left.
    bool HeldByJob(std::size_t row) const { return heldByJob_.count(row) > 0; }
    // Every address the job's rows name: none is a free address for a ring.
    const std::set<std::uint32_t>& Addresses() const { return addresses_; }

private:
    enum class State { Waiting, Started, Done, Blocked };
    // The next row of a device, or none.
    std::optional<std::size_t> NextOf(std::size_t device) const;
    // The device that keeps the row from moving now, or none.
    std::optional<std::size_t> HolderOf(std::size_t row) const;
    // Looks at one waiting row: started, blocked, or left waiting for its address.
    void Consider(std::size_t row, std::vector<Step>& ready, std::map<std::size_t, std::size_t>& inLine);
    void Block(std::size_t device, Status status, const std::string& detail, const std::string& cause);
    // Follows the holders from row: a ring it reaches is broken at its first
    // row; in a line, every row with more than longestLine_ rows ahead of it
    // goes round. inLine: the rows ahead of each row looked at.
    void WalkLine(std::size_t row, std::vector<Step>& ready, std::map<std::size_t, std::size_t>& inLine);
    void GoRound(std::size_t row, std::vector<Step>& ready);
    // The rows waiting for address are looked at again.
    void Wake(std::uint32_t address);
    void Occupy(std::map<std::uint32_t, std::size_t>& holders, std::uint32_t address, std::size_t device);
    void Leave(std::map<std::uint32_t, std::size_t>& holders, std::uint32_t address, std::size_t device);

    std::vector<MoveRow> rows_;
    std::size_t longestLine_;
    std::vector<State> state_;
    std::set<std::size_t> cuts_;     // breakers of a long line, not of a ring
    std::set<std::size_t> inTurn_;   // rows that found no free address: they wait in line
    std::map<std::size_t, std::vector<std::size_t>> rowsOf_;  // by device, in row order
    std::map<std::size_t, std::size_t> nextOf_;              // by device: the index into rowsOf_
    std::map<std::uint32_t, std::size_t> occupant_;           // the device that answers there
    std::map<std::uint32_t, std::size_t> reserved_;           // a device on its way there (or maybe there)
    std::map<std::size_t, std::set<std::uint32_t>> heldBy_;   // by device: the addresses it occupies or reserves
    std::map<std::uint32_t, std::vector<std::size_t>> waitersOn_;  // rows waiting for an address
    std::set<std::size_t> candidates_;                        // rows to look at in the next TakeReady()
    std::map<std::size_t, std::string> stuckWhy_;             // devices that stay put: the first cause
    std::map<std::size_t, std::uint32_t> freeOf_;             // by breaker: the free address it goes through
    std::set<std::size_t> heldByJob_;
    std::set<std::uint32_t> addresses_;
    std::vector<Blocked> blocked_;
    std::vector<std::size_t> waiting_;     // rows for TakeWaiting()
    std::map<std::size_t, std::size_t> ahead_;  // by waiting row: the rows ahead of it in line
    std::set<std::size_t> toldWaiting_;    // those handed out
};

// The order in words, with every step proved at once: for each row that moves
// in order, "round 2: after the device at 10.0.0.5 has left", and for a ring's
// breaker "round 1 to a free address, round 4 on to 10.0.0.2 after the device
// at 10.0.0.2 has left". Empty for a row that needs no order.
std::vector<std::string> MoveOrderNotes(const std::vector<MoveRow>& rows);

// The addresses a device may go through to set a ring going, in the order
// they are probed: its subnet's from the top down, leaving out the network
// and broadcast addresses, its own, its gateway's, its controller's and
// avoid; at most count.
std::vector<std::uint32_t> FreeCandidates(const DeviceSettings& settings, const std::set<std::uint32_t>& avoid,
                                          std::size_t count);

}  // namespace tirv::fleet
