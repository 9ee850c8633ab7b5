/*
 * Turns datagram text into settings and clock values and back, and applies one datagram at a time
 * to a device's state. HandleDatagram is the entry: it classifies the bytes, parses a clock
 * command or settings write in full and changes the state only after the checks pass, so a refused
 * datagram leaves it as it was. The Outcome carries the reply text, and sending it is left to the
 * caller. ParseSettingsText and BuildSettingsReply share one field order, which kSettingsTable
 * must follow too, so a change to that order touches all three.
 */
#include "sim/DeviceState.h"

#include <cstdio>
#include <span>
#include <utility>

#include "protocol/Settings.h"
#include "sim/OutputLines.h"

namespace tirv::sim {

namespace {

constexpr std::string_view kEchoStart = "Replied from ";
constexpr std::string_view kClockStart = "USTTIME";

// One part read as the utility's decoder reads it: hexadecimal digits only.
std::optional<std::int32_t> ReadHex(std::string_view part) {
    // The "$" in front makes TryParseInteger take the digits as hexadecimal: "FF" gives 255 and
    // "10" gives 16.
    return TryParseInteger("$" + std::string(part));
}

// Takes fields.size() fields, each ended by separator, off the front of
// working; false when a separator is missing (TakeField would then repeat
// the rest).
bool TakeFields(std::string& working, char separator, std::span<std::string> fields) {
    for (auto& field : fields) {
        // Tested before each take, so on false the earlier fields are already filled and cut from
        // working. On success working holds what follows the last separator taken.
        if (working.find(separator) == std::string::npos) return false;
        field = TakeField(working, separator);
    }
    return true;
}

std::string Describe(std::string_view what, std::string_view text, const char* problem) {
    return std::string(what) + " '" + std::string(text) + "' " + problem;
}

}  // namespace

std::string MacTooLong(std::string_view mac, std::int32_t maxMac) {
    // The limit itself still fits: with maxMac 64, 64 bytes pass and 65 are refused. maxMac must
    // not be negative, because the cast would turn it into a huge limit.
    if (mac.size() <= static_cast<std::size_t>(maxMac)) return {};
    return "MAC of " + std::to_string(mac.size()) + " bytes, more than " + std::to_string(maxMac);
}

DeviceValues SampleValues() {
    // Dereferenced without a test, so kSampleReply must stay a text that ParseSettingsText
    // accepts. Its ports are hexadecimal: 1788 becomes 6024.
    return *ParseSettingsText(kSampleReply).value;
}

Checked<DeviceValues> ParseSettingsText(std::string_view text) {
    if (text.empty() || text.front() != '<') return {{}, "does not start with '<'"};
    if (text.back() != '>') return {{}, "does not end with '>'"};
    // One character cannot be both "<" and ">", so text has at least two here and size() - 2
    // cannot wrap.
    std::string working(text.substr(1, text.size() - 2));
    if (working.find('>') != std::string::npos) return {{}, "'>' before the end"};

    std::array<std::string, 6> fields;
    // Six fields are taken, not seven, because no "#" ends the MAC: whatever follows the sixth "#"
    // stays in working.
    if (!TakeFields(working, '#', fields)) return {{}, "fewer than seven fields"};

    DeviceValues values;
    values.mac = working;  // free text; "#" allowed
    std::int32_t* const ports[] = {&values.telemetryPort, &values.h323Port};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto value = ReadHex(fields[i]);
        if (!value) return {{}, Describe(kSettingsTable[i].words, fields[i], "is not hexadecimal")};
        *ports[i] = *value;
    }
    for (std::size_t a = 0; a < 4; ++a) {
        // The two ports come first, so address a stands in field a + 2 and in the same row of
        // kSettingsTable: "C0.A8.77.8D" in field 3 becomes addresses[1] with 192, 168, 119, 141.
        const auto address = ParseAddress(fields[a + 2], Digits::Hexadecimal);
        if (!address) return {{}, Describe(kSettingsTable[a + 2].words, fields[a + 2], "is not four hexadecimal octets")};
        values.addresses[a] = *address;
    }
    return {values, {}};
}

std::optional<Address> ParseAddress(std::string_view text, Digits digits) {
    std::string rest(text);
    std::array<std::string, 4> parts;
    // Exactly three dots pass: "1.2.3" fails in TakeFields, and "1.2.3.4.5" leaves "4.5" in rest.
    if (!TakeFields(rest, '.', std::span(parts).first<3>()) || rest.find('.') != std::string::npos) {
        return std::nullopt;
    }
    parts[3] = rest;
    Address address{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = digits == Digits::Hexadecimal ? ReadHex(parts[i]) : TryParseInteger(parts[i]);
        if (!value) return std::nullopt;
        address[i] = *value;
    }
    return address;
}

std::string BuildSettingsReply(const DeviceValues& values) {
    std::string reply = "<" + FormatHex(values.telemetryPort) + "#" + FormatHex(values.h323Port);
    for (const auto& address : values.addresses) {
        // The "#" before the first octet ends the field in front of it, so the last address is
        // still open when the "#" before the MAC is added.
        for (std::size_t i = 0; i < 4; ++i) reply += (i == 0 ? "#" : ".") + FormatHex(address[i]);
    }
    return reply + "#" + values.mac + ">";
}

