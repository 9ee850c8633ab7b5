#include "exporter/Exposition.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "exporter/Desired.h"
#include "fleet/Write.h"
#include "protocol/Cp1251.h"

namespace tirv::exporter {

namespace {

std::string Number(double value) {
    if (std::isnan(value)) return "NaN";
    if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

std::string EscapeLabelValue(std::string_view utf8) {
    std::string escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void MetricsText::Family(std::string_view name, std::string_view type, std::string_view help) {
    text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void MetricsText::Sample(std::string_view name, const Labels& labels, double value) {
    text_.append(name);
    if (!labels.empty()) {
        text_ += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) text_ += ',';
            text_.append(labels[i].first).append("=\"").append(EscapeLabelValue(labels[i].second)).append("\"");
        }
        text_ += '}';
    }
    text_.append(" ").append(Number(value)).append("\n");
}

std::string ProbeText(const Probe& probe, const fleet::SettingsChange* desired) {
    const bool answered = probe.read && probe.read->kind == fleet::ReadOutcome::Kind::Settings;
    MetricsText out;
    out.Family("tirv_probe_success", "gauge", "1 when the device answered GO with a complete settings reply.");
    out.Sample("tirv_probe_success", answered ? 1 : 0);
    out.Family("tirv_probe_duration_seconds", "gauge", "How long the probe took, waiting for the reply port included.");
    out.Sample("tirv_probe_duration_seconds", probe.duration.count());
    out.Family("tirv_probe_port_busy", "gauge",
               "1 when another program held the reply port for the whole scrape timeout: nothing was sent.");
    out.Sample("tirv_probe_port_busy", probe.read ? 0 : 1);
    if (!probe.read) return out.Text();

    const std::string status(
        fleet::StatusName(answered ? fleet::Status::Ok : fleet::ReadFailureRow("", *probe.read, probe.attempts).status));
    out.Family("tirv_probe_status", "gauge", "The read's status, as tirvctl names it.");
    out.Sample("tirv_probe_status", {{"status", status}}, 1);
    if (!answered) return out.Text();

    const DeviceSettings& settings = probe.read->settings;
    Labels info;
    for (const Field field : kFields) {
        info.emplace_back(std::string(fleet::ColumnName(field)), Cp1251ToUtf8(Value(settings, field)));
    }
    out.Family("tirv_device_info", "gauge", "The device's seven settings as it reported them.");
    out.Sample("tirv_device_info", info, 1);
    if (!desired) return out.Text();

    const auto drift = Drift(settings, *desired);
    int drifted = 0;
    out.Family("tirv_device_drift", "gauge", "1 when the device holds another value than the desired file gives.");
    for (const auto& [field, differs] : drift) {
        out.Sample("tirv_device_drift", {{"setting", std::string(fleet::ColumnName(field))}}, differs ? 1 : 0);
        drifted += differs ? 1 : 0;
    }
    out.Family("tirv_device_drift_settings", "gauge", "How many settings differ from the desired file.");
    out.Sample("tirv_device_drift_settings", drifted);
    return out.Text();
}

std::string DiscoveryJson(const std::vector<Found>& found) {
    auto groups = nlohmann::json::array();
    for (const auto& device : found) {
        nlohmann::json labels = nlohmann::json::object();
        for (const Field field : kFields) {
            labels["__meta_tirv_" + std::string(fleet::ColumnName(field))] = Cp1251ToUtf8(Value(device.settings, field));
        }
        groups.push_back({{"targets", {FormatAddress(device.address)}}, {"labels", labels}});
    }
    return groups.dump() + "\n";
}

}  // namespace tirv::exporter
