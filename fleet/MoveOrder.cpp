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

MoveOrder::MoveOrder(std::vector<MoveRow> rows, std::size_t longestLine)
    : rows_(std::move(rows)), longestLine_(longestLine), state_(rows_.size(), State::Waiting) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto& own = rowsOf_[rows_[i].device];
        // Where each device answers when the job starts: its first row's target.
        if (own.empty() && rows_[i].from) Occupy(occupant_, *rows_[i].from, rows_[i].device);
        own.push_back(i);
        candidates_.insert(i);
        for (const auto& address : {rows_[i].from, rows_[i].to}) {
            if (address) addresses_.insert(*address);
        }
    }
}

void MoveOrder::Occupy(std::map<std::uint32_t, std::size_t>& holders, std::uint32_t address, std::size_t device) {
    holders[address] = device;
    heldBy_[device].insert(address);
}

void MoveOrder::Leave(std::map<std::uint32_t, std::size_t>& holders, std::uint32_t address, std::size_t device) {
    const auto it = holders.find(address);
    if (it == holders.end() || it->second != device) return;
    holders.erase(it);
    const auto holds = [&](const std::map<std::uint32_t, std::size_t>& other) {
        const auto at = other.find(address);
        return at != other.end() && at->second == device;
    };
    if (!holds(occupant_) && !holds(reserved_)) heldBy_[device].erase(address);
    Wake(address);
}

void MoveOrder::Wake(std::uint32_t address) {
    const auto it = waitersOn_.find(address);
    if (it == waitersOn_.end()) return;
    candidates_.insert(it->second.begin(), it->second.end());
    waitersOn_.erase(it);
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

void MoveOrder::Block(std::size_t device, Status status, const std::string& detail, const std::string& cause) {
    for (const std::size_t row : rowsOf_.at(device)) {
        if (state_[row] != State::Waiting) continue;
        state_[row] = State::Blocked;
        blocked_.push_back(Blocked{row, status, detail});
    }
    stuckWhy_.emplace(device, cause);
    // It stays put: those waiting for its addresses learn so.
    for (const std::uint32_t address : heldBy_[device]) Wake(address);
}

void MoveOrder::GoRound(std::size_t row, std::vector<Step>& ready) {
    state_[row] = State::Started;
    heldByJob_.insert(row);
    ready.push_back(Step{row, true});
}

void MoveOrder::WalkLine(std::size_t row, std::vector<Step>& ready, std::map<std::size_t, std::size_t>& inLine) {
    // Each row has one holder, so the way from row either ends or runs into one ring.
    std::vector<std::size_t> way;
    std::set<std::size_t> onWay;
    std::size_t ahead = 1;  // the rows ahead of the way's last: the one that moves now
    for (std::size_t at = row;;) {
        if (const auto known = inLine.find(at); known != inLine.end()) {
            ahead = known->second + 1;
            break;
        }
        if (onWay.count(at) > 0) {
            const auto ring = std::find(way.begin(), way.end(), at);
            GoRound(*std::min_element(ring, way.end()), ready);
            for (const std::size_t r : way) inLine[r] = 0;
            return;
        }
        way.push_back(at);
        onWay.insert(at);
        const auto holder = HolderOf(at);
        const auto next = holder ? NextOf(*holder) : std::nullopt;
        if (!next || state_[*next] != State::Waiting || !HolderOf(*next)) break;
        at = *next;
    }
    // From the front of the line back.
    for (auto r = way.rbegin(); r != way.rend(); ++r) {
        inLine[*r] = ahead;
        // A row goes round once: one that did already waits where it is.
        if (ahead > longestLine_ && state_[*r] == State::Waiting && inTurn_.count(*r) == 0 && freeOf_.count(*r) == 0) {
            GoRound(*r, ready);
            cuts_.insert(*r);
            inLine[*r] = 0;
        }
        ahead = inLine[*r] + 1;
    }
}

void MoveOrder::Consider(std::size_t i, std::vector<Step>& ready, std::map<std::size_t, std::size_t>& inLine) {
    if (state_[i] != State::Waiting || NextOf(rows_[i].device) != i) return;
    const MoveRow& move = rows_[i];
    const auto holder = HolderOf(i);
    if (!holder) {
        state_[i] = State::Started;
        if (move.to) Occupy(reserved_, *move.to, move.device);
        ready.push_back(Step{i, false});
        return;
    }
    heldByJob_.insert(i);
    const std::string to = FormatAddress(*move.to);
    const std::string& holderHost = rows_[rowsOf_.at(*holder).front()].host;
    if (const auto stuck = stuckWhy_.find(*holder); stuck != stuckWhy_.end()) {
        const std::string cause = stuck->second;  // the first cause, not a chain of them
        return Block(move.device, Status::Skipped,
                     "not started: the device at " + to + " (" + holderHost + ") did not leave: " + cause, cause);
    }
    // A holder none of whose rows takes it away from there stays.
    const auto& own = rowsOf_.at(*holder);
    const auto next = NextOf(*holder);
    const bool leaves = next && std::any_of(std::find(own.begin(), own.end(), *next), own.end(), [&](std::size_t r) {
        return rows_[r].from == move.to && rows_[r].to && rows_[r].to != move.to;
    });
    if (!leaves && (!next || state_[*next] != State::Started)) {
        const std::string detail = "address conflict: " + holderHost +
                                   (rows_[own.front()].from == move.to ? " stays at " : " moves to ") + to +
                                   " in this run too";
        return Block(move.device, Status::Refused, detail, rows_[i].host + " was refused");
    }
    waitersOn_[*move.to].push_back(i);
    WalkLine(i, ready, inLine);
    if (Waiting(i) && toldWaiting_.insert(i).second) {
        waiting_.push_back(i);
        ahead_[i] = inLine[i];
    }
}

std::vector<MoveOrder::Step> MoveOrder::TakeReady() {
    std::vector<Step> ready;
    std::map<std::size_t, std::size_t> inLine;
    while (!candidates_.empty()) {
        const std::size_t i = *candidates_.begin();
        candidates_.erase(candidates_.begin());
        Consider(i, ready, inLine);
    }
    std::sort(ready.begin(), ready.end(), [](const Step& a, const Step& b) { return a.row < b.row; });
    return ready;
}

std::vector<MoveOrder::Blocked> MoveOrder::TakeBlocked() { return std::exchange(blocked_, {}); }

std::vector<std::size_t> MoveOrder::TakeWaiting() {
    // Those nearest the front of their line first: their turn comes first.
    std::vector<std::size_t> waiting;
    for (const std::size_t row : std::exchange(waiting_, {})) {
        if (Waiting(row)) waiting.push_back(row);
    }
    std::stable_sort(waiting.begin(), waiting.end(), [&](std::size_t a, std::size_t b) { return ahead_[a] < ahead_[b]; });
    return waiting;
}

void MoveOrder::CutLongLines(std::size_t longestLine) {
    if (longestLine >= longestLine_) return;
    longestLine_ = longestLine;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (state_[row] == State::Waiting) candidates_.insert(row);
    }
}

