#include "fleet-ui/Journal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fleet/Rollback.h"

namespace tirv::fleetui {

Checked<std::vector<fleet::JournalEntry>> ReadJournalJob(const std::string& path, const std::string& job) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {{}, "cannot open the journal " + fleet::Quote(path) + ": " + std::strerror(errno)};
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!fleet::IsJournal(text)) return {{}, fleet::Quote(path) + " is not a journal of writes"};
    auto entries = fleet::ReadJournal(text);
    if (!entries.value) return {{}, fleet::Quote(path) + ": " + entries.error};
    std::erase_if(*entries.value, [&](const fleet::JournalEntry& entry) { return entry.job != job; });
    if (entries.value->empty()) return {{}, fleet::Quote(path) + " holds no records of the write job " + job};
    return entries;
}

std::vector<UndoDevice> PlanUndo(const std::vector<fleet::JournalEntry>& entries) {
    std::vector<UndoDevice> devices;
    for (const fleet::Chain& chain : fleet::PlanRollback(entries)) {
        devices.push_back(UndoDevice{chain.last.address, chain.held, chain.restore});
    }
    return devices;
}

}  // namespace tirv::fleetui
