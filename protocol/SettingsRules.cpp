/*
 * Checks setting texts before a write command carries them. Both Problem functions return a ready
 * message for a bad text and nothing for a good one, so an empty result means the text passed.
 */
#include "protocol/SettingsRules.h"

namespace tirv {

namespace {

std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    return quoted;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> DecimalAddressOctets(std::string_view text) {
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 3) == (dot == std::string_view::npos)) return std::nullopt;  // three dots, no more
        const std::string_view part = text.substr(0, dot);
        // The length limit also keeps value at 999 or less, so it cannot overflow. Leading zeros
        // pass and are read as decimal: "010" is 10.
        if (part.empty() || part.size() > 3) return std::nullopt;
        unsigned value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(value);
        if (i < 3) text.remove_prefix(dot + 1);
    }
    return octets;
}

std::optional<std::string> AddressProblem(std::string_view text) {
    if (DecimalAddressOctets(text)) return std::nullopt;
    return Quoted(text) + " is not an IPv4 address of four octets 0 to 255";
}

std::optional<std::string> MacProblem(std::string_view text) {
    if (text.empty() || text.size() > 64) return Quoted(text) + " is not 1 to 64 characters";
    for (const char c : text) {
        if (c == '#' || c == '<' || c == '>') {
            return Quoted(text) + " holds '" + std::string(1, c) + "', which would break the write command";
        }
        // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return Quoted(text) + " holds a control character";
    }
    return std::nullopt;
}

}  // namespace tirv
