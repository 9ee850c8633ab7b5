#pragma once
// Prometheus' text exposition format for a probe and for the exporter's own
// metrics, and the service discovery's JSON for a scan.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Fleet.h"

namespace tirv::exporter {

// A label's value: "\" as "\\", '"' as "\"" and a line feed as "\n".
std::string EscapeLabelValue(std::string_view utf8);

using Labels = std::vector<std::pair<std::string, std::string>>;  // name, UTF-8 value

// A family's HELP and TYPE lines, then its samples.
class MetricsText {
public:
    void Family(std::string_view name, std::string_view type, std::string_view help);
    void Sample(std::string_view name, const Labels& labels, double value);
    void Sample(std::string_view name, double value) { Sample(name, {}, value); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// One probe: the read's outcome, or none when the reply port could not be had in time.
struct Probe {
    std::optional<fleet::ReadOutcome> read;
    std::chrono::duration<double> duration{};
    int attempts = 1;  // 1 + retries, for the status of a read that failed
};

// tirv_probe_success, _duration_seconds, _port_busy, tirv_probe_status (the
// engine's status name), tirv_device_info with the settings read as
// Windows-1251, and with desired settings tirv_device_drift for each and
// tirv_device_drift_settings.
std::string ProbeText(const Probe& probe, const fleet::SettingsChange* desired);

// A device found by a scan: the address it answered at and its settings.
struct Found {
    std::uint32_t address;
    DeviceSettings settings;
};

// [{"targets": ["A.B.C.D"], "labels": {"__meta_tirv_mac": ..., ...}}, ...]: one
// group for each device, labelled with its seven settings.
std::string DiscoveryJson(const std::vector<Found>& found);

}  // namespace tirv::exporter
