#include "fleet-ui/Journal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli/Rollback.h"

namespace tirv::fleetui {

cli::Checked<std::vector<cli::JournalEntry>> ReadJournalJob(const std::string& path, const std::string& job) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {{}, "cannot open the journal " + cli::Quote(path) + ": " + std::strerror(errno)};
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!cli::IsJournal(text)) return {{}, cli::Quote(path) + " is not a journal of writes"};
    auto entries = cli::ReadJournal(text);
    if (!entries.value) return {{}, cli::Quote(path) + ": " + entries.error};
    std::erase_if(*entries.value, [&](const cli::JournalEntry& entry) { return entry.job != job; });
    if (entries.value->empty()) return {{}, cli::Quote(path) + " holds no records of the write job " + job};
    return entries;
}

std::vector<UndoDevice> PlanUndo(const std::vector<cli::JournalEntry>& entries) {
    std::vector<UndoDevice> devices;
    for (const cli::RollbackDevice& device : cli::PlanRollback(entries, std::nullopt)) {
        // What the device was sent last is what it holds now.
        DeviceSettings now = device.restore;
        for (const auto& entry : entries) {
            if (entry.status == cli::Status::Pending && entry.before && entry.after && entry.before->MAC == device.mac) {
                now = *entry.after;
            }
        }
        devices.push_back(UndoDevice{device.afterAddress, now, device.restore});
    }
    return devices;
}

}  // namespace tirv::fleetui
