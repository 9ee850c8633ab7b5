#pragma once
// TARGET arguments: an address, a host name, a range or a network, expanded
// into the addresses of one run.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/Values.h"

namespace tirv::fleet {

// No run covers more addresses than this.
inline constexpr std::size_t kMaxAddresses = 1048576;

struct Target {
    std::string host;       // as shown in the host column: the name given, or the address
    std::uint32_t address;  // host byte order
    bool operator==(const Target&) const = default;
};

// A host-name look-up: the address, or the reason there is none.
using NameLookup = std::function<Checked<std::uint32_t>(const std::string& name)>;

// The system resolver (getaddrinfo, the first IPv4 address).
Checked<std::uint32_t> SystemLookup(const std::string& name);

// The addresses of one TARGET: A.B.C.D; A.B.C.D-E (last octet); A.B.C.D-W.X.Y.Z;
// A.B.C.D/N (without its network and broadcast addresses for N up to 30);
// anything else with a character other than digits, ".", "-" and "/" is a
// host name. The error names the target.
Checked<std::vector<Target>> ExpandTarget(std::string_view text, const NameLookup& lookup);

// One device: an address or a host name, never a range or a network (which
// is refused, not expanded). The error names the text.
Checked<Target> OneTarget(std::string_view text, const NameLookup& lookup);

// The targets of a --targets-from file: one a line, blank lines and "#"
// comments (to the line's end) left out, spaces and tabs around a target
// trimmed. The error names the line.
Checked<std::vector<std::string>> TargetLines(std::string_view text);

// All targets in the order given, each address once (its first mention);
// refused when they cover more than kMaxAddresses addresses.
Checked<std::vector<Target>> ExpandTargets(const std::vector<std::string>& texts, const NameLookup& lookup);

}  // namespace tirv::fleet
