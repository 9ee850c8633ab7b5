/*
 * Finds IPv4 addresses through the system resolver, the network interfaces and the routing table.
 * A name goes through getaddrinfo, whose failures become ESocketError, while the computer's own
 * addresses come from resolving its host name, with the interface list standing in when that
 * yields nothing but loopback. The subnet check at the end gathers interface networks and
 * gateway-less routes and compares an address with them. Each call asks the system again, so no
 * result is remembered between calls.
 */
#include "net/Resolver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketErrors.h"
#include "protocol/DeviceProtocol.h"

namespace tirv {

std::string Dotted(in_addr address) { return FormatAddress(ntohl(address.s_addr)); }

namespace {

bool IsLoopback(const std::string& address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

// getaddrinfo for IPv4, one entry per address; the failure as its socket error.
std::vector<in_addr> AddressesOf(const std::string& name, int flags) {
    // c_str() would end at the NUL, and the part before it would be looked up as if it were the
    // whole name.
    if (name.find('\0') != std::string::npos) throw ESocketError::FromCode(WSAHOST_NOT_FOUND);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;  // one socket type, so each address comes once
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // errno is read straight after the call, because getaddrinfo leaves the cause there when it
    // reports EAI_SYSTEM.
    if (result != 0) throw ESocketError::FromCode(SocketErrorFromResolver(result, errno));
    std::vector<in_addr> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) addresses.push_back(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    }
    freeaddrinfo(found);
    return addresses;
}

in_addr FirstOf(const std::vector<in_addr>& addresses) {
    if (addresses.empty()) throw ESocketError::FromCode(WSAHOST_NOT_FOUND);
    return addresses.front();
}

}  // namespace

// A failed host name look-up is raised from here; the interface addresses replace a loopback-only
// answer, not an error.
std::vector<std::string> Resolver::AddressList() const {
    return LocalAddressList(HostAddresses(), InterfaceAddresses());
}

std::vector<std::string> LocalAddressList(std::vector<std::string> hostAddresses,
                                          std::vector<std::string> interfaceAddresses) {
    const bool onlyLoopback = std::all_of(hostAddresses.begin(), hostAddresses.end(), IsLoopback);
    return onlyLoopback && !interfaceAddresses.empty() ? interfaceAddresses : hostAddresses;
}

std::string SystemResolver::HostName() const {
    char buffer[250] = {};
    // A name longer than the buffer comes back cut short, which is what we keep.
    if (gethostname(buffer, sizeof buffer) != 0 && errno != ENAMETOOLONG) {
        throw ESocketError::FromCode(SocketErrorFromErrno(errno));
    }
    // strnlen keeps the read inside the buffer when a cut-off name fills all 250 bytes and leaves
    // no NUL.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

in_addr SystemResolver::LookupHost(const std::string& name) const { return FirstOf(AddressesOf(name, 0)); }

std::vector<std::string> SystemResolver::HostAddresses() const {
    std::vector<std::string> addresses;
    for (const in_addr address : AddressesOf(HostName(), 0)) addresses.push_back(Dotted(address));
    return addresses;
}

std::vector<std::string> SystemResolver::InterfaceAddresses() const {
    ifaddrs* interfaces = nullptr;
    // Failure yields an empty list rather than an exception, which makes LocalAddressList keep the
    // host addresses.
    if (getifaddrs(&interfaces) != 0) return {};
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const std::string address = Dotted(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
        if (!IsLoopback(address)) addresses.push_back(address);
    }
    freeifaddrs(interfaces);
    return addresses;
}

const SystemResolver& SystemResolver::Shared() {
    static const SystemResolver shared;
    return shared;
}

// AI_NUMERICHOST keeps getaddrinfo from asking a name server; a host name here fails with
// ESocketError.
in_addr ParseNumericHost(const std::string& text) { return FirstOf(AddressesOf(text, AI_NUMERICHOST)); }

std::string LocalAddressAt(const Resolver& resolver, int index) {
    const std::vector<std::string> addresses = resolver.AddressList();
    if (index < 0 || static_cast<std::size_t>(index) >= addresses.size()) {
        throw Failure("List index out of bounds (" + std::to_string(index) + ")");
    }
    return addresses[static_cast<std::size_t>(index)];
}

std::string FirstLocalAddress(const Resolver& resolver) { return LocalAddressAt(resolver, 0); }

// No value means the interfaces could not be read, which the caller treats differently from an
// empty list.
std::optional<std::vector<Subnet>> LocalSubnets() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<Subnet> subnets;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        const std::uint32_t local = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        subnets.push_back(Subnet{local & mask, mask});
    }
    freeifaddrs(list);
    // A subnet routed straight onto a link, without a gateway, is one of ours too.
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
        // The table shows each address as the number its network-order bytes make in memory.
        const auto read = [](const std::string& hex) {
            return ntohl(static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
        };
        if (read(gateway) == 0) subnets.push_back(Subnet{read(destination), read(mask)});
    }
    return subnets;
}

bool SystemResolver::IsOnLocalSubnet(std::uint32_t address) const {
    const auto subnets = LocalSubnets();
    if (!subnets) return true;  // unknown: no warning
    return std::any_of(subnets->begin(), subnets->end(), [address](const Subnet& subnet) { return subnet.Holds(address); });
}

}  // namespace tirv
