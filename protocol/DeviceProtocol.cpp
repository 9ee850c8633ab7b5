/*
 * Translates between the device's text messages and the decimal texts shown to people. Number
 * reading rests on TryParseInteger: ParseInteger adds the exception, and reply fields go through
 * it with a "$" put in front. TakeField cuts up a reply by shortening one working string, so
 * fields must be taken in the order they stand. DecodeCompleteReply checks the whole shape first
 * and leaves the values to the lenient DecodeSettingsReply. In the other direction, the Build
 * functions assemble commands from setting texts and clock readings.
 */
#include "protocol/DeviceProtocol.h"

#include "protocol/Settings.h"

#include <array>
#include <cstdio>

namespace tirv {

namespace {

// Appended step by step: gcc 12 at -O3 warns falsely (-Wrestrict) on
// "'" + std::string(...).
std::string ConversionMessage(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 32);
    message += '\'';
    message += text;
    message += "' is not a valid integer value";
    return message;
}

// Takes both letter cases; -1 marks a character that is no digit, which the callers turn into a
// rejection.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

ConversionError::ConversionError(std::string_view text) : Failure(ConversionMessage(text)) {}

// Spaces, sign and prefix are taken in that order: "-$10" gives -16, while "$-10" is rejected
// because "-" is no digit. A trailing space is rejected for the same reason.
std::optional<std::int32_t> TryParseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, a lone sign or a bare prefix such as "0x" has no digits left and is no number.
    if (i == text.size()) return std::nullopt;

    if (hex) {
        std::uint32_t value = 0;
        int significant = 0;
        for (; i < text.size(); ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) return std::nullopt;
            // Leading zeros do not count, so "$0000000001" is 1, while a ninth significant digit
            // would push the first out of the 32 bits.
            if (significant > 0 || digit != 0) ++significant;
            if (significant > 8) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        // The digits are a 32-bit pattern; a sign negates it with wrap-around.
        return static_cast<std::int32_t>(negative ? 0u - value : value);
    }

    // The negative side reaches one further: "-2147483648" converts, "2147483648" does not.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so value stays far below the 64-bit range however long the
        // text is.
        if (value > limit) return std::nullopt;
    }
    // Negated in 64 bits, since 2147483648 has no positive 32-bit form.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                    : static_cast<std::int32_t>(value);
}

std::int32_t ParseInteger(std::string_view text) {
    const auto value = TryParseInteger(text);
    if (!value) throw ConversionError(text);
    return *value;
}

std::string Printable(std::string_view bytes, Backslash backslash) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Unsigned, because a negative char would make the shift below index outside kHexDigits.
        const auto byte = static_cast<unsigned char>(c);
        // With Escape, quote and backslash end here; with AsHex, the quote goes to the plain
        // branch and the backslash on to the \xHH one.
        if (backslash == Backslash::Escape && (c == '"' || c == '\\')) {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            text += c;
        } else {
            text += "\\x";
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0xF];
        }
    }
    return text;
}

