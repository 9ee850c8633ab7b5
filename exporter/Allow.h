#pragma once
// Which addresses the exporter may send to, and the targets a request names:
// an exposed exporter must not be made to send datagrams anywhere.

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fleet/Targets.h"
#include "net/Resolver.h"

namespace tirv::exporter {

// "A.B.C.D/N", or "A.B.C.D" for that one address.
Checked<Subnet> ParseAllow(std::string_view text);

class AllowList {
public:
    // given: the --allow networks; none: the subnets of this computer's
    // interfaces (and those routed onto a link) and the desired hosts.
    AllowList(std::vector<Subnet> given, std::unordered_set<std::uint32_t> desiredHosts);

    // The interfaces are read at each call, so a new interface counts at once;
    // when they cannot be read, only the desired hosts are allowed.
    bool Allows(std::uint32_t address) const;

private:
    std::vector<Subnet> given_;
    std::unordered_set<std::uint32_t> desiredHosts_;
};

// A probe's target: one IPv4 address or host name (looked up), never a range
// or a network; a host name of letters, digits, '-', '_' and '.' only, so
// nothing else is ever asked of the resolver.
Checked<fleet::Target> ProbeTarget(std::string_view text, const fleet::NameLookup& lookup);

}  // namespace tirv::exporter
