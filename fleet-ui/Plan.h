#pragma once
// The checks of tirvctl's apply run on every changed row before anything is
// sent: what each device would hold afterwards, and why a row is refused.

#include <string>
#include <vector>

#include "fleet/Fields.h"

namespace tirv::fleetui {

struct PlannedWrite {
    std::string host;
    DeviceSettings before;
    DeviceSettings after;
    fleet::SettingsChange change;
    std::string refusal;  // empty when the row may be sent
    std::string note;     // why nothing is sent though nothing stands against it
    std::string detail;   // what the engine says of a write that is sent (an undo's step: the move it undoes)
    bool keepable = false;  // an undo's step of a device changed since: not sent when the changed are kept
};

struct PlanInput {
    std::string host;
    DeviceSettings known;  // as the device last answered
    fleet::SettingsChange change;
};

// The new settings' checks (no --force: every subnet problem refuses) and
// the address claims of one job: two rows never move onto one address.
std::vector<PlannedWrite> PlanWrites(const std::vector<PlanInput>& rows);

}  // namespace tirv::fleetui
