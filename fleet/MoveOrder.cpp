#include "fleet/MoveOrder.h"

#include <algorithm>
#include <utility>

#include "fleet/Values.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleet {

std::vector<MoveRow> MoveRows(const std::vector<ApplyRow>& rows, const std::vector<std::size_t>& deviceOf) {
    std::vector<MoveRow> moves;
    moves.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        MoveRow move{rows[i].host, i < deviceOf.size() ? deviceOf[i] : i, std::nullopt, std::nullopt};
        if (rows[i].target) {
            move.from = rows[i].target->address;
            if (const auto& ip = rows[i].change[Field::IPAddress]) {
                if (const auto to = CheckAddress(*ip).value; to && *to != *move.from) move.to = *to;
            }
        }
        moves.push_back(std::move(move));
    }
    return moves;
}

MoveOrder::MoveOrder(std::vector<MoveRow> rows) : rows_(std::move(rows)), state_(rows_.size(), State::Waiting) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto& own = rowsOf_[rows_[i].device];
        // Where each device answers when the job starts: its first row's target.
        if (own.empty() && rows_[i].from) occupant_.emplace(*rows_[i].from, rows_[i].device);
        own.push_back(i);
        for (const auto& address : {rows_[i].from, rows_[i].to}) {
            if (address) addresses_.insert(*address);
        }
    }
}

std::optional<std::size_t> MoveOrder::NextOf(std::size_t device) const {
    const auto& own = rowsOf_.at(device);
    const auto at = nextOf_.find(device);
    const std::size_t k = at == nextOf_.end() ? 0 : at->second;
    if (k >= own.size()) return std::nullopt;
    return own[k];
}

std::optional<std::size_t> MoveOrder::HolderOf(std::size_t row) const {
    const MoveRow& move = rows_[row];
    if (!move.to || !move.from) return std::nullopt;
    for (const auto* holders : {&occupant_, &reserved_}) {
        const auto it = holders->find(*move.to);
        if (it != holders->end() && it->second != move.device) return it->second;
    }
    return std::nullopt;
}

void MoveOrder::Block(std::size_t device, Status status, const std::string& detail) {
    for (const std::size_t row : rowsOf_.at(device)) {
        if (state_[row] != State::Waiting) continue;
        state_[row] = State::Blocked;
        blocked_.push_back(Blocked{row, status, detail});
    }
    stuck_.insert(device);
    stuckWhy_.emplace(device, detail);
}

bool MoveOrder::BreakRing(std::size_t row) {
    std::vector<std::size_t> ring{row};
    for (std::size_t at = row;;) {
        const auto holder = HolderOf(at);
        if (!holder) return false;
        const auto next = NextOf(*holder);
        if (!next || state_[*next] != State::Waiting) return false;
        if (*next == row) break;
        // A ring that row only leads into is broken from a row of its own.
        if (std::find(ring.begin(), ring.end(), *next) != ring.end()) return false;
        ring.push_back(*next);
        at = *next;
    }
    const std::size_t breaker = *std::min_element(ring.begin(), ring.end());
    state_[breaker] = State::Started;
    ringBreakers_.push_back(breaker);
    return true;
}

std::vector<MoveOrder::Step> MoveOrder::TakeReady() {
    std::vector<Step> ready;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (state_[i] != State::Waiting || NextOf(rows_[i].device) != i) continue;
            const MoveRow& move = rows_[i];
            const auto holder = HolderOf(i);
            if (!holder) {
                state_[i] = State::Started;
                if (move.to) reserved_[*move.to] = move.device;
                ready.push_back(Step{i, false});
                changed = true;
                continue;
            }
            heldByJob_.insert(i);
            const std::string to = FormatAddress(*move.to);
            const std::string& holderHost = rows_[rowsOf_.at(*holder).front()].host;
            if (stuck_.count(*holder) > 0) {
                Block(move.device, Status::Skipped,
                      "not started: the device at " + to + " (" + holderHost + ") did not leave: " + stuckWhy_.at(*holder));
                stuckWhy_[move.device] = stuckWhy_.at(*holder);  // the first cause, not a chain of them
                changed = true;
                continue;
            }
            // A holder none of whose rows takes it away from there stays.
            const auto& own = rowsOf_.at(*holder);
            const auto next = NextOf(*holder);
            const bool leaves = next && std::any_of(std::find(own.begin(), own.end(), *next), own.end(), [&](std::size_t r) {
                return rows_[r].from == move.to && rows_[r].to && rows_[r].to != move.to;
            });
            if (!leaves && (!next || state_[*next] != State::Started)) {
                Block(move.device, Status::Refused,
                      "address conflict: " + holderHost + (rows_[own.front()].from == move.to ? " stays at " : " moves to ") +
                          to + " in this run too");
                changed = true;
                continue;
            }
            if (BreakRing(i)) {
                ready.push_back(Step{ringBreakers_.back(), true});
                changed = true;
            }
        }
    }
    std::sort(ready.begin(), ready.end(), [](const Step& a, const Step& b) { return a.row < b.row; });
    return ready;
}