void MoveOrder::Left(const Step& step) {
    const MoveRow& move = rows_[step.row];
    if (move.from) Leave(occupant_, *move.from, move.device);
}

void MoveOrder::TakeFree(std::size_t row, std::uint32_t address) {
    freeOf_[row] = address;
    Occupy(reserved_, address, rows_[row].device);
    addresses_.insert(address);
}

bool MoveOrder::WaitInstead(std::size_t row) {
    if (cuts_.erase(row) == 0) return false;
    inTurn_.insert(row);
    state_[row] = State::Waiting;
    candidates_.insert(row);
    return true;
}

void MoveOrder::Proven(const Step& step) {
    MoveRow& move = rows_[step.row];
    const std::size_t device = move.device;
    if (step.toFree) {
        const std::uint32_t free = freeOf_.at(step.row);
        const std::uint32_t from = *move.from;
        Occupy(occupant_, free, device);
        Leave(reserved_, free, device);
        move.from = free;
        state_[step.row] = State::Waiting;  // on to its own new address
        candidates_.insert(step.row);
        Leave(occupant_, from, device);
        return;
    }
    state_[step.row] = State::Done;
    ++nextOf_[device];
    if (move.to) {
        Occupy(occupant_, *move.to, device);
        Leave(reserved_, *move.to, device);
        Leave(occupant_, *move.from, device);
    }
    // Where it is now it may stay: those waiting for its addresses look again.
    for (const std::uint32_t address : heldBy_[device]) Wake(address);
    if (const auto next = NextOf(device)) candidates_.insert(*next);
}

void MoveOrder::Failed(const Step& step, const std::string& why) {
    // Its address stays taken, and so does the one it was sent to: it may be there.
    state_[step.row] = State::Done;
    ++nextOf_[rows_[step.row].device];
    Block(rows_[step.row].device, Status::Skipped, "not started: the step before of this device failed: " + why, why);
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
