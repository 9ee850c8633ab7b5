#pragma once
// Every host-name question the program asks: the computer's own host name,
// its local address list, and the address of a peer's host name. Each is
// asked anew at every call; nothing is cached. The window, the sockets and
// the tests are given one of these, so that tests can give them a fake.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tirv {

class Resolver {
public:
    virtual ~Resolver() = default;

    // The operating system's host name, read into 250 bytes and ended at the
    // first NUL.
    virtual std::string HostName() const = 0;

    // The first IPv4 address of name. ESocketError with the resolver's number
    // ("Socket Error # 11001" CR LF "Host not found." ...) when it has none.
    virtual in_addr LookupHost(const std::string& name) const = 0;

    // What the resolver answers for HostName(): its IPv4 addresses in its
    // order, dotted decimal. ESocketError when the name cannot be resolved.
    virtual std::vector<std::string> HostAddresses() const = 0;

    // The IPv4 addresses of the interfaces that are up and not loopback, in
    // the system's order, dotted decimal; none when they cannot be read.
    virtual std::vector<std::string> InterfaceAddresses() const = 0;

    // True when address (host byte order) lies in a subnet of one of this
    // computer's interfaces, or in one routed onto a link without a gateway;
    // true as well when that cannot be read, so nobody is warned on a guess.
    virtual bool IsOnLocalSubnet(std::uint32_t address) const = 0;

    // The local address list: LocalAddressList() of both answers, read now.
    std::vector<std::string> AddressList() const;
};

// The resolver's answer for the host name, unless it holds only loopback
// addresses (127.0.0.0/8) or nothing, as a hosts file that names the computer
// 127.0.1.1 gives: then the interfaces' addresses, when there are any.
std::vector<std::string> LocalAddressList(std::vector<std::string> hostAddresses,
                                          std::vector<std::string> interfaceAddresses);

// gethostname, getaddrinfo (AF_INET) and getifaddrs.
class SystemResolver final : public Resolver {
public:
    std::string HostName() const override;
    // A name holding a NUL is not found: the system would look up a shorter one.
    in_addr LookupHost(const std::string& name) const override;
    std::vector<std::string> HostAddresses() const override;
    std::vector<std::string> InterfaceAddresses() const override;
    // getifaddrs, then /proc/net/route.
    bool IsOnLocalSubnet(std::uint32_t address) const override;

    // One for everything that is not given another.
    static const SystemResolver& Shared();
};

// An IPv4 network: its address and mask, host byte order.
struct Subnet {
    std::uint32_t network = 0;
    std::uint32_t mask = 0;
    bool Holds(std::uint32_t address) const { return (address & mask) == network; }
    bool operator==(const Subnet&) const = default;
};

// The subnets of this computer's interfaces (getifaddrs), then those routed
// onto a link without a gateway (/proc/net/route), in that order; none when
// the interfaces cannot be read.
std::optional<std::vector<Subnet>> LocalSubnets();

// "192.168.1.1".
std::string Dotted(in_addr address);

// An IPv4 address in any form the system resolver reads as an address
// without looking anything up ("127.0.0.1", "127.1", "0x7f.0.0.1");
// ESocketError WSAHOST_NOT_FOUND for any other text.
in_addr ParseNumericHost(const std::string& text);

// Entry index of a fresh AddressList(); Failure "List index out of bounds
// (<index>)" when the list has no such entry.
std::string LocalAddressAt(const Resolver& resolver, int index);

// Entry 0 of a fresh AddressList().
std::string FirstLocalAddress(const Resolver& resolver);

}  // namespace tirv
