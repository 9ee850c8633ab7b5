#pragma once
// The device's side of the UDP text protocol, free of sockets: what the
// simulated device holds and how it answers each datagram.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Checked.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::sim {

// Four octet values, in the order they are written.
using Address = std::array<std::int32_t, 4>;

// The seven settings as the device holds them: numbers, so a reply can always
// be built from them.
struct DeviceValues {
    std::int32_t telemetryPort = 0;
    std::int32_t h323Port = 0;
    std::array<Address, 4> addresses{};  // gateway, IP address, controller IP, net mask
    std::string mac;

    bool operator==(const DeviceValues&) const = default;
};

// Where the IP address setting stands in DeviceValues::addresses.
inline constexpr std::size_t kIpAddressField = 1;

// The settings the device answers with when nothing else is given.
inline constexpr std::string_view kSampleReply =
    "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
DeviceValues SampleValues();

// The clock as the last clock command set it; year is the two-digit year of
// the 2000s. The simulator keeps it as set and does not run it on.
struct DeviceClock {
    int year = 0;
    int month = 1;
    int day = 1;
    int weekday = 1;  // Monday 1 to Sunday 7
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const DeviceClock&) const = default;
};

struct DeviceState {
    DeviceValues settings = SampleValues();
    std::optional<DeviceClock> clock;  // none until a clock command arrives
    // Set: the device answers no read until a write brings these settings
    // back (a fleet device that moved under --silent-after-move).
    std::optional<DeviceValues> silentUntil;

    bool operator==(const DeviceState&) const = default;
};

// Reads the layout shared by the settings reply and the settings write
// command: "<", two hexadecimal ports, four addresses of four hexadecimal
// octets, each field ended by "#", then the MAC text and a final ">". Strict:
// every numeric part must read as hexadecimal (leading zeros and either letter
// case allowed), and nothing may follow the ">".
Checked<DeviceValues> ParseSettingsText(std::string_view text);

// Four parts joined by ".", each read by ParseInteger: as bare hexadecimal
// digits (the device's forms) or as decimal text. No range check.
enum class Digits { Hexadecimal, Decimal };
std::optional<Address> ParseAddress(std::string_view text, Digits digits);

// The device's settings reply: hexadecimal without leading zeros.
std::string BuildSettingsReply(const DeviceValues& values);

// The values as the utility's decoder shows them (decimal texts).
DeviceSettings DisplaySettings(const DeviceValues& values);

// Reads a clock command, "USTTIME<YY*MM*DD*0W*hh*mm*ss>", 29 bytes, with a
// real calendar date and time.
Checked<DeviceClock> ParseClockCommand(std::string_view text);

// "2024-12-29T09:41:07 weekday=7".
std::string FormatClock(const DeviceClock& clock);

enum class DatagramKind { Read, Write, Clock, Echo, Unknown };
std::string_view KindName(DatagramKind kind);

// The kind by the datagram's first bytes alone, as HandleDatagram sees it.
DatagramKind ClassifyDatagram(std::string_view datagram);

// The longest MAC text a device takes by default: the most any tool of
// ours writes, so whatever a device holds can be read back and restored.
inline constexpr std::int32_t kDefaultMaxMac = 64;

// How a device takes what it receives, beyond the protocol itself.
struct DeviceRules {
    // Settings writes are checked and reported but change nothing.
    bool ignoreWrites = false;
    // A settings write with a longer MAC text (in bytes) is refused.
    std::int32_t maxMac = kDefaultMaxMac;

    bool operator==(const DeviceRules&) const = default;
};

// Why a MAC text is too long for the rules; empty when it is not.
std::string MacTooLong(std::string_view mac, std::int32_t maxMac);

struct Outcome {
    DatagramKind kind = DatagramKind::Unknown;
    bool changed = false;              // a write or clock command was taken
    std::optional<std::string> reply;  // what to send back, if anything
    std::optional<DeviceValues> replaced;  // the settings a taken write replaced
    std::string log;                   // the fields after kind= on the receive line
};

// Handles one received datagram of any length and content: answers "GO"
// (unless silent), takes well-formed write and clock commands, ignores the
// rest. Never throws for any input.
Outcome HandleDatagram(DeviceState& state, std::string_view datagram, const DeviceRules& rules = {});

}  // namespace tirv::sim
