#pragma once
// The settings each device should hold: apply's CSV files (a host column and
// any of the seven settings' columns), and how a device's settings drift from them.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fleet/ApplyFile.h"

namespace tirv::exporter {

// The desired settings by the device's address.
using DesiredSettings = std::unordered_map<std::uint32_t, fleet::SettingsChange>;

// One file's text and the name its errors go by.
struct DesiredFile {
    std::string name;
    std::string text;
};

// Every row of every file; the error names the file and the row: a bad row
// (apply's reasons) or a device given in two files.
Checked<DesiredSettings> ReadDesired(const std::vector<DesiredFile>& files, const fleet::NameLookup& lookup);

// For each setting desired, in the device's order: true when the device holds
// another value (as apply would write it).
std::vector<std::pair<Field, bool>> Drift(const DeviceSettings& read, const fleet::SettingsChange& desired);

}  // namespace tirv::exporter
