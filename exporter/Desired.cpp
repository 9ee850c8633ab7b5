#include "exporter/Desired.h"

#include <algorithm>

#include "fleet/Values.h"

namespace tirv::exporter {

Checked<DesiredSettings> ReadDesired(const std::vector<DesiredFile>& files, const fleet::NameLookup& lookup) {
    DesiredSettings desired;
    std::unordered_map<std::uint32_t, std::string> givenIn;  // where each device was given
    for (const auto& file : files) {
        const auto rows = fleet::ReadApplyFile(file.text, lookup);
        if (!rows.value) return {{}, file.name + ": " + rows.error};
        for (std::size_t i = 0; i < rows.value->size(); ++i) {
            const auto& row = (*rows.value)[i];
            const std::string where = file.name + " row " + std::to_string(i + 1) + " (" + fleet::Printable(row.host) + ")";
            if (!row.target) return {{}, where + ": " + row.error};
            const auto [it, first] = givenIn.emplace(row.target->address, where);
            if (!first) return {{}, where + ": the same device as " + it->second + "; give each device once"};
            desired.emplace(row.target->address, row.change);
        }
    }
    return {std::move(desired), {}};
}

std::vector<std::pair<Field, bool>> Drift(const DeviceSettings& read, const fleet::SettingsChange& desired) {
    const auto differing = fleet::DifferingFields(read, fleet::Merge(read, desired));
    std::vector<std::pair<Field, bool>> drift;
    for (const Field field : kFields) {
        if (!desired[field]) continue;
        drift.emplace_back(field, std::find(differing.begin(), differing.end(), field) != differing.end());
    }
    return drift;
}

}  // namespace tirv::exporter
