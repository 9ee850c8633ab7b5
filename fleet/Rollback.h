#pragma once
// Rollback: every device a journal records as written gets its earliest
// "before" settings back, the most recent job first. The device is found by
// its MAC at its "after" address, then at its "before" address.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "fleet/ApplyFile.h"
#include "fleet/Fleet.h"
#include "fleet/Journal.h"
#include "fleet/Rows.h"

namespace tirv::fleet {

struct RollbackDevice {
    std::string mac;              // as the device answered before it was written
    std::string afterAddress;     // where its most recent write moved it
    std::string beforeAddress;    // where it answered before its earliest write
    DeviceSettings restore;       // its earliest "before" settings
};

// The devices with a pending record from since on, most recent job first
// (jobs in the order the journal holds them), then in journal order.
std::vector<RollbackDevice> PlanRollback(const std::vector<JournalEntry>& entries, std::optional<std::time_t> since);

struct LocatedDevices {
    std::vector<ApplyRow> rows;  // found: written back by the job
    std::vector<Row> missing;    // found at neither address
};

// Reads each device at its "after" address, then at its "before" one, and
// keeps the address that answers with its MAC.
LocatedDevices LocateDevices(const FleetOptions& options, const std::vector<RollbackDevice>& devices);

}  // namespace tirv::fleet
