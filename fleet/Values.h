#pragma once
// The command line's value forms: decimal ports, dotted decimal IPv4
// addresses, and the MAC text the write command can carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Checked.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleet {

// 1 to 5 decimal digits, lowest to 65535.
Checked<std::uint16_t> CheckPort(std::string_view text, std::uint16_t lowest = 0);

// The address rule of protocol/SettingsRules.h, and no leading zeros (010
// would read as 8 to some tools). Host byte order.
Checked<std::uint32_t> CheckAddress(std::string_view text);

// The MAC rule of protocol/SettingsRules.h.
Checked<std::string> CheckMac(std::string_view text);

// A decimal number lo to hi, for the counts and times of the command line.
Checked<long long> CheckNumber(std::string_view text, long long lo, long long hi);

// The text between single quotes, as messages show a value.
std::string Quote(std::string_view text);

// The parts with separator between them: "a; b; c".
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// Bytes as a terminal may show them (protocol's Printable, the backslash as
// \x5C). The text table and every message on standard error pass through it.
inline std::string Printable(std::string_view bytes) { return tirv::Printable(bytes, Backslash::AsHex); }

}  // namespace tirv::fleet
