#pragma once
// The fleet window's side of tirvctl's journal (fleet/Journal): the records of
// one write job, and what undoing that job writes back.

#include <string>
#include <vector>

#include "fleet/Journal.h"

namespace tirv::fleetui {

// The records of the job named job in the journal at path; the error names
// the file's fault.
Checked<std::vector<fleet::JournalEntry>> ReadJournalJob(const std::string& path, const std::string& job);

// One device an undo writes back, as tirvctl's rollback plans it: where it
// answers now, what it holds there, and the settings it gets back.
struct UndoDevice {
    std::string host;
    DeviceSettings now;
    DeviceSettings restore;
};
std::vector<UndoDevice> PlanUndo(const std::vector<fleet::JournalEntry>& entries);

}  // namespace tirv::fleetui
