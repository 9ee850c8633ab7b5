#include "fleet/Values.h"

#include <algorithm>

#include "protocol/SettingsRules.h"

namespace tirv::fleet {

namespace {

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string Quote(std::string_view text) {
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

Checked<long long> CheckNumber(std::string_view text, long long lo, long long hi) {
    const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
    // No sign or space passes, so a negative number is refused whatever lo is. Twelve digits at
    // most keep stoll within long long.
    if (!AllDigits(text) || text.size() > 12) return {{}, Quote(text) + " is not a number " + range};
    const long long value = std::stoll(std::string(text));
    if (value < lo || value > hi) return {{}, Quote(text) + " is not a number " + range};
    return {value, {}};
}

Checked<std::uint16_t> CheckPort(std::string_view text, std::uint16_t lowest) {
    // The order matters: stol throws on empty or overlong text, which the first two tests stop.
    // "00080" passes as 80.
    if (!AllDigits(text) || text.size() > 5 || std::stol(std::string(text)) > 65535 ||
        std::stol(std::string(text)) < lowest) {
        return {{}, Quote(text) + " is not a port " + std::to_string(lowest) + " to 65535"};
    }
    return {static_cast<std::uint16_t>(std::stol(std::string(text))), {}};
}

Checked<std::uint32_t> CheckAddress(std::string_view text) {
    if (auto problem = AddressProblem(text)) return {{}, std::move(*problem)};
    // Dereferenced below without a test, relying on AddressProblem having refused text that does
    // not parse.
    const auto octets = DecimalAddressOctets(text);
    std::uint32_t address = 0;
    std::string_view rest = text;
    for (const std::uint8_t octet : *octets) {
        const std::string_view part = rest.substr(0, rest.find('.'));
        if (part.size() > 1 && part[0] == '0') {
            return {{}, Quote(text) + " is not an IPv4 address of four octets 0 to 255 (leading zero in " +
                            Quote(part) + ")"};
        }
        address = (address << 8) | octet;
        // The last octet has no dot after it, so the length is capped at what is left.
        rest.remove_prefix(std::min(rest.size(), part.size() + 1));
    }
    return {address, {}};
}

Checked<std::string> CheckMac(std::string_view text) {
    if (auto problem = MacProblem(text)) return {{}, std::move(*problem)};
    return {std::string(text), {}};
}

}  // namespace tirv::fleet