DeviceSettings DisplaySettings(const DeviceValues& values) {
    const auto dotted = [](const Address& address) {
        std::string text;
        for (std::size_t i = 0; i < 4; ++i) text += (i == 0 ? "" : ".") + std::to_string(address[i]);
        return text;
    };
    DeviceSettings settings;
    settings.TelemetryPort = std::to_string(values.telemetryPort);
    settings.H323Port = std::to_string(values.h323Port);
    // The four addresses follow the two ports in the device's order.
    for (std::size_t a = 0; a < values.addresses.size(); ++a) {
        settings.*kSettingsTable[a + 2].member = dotted(values.addresses[a]);
    }
    settings.MAC = values.mac;
    return settings;
}

Checked<DeviceClock> ParseClockCommand(std::string_view text) {
    constexpr std::size_t kLength = 29;
    // 8 bytes of start, 7 parts of 2, 6 separators and the ">" make 29. With the length fixed
    // first, the indexes below stay inside text.
    if (text.size() != kLength) {
        return {{}, std::to_string(text.size()) + " bytes, not " + std::to_string(kLength)};
    }
    // "USTTIME<" then seven two-digit parts at 8, 11, ... 26, "*" between, ">" last.
    if (!text.starts_with("USTTIME<") || text.back() != '>') return {{}, "not USTTIME<...>"};
    std::array<int, 7> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t at = 8 + 3 * i;
        if (i > 0 && text[at - 1] != '*') return {{}, "parts not separated by '*'"};
        const char tens = text[at];
        const char ones = text[at + 1];
        // Signs and spaces are refused here, so no part can be negative and the time needs only
        // upper limits below.
        if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return {{}, "a part is not two digits"};
        parts[i] = (tens - '0') * 10 + (ones - '0');
    }
    const DeviceClock clock{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]};
    if (clock.month < 1 || clock.month > 12) return {{}, "month out of range"};
    // Every year 2000 to 2099 divisible by 4 is a leap year.
    constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked first because it indexes kDays. February stands there with 29 days:
    // year 23 leaves remainder 3 and gets 28, year 24 keeps 29.
    const int days = clock.month == 2 && clock.year % 4 != 0 ? 28 : kDays[clock.month - 1];
    if (clock.day < 1 || clock.day > days) return {{}, "day out of range"};
    if (clock.weekday < 1 || clock.weekday > 7) return {{}, "weekday not 01 to 07"};
    if (clock.hour > 23 || clock.minute > 59 || clock.second > 59) return {{}, "time out of range"};
    return {clock, {}};
}

std::string FormatClock(const DeviceClock& clock) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d weekday=%d", 2000 + clock.year,
                  clock.month, clock.day, clock.hour, clock.minute, clock.second, clock.weekday);
    return buffer;
}

std::string_view KindName(DatagramKind kind) {
    switch (kind) {
        case DatagramKind::Read: return "read";
        case DatagramKind::Write: return "write";
        case DatagramKind::Clock: return "clock";
        case DatagramKind::Echo: return "echo";
        case DatagramKind::Unknown: break;
    }
    return "unknown";
}

DatagramKind ClassifyDatagram(std::string_view datagram) {
    // The whole datagram must match, so a read request with an extra byte is Unknown and gets no
    // reply.
    if (datagram == kReadRequest) return DatagramKind::Read;
    // The utility wraps every datagram it receives, our replies included.
    if (datagram.starts_with(kEchoStart)) return DatagramKind::Echo;
    // Only the start is compared, so a malformed clock command is still Clock and is logged with
    // the reason for its refusal.
    if (datagram.starts_with(kClockStart)) return DatagramKind::Clock;
    if (datagram.starts_with('<')) return DatagramKind::Write;
    return DatagramKind::Unknown;
}

Outcome HandleDatagram(DeviceState& state, std::string_view datagram, const DeviceRules& rules) {
    Outcome outcome;
    outcome.kind = ClassifyDatagram(datagram);
    const auto rejected = [&](const std::string& error) {
        outcome.log = "result=error reason=" + Quoted(error);
        return outcome;
    };
    switch (outcome.kind) {
        case DatagramKind::Read:
            // Silence holds back read replies only. Writes are still handled, since a write is
            // what ends it.
            if (state.silentUntil) {
                outcome.log = "result=silent";
                break;
            }
            outcome.reply = BuildSettingsReply(state.settings);
            break;
        case DatagramKind::Clock: {
            auto parsed = ParseClockCommand(datagram);
            if (!parsed.value) return rejected(parsed.error);
            state.clock = *parsed.value;
            outcome.changed = true;
            outcome.log = "result=ok clock=" + FormatClock(*state.clock);
            break;
        }
        case DatagramKind::Write: {
            auto parsed = ParseSettingsText(datagram);
            if (!parsed.value) return rejected(parsed.error);
            // Comes before ignoreWrites, so a MAC that is too long is reported as an error even
            // when writes are ignored.
            if (const std::string error = MacTooLong(parsed.value->mac, rules.maxMac); !error.empty()) {
                return rejected(error);
            }
            if (rules.ignoreWrites) {
                outcome.log = "result=ignored";
                break;
            }
            // Must run before the next line moves the parsed values away. All seven settings have
            // to match; a different write is stored, but the silence goes on.
            if (state.silentUntil == parsed.value) state.silentUntil.reset();
            outcome.replaced = std::exchange(state.settings, std::move(*parsed.value));
            outcome.changed = true;
            outcome.log = "result=ok";
            break;
        }
        case DatagramKind::Echo:
        case DatagramKind::Unknown:
            break;
    }
    return outcome;
}

}  // namespace tirv::sim
