/*
 * Turns texts that name devices into lists of 32-bit addresses, with errors returned as values.
 * IsAddressForm() decides the path: digits and punctuation go to ReadSpan() and are expanded by
 * counting, other texts go to the given lookup as one host name. OneTarget() and ExpandTargets()
 * both build on ExpandTarget(), the first for a single device, the second for a list without
 * repeats. TargetLines() does the earlier step of splitting a text into targets.
 */
#include "fleet/Targets.h"

#include <arpa/inet.h>
#include <unordered_set>

#include "net/Resolver.h"
#include "protocol/Failure.h"

namespace tirv::fleet {

namespace {

// Judges by characters alone, so a mistyped address such as 300.1.1 goes to the address checks and
// not to the name lookup. An empty text passes; the callers test for that first.
bool IsAddressForm(std::string_view text) {
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != '.' && c != '-' && c != '/') return false;
    }
    return true;
}

std::string TargetError(std::string_view text, const std::string& why) {
    return "TARGET " + Quote(text) + ": " + why;
}

// The first and last address of an address form; the reason when it is none.
struct Span {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

Checked<Span> ReadSpan(std::string_view text) {
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        const auto base = CheckAddress(text.substr(0, slash));
        if (!base.value) return {{}, base.error};
        const auto bits = CheckNumber(text.substr(slash + 1), 0, 32);
        if (!bits.value) return {{}, "prefix length " + bits.error};
        const int n = static_cast<int>(*bits.value);
        const std::uint64_t size = std::uint64_t{1} << (32 - n);
        // Clears the host bits, so the base may be any address of the network. With /24 and a last
        // octet of 77, size is 256, network ends in .0 and the span runs from .1 to .254.
        const std::uint64_t network = *base.value & ~(size - 1);
        // Up to /30 the network and broadcast addresses are left out. A /31 has two addresses and
        // a /32 has one, so leaving out both ends would leave nothing.
        if (n <= 30) return {Span{network + 1, network + size - 2}, {}};
        return {Span{network, network + size - 1}, {}};
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        const auto first = CheckAddress(text.substr(0, dash));
        if (!first.value) return {{}, first.error};
        const std::string_view end = text.substr(dash + 1);
        std::uint32_t last = 0;
        if (end.find('.') == std::string_view::npos) {
            const auto octet = CheckNumber(end, 0, 255);
            if (!octet.value) return {{}, "last octet " + octet.error};
            // The short form gives just a new last octet; the upper three are taken from the start
            // of the range.
            last = (*first.value & 0xFFFFFF00u) | static_cast<std::uint32_t>(*octet.value);
        } else {
            const auto address = CheckAddress(end);
            if (!address.value) return {{}, address.error};
            last = *address.value;
        }
        if (last < *first.value) return {{}, "the range ends before it starts"};
        return {Span{*first.value, last}, {}};
    }
    const auto address = CheckAddress(text);
    if (!address.value) return {{}, address.error};
    return {Span{*address.value, *address.value}, {}};
}

}  // namespace

Checked<std::uint32_t> SystemLookup(const std::string& name) {
    // inet_aton's forms (0x7f.1, 10.1) are no host names, and no address forms of ours.
    if (name.find('\0') != std::string::npos) return {{}, "host name holds a NUL"};
    in_addr numeric{};
    if (inet_aton(name.c_str(), &numeric) != 0) return {{}, "not an address of four decimal octets"};
    try {
        return {ntohl(SystemResolver::Shared().LookupHost(name).s_addr), {}};
    } catch (const Failure&) {
        return {{}, "host " + Quote(name) + " not found"};
    }
}

Checked<std::vector<Target>> ExpandTarget(std::string_view text, const NameLookup& lookup) {
    if (text.empty()) return {{}, TargetError(text, "empty")};
    if (!IsAddressForm(text)) {
        const auto found = lookup(std::string(text));
        if (!found.value) return {{}, TargetError(text, found.error)};
        return {std::vector<Target>{{std::string(text), *found.value}}, {}};
    }
    const auto span = ReadSpan(text);
    if (!span.value) return {{}, TargetError(text, span.error)};
    const std::uint64_t count = span.value->last - span.value->first + 1;
    // Tested before reserve(), since a short text can name a huge range: /0 comes to 4294967294
    // addresses.
    if (count > kMaxAddresses) {
        return {{}, TargetError(text, std::to_string(count) + " addresses, more than " +
                                          std::to_string(kMaxAddresses) + " in one run")};
    }
    std::vector<Target> targets;
    targets.reserve(count);
    for (std::uint64_t a = span.value->first; a <= span.value->last; ++a) {
        const auto address = static_cast<std::uint32_t>(a);
        targets.push_back({FormatAddress(address), address});
    }
    return {targets, {}};
}

Checked<Target> OneTarget(std::string_view text, const NameLookup& lookup) {
    if (text.empty()) return {{}, "no host: give the device's address or host name"};
    // The form test is needed because a hyphen is also common in host names; one with letters in
    // it goes on to the lookup.
    if (IsAddressForm(text) && text.find_first_of("-/") != std::string_view::npos) {
        const bool network = text.find('/') != std::string_view::npos;
        return {{}, "host " + Quote(text) + " is " + (network ? "a network" : "a range") +
                        ", not one device: give one address or host name per row"};
    }
    auto expanded = ExpandTarget(text, lookup);
    if (!expanded.value) return {{}, expanded.error};
    return {std::move(expanded.value->front()), {}};
}

Checked<std::vector<std::string>> TargetLines(std::string_view text) {
    std::vector<std::string> targets;
    std::size_t number = 0;
    // After the last line start lies past the end of the text, which ends the loop. The count also
    // goes up for blank and comment lines, so an error gives the line's place in the whole text.
    for (std::size_t start = 0; start <= text.size(); ++number) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Cut off first, so that blanks in a comment do not make the line look like several
        // targets.
        line = line.substr(0, line.find('#'));
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (line.find_first_of(" \t") != std::string_view::npos) {
            return {{}, "line " + std::to_string(number + 1) + ": " + Quote(line) +
                            " is more than one target; give one target a line"};
        }
        targets.emplace_back(line);
    }
    return {targets, {}};
}

Checked<std::vector<Target>> ExpandTargets(const std::vector<std::string>& texts, const NameLookup& lookup) {
    std::vector<Target> all;
    std::unordered_set<std::uint32_t> seen;
    for (const std::string& text : texts) {
        auto expanded = ExpandTarget(text, lookup);
        if (!expanded.value) return {{}, expanded.error};
        for (Target& target : *expanded.value) {
            // A repeated address is dropped before the limit is tested, so overlapping targets do
            // not use it up. The first text wins: a host name given before its own address stays
            // the target's host.
            if (!seen.insert(target.address).second) continue;
            if (all.size() == kMaxAddresses) {
                return {{}, "the targets cover more than " + std::to_string(kMaxAddresses) +
                                " addresses; at most that many in one run"};
            }
            all.push_back(std::move(target));
        }
    }
    return {all, {}};
}

}  // namespace tirv::fleet