std::string FormatAddress(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::string FormatHex(std::int32_t value) {
    // Read as unsigned, -1 becomes FFFFFFFF, which just fills the eight places.
    auto rest = static_cast<std::uint32_t>(value);
    std::array<char, 8> reversed{};
    std::size_t n = 0;
    // Digits come lowest first: 4000 stores '0', 'A', 'F' and is read backwards as "FA0". The body
    // runs once even for zero, which gives "0".
    do {
        reversed[n++] = kHexDigits[rest % 16];
        rest /= 16;
    } while (rest != 0);
    return std::string(reversed.rend() - static_cast<std::ptrdiff_t>(n), reversed.rend());
}

std::string TakeField(std::string& working, char separator) {
    const auto at = working.find(separator);
    // Nothing is removed here, so a further call with the same separator returns the same text
    // again.
    if (at == std::string::npos) return working;
    std::string field = working.substr(0, at);
    working.erase(0, at + 1);
    return field;
}

namespace {

// One raw field of a reply read as hexadecimal, shown as signed decimal.
std::optional<std::string> HexFieldToDecimal(const std::string& raw) {
    // The prefix forces base 16, so "0FA0" becomes "4000". A field above 7FFFFFFF comes out
    // negative, and an empty one leaves a bare "$", which does not convert.
    const auto value = TryParseInteger("$" + raw);
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

std::optional<std::string> HexOctetsToDecimal(const std::array<std::string, 4>& raw) {
    std::string result;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto octet = HexFieldToDecimal(raw[i]);
        // One bad octet discards the whole address, so a setting is never written in part.
        if (!octet) return std::nullopt;
        if (i > 0) result += '.';
        result += *octet;
    }
    return result;
}

}  // namespace

void DecodeSettingsReply(std::string_view text, DeviceSettings& settings) {
    std::string working(text);

    std::string telemetry = TakeField(working, '#');
    // The frame's opening '<' is still on the first field and would make its conversion fail.
    std::erase(telemetry, '<');
    const std::string h323 = TakeField(working, '#');
    std::array<std::array<std::string, 4>, 4> addresses;  // gateway, IP, controller, mask
    for (auto& octets : addresses) {
        // The first three octets end at '.', the fourth at the '#' that closes the address field.
        for (std::size_t i = 0; i < 4; ++i) octets[i] = TakeField(working, i < 3 ? '.' : '#');
    }
    // Without a closing '>', all the text still in working becomes the MAC.
    const std::string mac = TakeField(working, '>');

    // Numeric settings stop at the first one that does not convert; the
    // decoder never reports that.
    const std::optional<std::string> values[] = {
        HexFieldToDecimal(telemetry),    HexFieldToDecimal(h323),         HexOctetsToDecimal(addresses[0]),
        HexOctetsToDecimal(addresses[1]), HexOctetsToDecimal(addresses[2]), HexOctetsToDecimal(addresses[3])};
    // The numeric settings stand first in the device's order.
    for (std::size_t i = 0; i < std::size(values) && values[i]; ++i) settings.*kSettingsTable[i].member = *values[i];
    settings.MAC = mac;
}

namespace {

bool HexDigits(std::string_view text, std::size_t most) {
    if (text.empty() || text.size() > most) return false;
    for (const char c : text) {
        if (HexDigitValue(c) < 0) return false;
    }
    return true;
}

bool HexOctets(std::string_view text) {
    for (int i = 0; i < 4; ++i) {
        const auto dot = text.find('.');
        // True when a dot is missing in the first three rounds or present in the fourth, so only
        // texts with exactly three dots get through.
        if ((i < 3) == (dot == std::string_view::npos)) return false;
        // In the fourth round dot is npos, and substr then gives all that remains.
        if (!HexDigits(text.substr(0, dot), 2)) return false;
        text.remove_prefix(i < 3 ? dot + 1 : text.size());
    }
    return true;
}

}  // namespace

std::optional<DeviceSettings> DecodeCompleteReply(std::string_view text) {
    // The size is tested first because front and back need a text that is not empty.
    if (text.size() < 2 || text.front() != '<' || text.back() != '>') return std::nullopt;
    std::string_view rest = text.substr(1, text.size() - 2);
    std::array<std::string_view, 7> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto at = rest.find('#');
        // The same test as in HexOctets, here for six '#' and no seventh.
        if ((i < 6) == (at == std::string_view::npos)) return std::nullopt;
        fields[i] = rest.substr(0, at);
        rest.remove_prefix(i < 6 ? at + 1 : rest.size());
    }
    if (!HexDigits(fields[0], 4) || !HexDigits(fields[1], 4)) return std::nullopt;
    for (std::size_t i = 2; i < 6; ++i) {
        if (!HexOctets(fields[i])) return std::nullopt;
    }
    if (fields[6].empty() || fields[6].find_first_of("<>") != std::string_view::npos) return std::nullopt;
    DeviceSettings settings;
    // With the shape checked, no field can stop the lenient decoder early, so every member gets
    // its value from the reply.
    DecodeSettingsReply(text, settings);
    return settings;
}

std::optional<std::array<std::int32_t, 4>> AddressOctets(std::string_view text) {
    std::string working(text);
    std::array<std::string, 4> parts;
    for (std::size_t i = 0; i < 3; ++i) parts[i] = TakeField(working, '.');
    // The rest keeps any further dot: "1.2.3.4.5" leaves "4.5" here, on which ParseInteger throws.
    parts[3] = working;
    for (const auto& part : parts) {
        // Looked for before any conversion, so "1..x.4" gives no result, not a ConversionError.
        if (part.empty()) return std::nullopt;
    }
    std::array<std::int32_t, 4> values{};
    for (std::size_t i = 0; i < 4; ++i) values[i] = ParseInteger(parts[i]);
    return values;
}

