#include "exporter/Allow.h"

#include <algorithm>

#include "fleet/Values.h"

namespace tirv::exporter {

namespace {

constexpr std::size_t kMaxHostName = 253;

bool HostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

bool OnlyAddressCharacters(std::string_view text) {
    return text.find_first_not_of("0123456789.-/") == std::string_view::npos;
}

}  // namespace

Checked<Subnet> ParseAllow(std::string_view text) {
    const auto slash = text.find('/');
    const auto address = fleet::CheckAddress(text.substr(0, slash));
    if (!address.value) return {{}, fleet::Quote(text) + ": " + address.error + "; give A.B.C.D/N or A.B.C.D"};
    int prefix = 32;
    if (slash != std::string_view::npos) {
        const auto bits = fleet::CheckNumber(text.substr(slash + 1), 0, 32);
        if (!bits.value) return {{}, fleet::Quote(text) + ": the prefix length " + bits.error + "; give A.B.C.D/N"};
        prefix = static_cast<int>(*bits.value);
    }
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return {Subnet{*address.value & mask, mask}, {}};
}

AllowList::AllowList(std::vector<Subnet> given, std::unordered_set<std::uint32_t> desiredHosts)
    : given_(std::move(given)), desiredHosts_(std::move(desiredHosts)) {}

bool AllowList::Allows(std::uint32_t address) const {
    if (!given_.empty()) {
        return std::any_of(given_.begin(), given_.end(), [address](const Subnet& s) { return s.Holds(address); });
    }
    if (desiredHosts_.contains(address)) return true;
    const auto local = LocalSubnets();
    if (!local) return false;
    return std::any_of(local->begin(), local->end(), [address](const Subnet& subnet) {
        // A route to everywhere is no subnet; a subnet's own network and
        // broadcast addresses are no device.
        if (subnet.mask == 0 || !subnet.Holds(address)) return false;
        const bool edges = (~subnet.mask) > 2;
        return !edges || (address != subnet.network && address != (subnet.network | ~subnet.mask));
    });
}

Checked<fleet::Target> ProbeTarget(std::string_view text, const fleet::NameLookup& lookup) {
    if (text.empty()) return {{}, "the target is empty: give an IPv4 address or a host name"};
    if (OnlyAddressCharacters(text) && text.find_first_of("-/") != std::string_view::npos) {
        return {{}, "target " + fleet::Quote(text) + " is a range or a network, not one device: /probe reads one "
                    "address or host name (/sd?targets= scans a range)"};
    }
    if (!OnlyAddressCharacters(text)) {
        if (text.size() > kMaxHostName || !std::all_of(text.begin(), text.end(), HostNameCharacter)) {
            return {{}, "target " + fleet::Quote(fleet::Printable(text)) +
                            " is no IPv4 address or host name: give one device's address or name"};
        }
    }
    return fleet::OneTarget(text, lookup);
}

}  // namespace tirv::exporter
