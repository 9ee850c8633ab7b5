/*
 * Converts IPv4 addresses between dotted text, octets and one host-order number, and gives each
 * device of a fleet its own address and MAC. FleetDeviceState copies the shared base settings,
 * then puts in the address through OctetsOf and the MAC that DeriveMac counts up from the base by
 * the index. Nothing is kept between calls.
 */
#include "sim/Fleet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace tirv::sim {

std::optional<Ipv4> ReadIpv4(std::string_view dotted) {
    in_addr parsed{};
    if (inet_pton(AF_INET, std::string(dotted).c_str(), &parsed) != 1) return std::nullopt;
    return ntohl(parsed.s_addr);
}

std::optional<Ipv4> Ipv4Of(const Address& octets) {
    const auto outOfRange = [](std::int32_t octet) { return octet < 0 || octet > 255; };
    if (std::ranges::any_of(octets, outOfRange)) return std::nullopt;
    Ipv4 address = 0;
    for (const std::int32_t octet : octets) address = address << 8 | static_cast<Ipv4>(octet);
    return address;
}

Address OctetsOf(Ipv4 address) {
    return {static_cast<std::int32_t>(address >> 24), static_cast<std::int32_t>(address >> 16 & 0xFF),
            static_cast<std::int32_t>(address >> 8 & 0xFF), static_cast<std::int32_t>(address & 0xFF)};
}

std::optional<std::string> DeriveMac(std::string_view base, std::uint32_t index) {
    // "00-AC-6E-24-18-02": six pairs, five separators, all the same.
    if (base.size() != 17 || (base[2] != '-' && base[2] != ':')) return std::nullopt;
    const char separator = base[2];
    std::uint64_t value = 0;
    bool lowercase = false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const char c = base[i];
        if (i % 3 == 2) {
            if (c != separator) return std::nullopt;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        // One lowercase letter makes the whole result lowercase.
        lowercase = lowercase || (c >= 'a' && c <= 'f');
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    // The carry runs across pairs: 00-AC-6E-24-18-02 plus 254 ends in 19-00. The mask drops a
    // carry out of the 48 bits.
    value = (value + index) & 0xFFFF'FFFF'FFFFull;

    const std::string_view digits = lowercase ? kLowerHexDigits : kHexDigits;
    std::string mac(base);
    for (std::size_t pair = 0; pair < 6; ++pair) {
        const auto byte = static_cast<unsigned>(value >> (8 * (5 - pair)) & 0xFF);
        mac[3 * pair] = digits[byte >> 4];
        mac[3 * pair + 1] = digits[byte & 0xF];
    }
    return mac;
}

DeviceState FleetDeviceState(const DeviceValues& base, Ipv4 address, std::uint32_t index) {
    DeviceState state;
    state.settings = base;
    state.settings.addresses[kIpAddressField] = OctetsOf(address);
    state.settings.mac = DeriveMac(base.mac, index).value_or(base.mac);
    return state;
}

}  // namespace tirv::sim