bool IsContiguousNetMask(const std::array<std::int32_t, 4>& octets) {
    std::uint32_t mask = 0;
    // The first octet ends up highest: 255, 255, 255, 0 gives 0xFFFFFF00.
    for (const std::int32_t octet : octets) mask = (mask << 8) | (static_cast<std::uint32_t>(octet) & 0xFF);
    return PrefixLength(mask).has_value();
}

std::optional<int> PrefixLength(std::uint32_t mask) {
    // The ones before the zeros: inverted, the mask is a run of low ones.
    const std::uint32_t hostPart = ~mask;
    if ((hostPart & (hostPart + 1)) != 0) return std::nullopt;
    int length = 0;
    // Each shift pushes out one leading one: 0xFFFFFF00 is used up after 24 rounds, and mask 0
    // takes none.
    for (std::uint32_t m = mask; m != 0; m <<= 1) ++length;
    return length;
}

std::optional<AddressForms> EncodeAddressOctets(std::string_view text) {
    const auto values = AddressOctets(text);
    if (!values) return std::nullopt;
    AddressForms forms;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            forms.plain += '.';
            forms.padded += '.';
        }
        const std::string hex = FormatHex((*values)[i]);
        forms.plain += hex;
        if ((*values)[i] < 16) forms.padded += '0';
        forms.padded += hex;
    }
    return forms;
}

std::uint16_t ParsePort(std::string_view text) {
    const std::int32_t value = ParseInteger(text);
    // Tested before the cast, which would turn 65536 into 0.
    if (value < 0 || value > 65535) {
        throw Failure("'" + std::string(text) + "' is not a port number (0 to 65535)");
    }
    return static_cast<std::uint16_t>(value);
}

void CheckPortNumber(std::int32_t port) {
    if (port < 0 || port > 65535) {
        throw Failure("Port " + std::to_string(port) + " is not a port number (0 to 65535); nothing was sent");
    }
}

std::string BuildSettingsWrite(std::string_view telemetryPort, std::string_view h323Port,
                               std::string_view gateway, std::string_view ipAddress,
                               std::string_view controllerIp, std::string_view netMask,
                               std::string_view mac) {
    // Ports come in as typed and go out in hexadecimal, "4000" as "FA0"; the addresses and the MAC
    // are inserted just as passed, so the caller must have them encoded and checked.
    const std::string telemetry = FormatHex(ParseInteger(telemetryPort));
    const std::string h323 = FormatHex(ParseInteger(h323Port));
    std::string command = "<";
    for (std::string_view part : {std::string_view(telemetry), std::string_view(h323), gateway,
                                  ipAddress, controllerIp, netMask}) {
        command += part;
        command += '#';
    }
    command += mac;
    command += '>';
    return command;
}

std::tm LocalTime(std::time_t time) {
    std::tm local{};
    // Fills the local struct, not the static one that localtime shares between callers.
    localtime_r(&time, &local);
    return local;
}

std::string BuildClockCommand(const std::tm& localTime) {
    // tm_wday counts Sunday as 0; the device numbers Monday 1 to Sunday 7.
    const int weekDay = ((localTime.tm_wday % 7) + 7) % 7;
    const int isoWeekDay = weekDay == 0 ? 7 : weekDay;
    // Wide arithmetic: a std::tm at the ends of the int range must not overflow.
    const auto twoDigits = [](long long value) {
        char buffer[4];
        // Folds into 0 to 99, negatives included, so two digits and the terminator fit the buffer:
        // 2024 gives "24", -1 gives "99".
        std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(((value % 100) + 100) % 100));
        return std::string(buffer);
    };
    // The weekday is a single digit from 1 to 7, so its leading zero is written out: Sunday goes
    // as "07".
    return "USTTIME<" + twoDigits(localTime.tm_year + 1900LL) + "*" + twoDigits(localTime.tm_mon + 1LL) +
           "*" + twoDigits(localTime.tm_mday) + "*0" + std::to_string(isoWeekDay) + "*" +
           twoDigits(localTime.tm_hour) + "*" + twoDigits(localTime.tm_min) + "*" +
           twoDigits(localTime.tm_sec) + ">";
}

std::string EchoText(std::string_view hostName, std::string_view data) {
    std::string echo = "Replied from ";
    echo.append(hostName).append(" to \"").append(data).append("\"");
    return echo;
}

}  // namespace tirv
