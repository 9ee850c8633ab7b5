#pragma once
// The seven settings as tirvctl names them (protocol/Settings.h), the checks of given values and of
// new settings as a whole, and the write command built from them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/Values.h"
#include "protocol/DeviceProtocol.h"
#include "protocol/Settings.h"

namespace tirv::fleet {

// "telemetry_port" ...: the column of the tables, the CSV files and the JSON keys.
inline std::string_view ColumnName(Field field) { return SettingOf(field).name; }
// "--telemetry-port" ...
inline std::string OptionName(Field field) { return "--" + DashedName(field); }

// A given value checked as its field requires (port, address or MAC text),
// in the form the device's reply decodes to ("06024" gives "6024").
Checked<std::string> CheckFieldValue(Field field, std::string_view text);

// The fields to change; the rest keep the values read from the device.
struct SettingsChange {
    std::array<std::optional<std::string>, 7> values;
    std::optional<std::string>& operator[](Field field) { return values[static_cast<std::size_t>(field)]; }
    const std::optional<std::string>& operator[](Field field) const {
        return values[static_cast<std::size_t>(field)];
    }
};

DeviceSettings Merge(const DeviceSettings& read, const SettingsChange& change);

// The network and broadcast addresses of the subnet of ip under mask, which
// no device may hold; none for a mask of no prefix, a /31 or a /32 (which
// have none of their own).
struct SubnetEnds {
    std::uint32_t network;
    std::uint32_t broadcast;
};
std::optional<SubnetEnds> SubnetEndsOf(std::uint32_t ip, std::uint32_t mask);

// What stands against new settings, written over the device's settings
// before (none: every value is new): `fatal` no --force lifts (a value that is
// not of its field's form, a new IP address or gateway that makes the device
// its own gateway); `forceable` the subnet checks that --force skips.
struct SettingsProblems {
    std::optional<std::string> fatal;
    std::vector<std::string> forceable;
};
SettingsProblems CheckNewSettings(const DeviceSettings& settings,
                                  const std::optional<DeviceSettings>& before = std::nullopt);

// The settings write command as the window builds it: the ports' decimal
// texts, the addresses' padded hex forms, the MAC text. Failure (ConversionError
// among them) when a value does not convert.
std::string BuildWriteCommand(const DeviceSettings& settings);

// The fields whose values differ, in device order.
std::vector<Field> DifferingFields(const DeviceSettings& a, const DeviceSettings& b);

}  // namespace tirv::fleet