std::vector<MoveOrder::Blocked> MoveOrder::TakeBlocked() { return std::exchange(blocked_, {}); }

void MoveOrder::TakeFree(std::size_t row, std::uint32_t address) {
    freeOf_[row] = address;
    reserved_[address] = rows_[row].device;
    addresses_.insert(address);
}

void MoveOrder::Proven(const Step& step) {
    MoveRow& move = rows_[step.row];
    const auto left = [&](std::uint32_t from) {
        if (const auto it = occupant_.find(from); it != occupant_.end() && it->second == move.device) occupant_.erase(it);
    };
    if (step.toFree) {
        const std::uint32_t free = freeOf_.at(step.row);
        left(*move.from);
        reserved_.erase(free);
        occupant_[free] = move.device;
        move.from = free;
        state_[step.row] = State::Waiting;  // on to its own new address
        return;
    }
    if (move.to) {
        left(*move.from);
        reserved_.erase(*move.to);
        occupant_[*move.to] = move.device;
    }
    state_[step.row] = State::Done;
    ++nextOf_[move.device];
}

void MoveOrder::Failed(const Step& step, const std::string& why) {
    // Its address stays taken, and so does the one it was sent to: it may be there.
    state_[step.row] = State::Done;
    ++nextOf_[rows_[step.row].device];
    Block(rows_[step.row].device, Status::Skipped, "not started: the step before of this device failed: " + why);
    stuckWhy_[rows_[step.row].device] = why;
}

std::vector<std::string> MoveOrderNotes(const std::vector<MoveRow>& rows) {
    MoveOrder order(rows);
    std::vector<int> round(rows.size(), 0);
    std::vector<int> freeRound(rows.size(), 0);
    int rounds = 0;
    std::uint32_t placeholder = 0xFFFF'FF00u;  // stands for the free address the job will probe for
    for (;;) {
        const auto ready = order.TakeReady();
        order.TakeBlocked();
        if (ready.empty()) break;
        ++rounds;
        for (const auto& step : ready) {
            if (step.toFree) {
                order.TakeFree(step.row, placeholder++);
                freeRound[step.row] = rounds;
            } else {
                round[step.row] = rounds;
            }
        }
        for (const auto& step : ready) order.Proven(step);
    }
    std::vector<std::string> notes(rows.size());
    if (rounds < 2) return notes;  // nothing waits for anything
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (round[i] == 0) continue;
        const std::string r = "round " + std::to_string(round[i]);
        const std::string after =
            order.HeldByJob(i) ? " after the device at " + FormatAddress(*rows[i].to) + " has left"
            : round[i] > 1 && freeRound[i] == 0 ? " after its step before"
                                                  : "";
        if (freeRound[i] != 0) {
            notes[i] = "round " + std::to_string(freeRound[i]) + " to a free address, " + r + " on to " +
                       FormatAddress(*rows[i].to) + after;
        } else if (rows[i].to) {
            notes[i] = r + after;
        }
    }
    return notes;
}

std::vector<std::uint32_t> FreeCandidates(const DeviceSettings& settings, const std::set<std::uint32_t>& avoid,
                                          std::size_t count) {
    std::vector<std::uint32_t> candidates;
    const auto own = CheckAddress(settings.IPAddress).value;
    const auto mask = CheckAddress(settings.NetMask).value;
    if (!own || !mask) return candidates;
    std::set<std::uint32_t> left = avoid;
    for (const std::string* address : {&settings.IPAddress, &settings.Gateway, &settings.ControllerIP}) {
        if (const auto parsed = CheckAddress(*address).value) left.insert(*parsed);
    }
    const std::uint32_t network = *own & *mask;
    const std::uint32_t broadcast = network | ~*mask;
    for (std::uint32_t address = broadcast - 1; address > network && candidates.size() < count; --address) {
        if (left.count(address) == 0) candidates.push_back(address);
    }
    return candidates;
}

}  // namespace tirv::fleet
