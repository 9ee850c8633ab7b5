#pragma once
// The device's seven settings in one table: every program that shows, takes
// or names them reads their names, kinds and order here.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/DeviceProtocol.h"

namespace tirv {

enum class Field { TelemetryPort, H323Port, Gateway, IPAddress, ControllerIP, NetMask, MAC };

struct Setting {
    enum Kind { Port, Address, Text };
    Field field;
    Kind kind;
    std::string_view name;   // "telemetry_port": tirvctl's columns, CSV headers and JSON keys
    std::string_view words;  // "telemetry port": as the simulator's messages name it
    const char* caption;     // "Port Telemetry": the window's caption, UTF-8
    std::string DeviceSettings::*member;
};

// In the device's order: that of its reply and of the write command.
inline constexpr std::array<Setting, 7> kSettingsTable = {{
    {Field::TelemetryPort, Setting::Port, "telemetry_port", "telemetry port", "Port Telemetry",
     &DeviceSettings::TelemetryPort},
    {Field::H323Port, Setting::Port, "h323_port", "H323 port", "Port H323", &DeviceSettings::H323Port},
    {Field::Gateway, Setting::Address, "gateway", "gateway", "IP Шлюз", &DeviceSettings::Gateway},
    {Field::IPAddress, Setting::Address, "ip_address", "IP address", "IP Адрес", &DeviceSettings::IPAddress},
    {Field::ControllerIP, Setting::Address, "controller_ip", "controller IP", "IP контроллера трубки",
     &DeviceSettings::ControllerIP},
    {Field::NetMask, Setting::Address, "netmask", "net mask", "Маска сети", &DeviceSettings::NetMask},
    {Field::MAC, Setting::Text, "mac", "MAC", "MAC Адрес", &DeviceSettings::MAC},
}};

// The fields in the device's order.
inline constexpr std::array<Field, 7> kFields = [] {
    std::array<Field, 7> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = kSettingsTable[i].field;
    return fields;
}();

constexpr const Setting& SettingOf(Field field) {
    // The table stands in the enum's order, so a field is its own index.
    static_assert([] {
        for (std::size_t i = 0; i < kSettingsTable.size(); ++i) {
            if (static_cast<std::size_t>(kSettingsTable[i].field) != i) return false;
        }
        return true;
    }());
    return kSettingsTable[static_cast<std::size_t>(field)];
}

inline std::string& Value(DeviceSettings& settings, Field field) { return settings.*SettingOf(field).member; }
inline const std::string& Value(const DeviceSettings& settings, Field field) {
    return settings.*SettingOf(field).member;
}

// "telemetry-port": the name with "-" for "_", as the command lines spell it.
inline std::string DashedName(Field field) {
    std::string name(SettingOf(field).name);
    for (char& c : name) c = c == '_' ? '-' : c;
    return name;
}

}  // namespace tirv
