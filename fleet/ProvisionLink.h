#pragma once
// What the provisioning station asks of this computer's links: the
// interface a route leaves by, whether a local address lies on a subnet, a
// local address added for the run, and ARP probes through an AF_PACKET socket.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet/Provision.h"

namespace tirv::fleet {

// The interface the route to address leaves by (ip route get); none when
// there is no route.
std::optional<std::string> RouteInterface(std::uint32_t address);

// True when a local address lies in address's subnet of that mask.
bool HasLocalAddressIn(std::uint32_t address, std::uint32_t mask);

// "ip addr add 192.168.119.2/24 dev eth0": the command that puts this
// computer on the subnet; IFACE when the interface is not known.
std::string AddAddressCommand(std::uint32_t local, std::uint32_t mask, const std::optional<std::string>& iface);

// The address of the subnet a local address would take, after the network
// address and skipping `avoid`: 192.168.119.2 for 192.168.119.141/24.
std::vector<std::uint32_t> LocalCandidates(std::uint32_t address, std::uint32_t mask, std::uint32_t avoid);

// The changes of the computer's addresses, behind an interface so tests can
// fake them; the real one runs ip(8).
class AddressChanger {
public:
    virtual ~AddressChanger() = default;
    // The error text, empty when done.
    virtual std::string Add(const std::string& iface, std::uint32_t address, int prefix) = 0;
    virtual std::string Remove(const std::string& iface, std::uint32_t address, int prefix) = 0;
    // The addresses an earlier run added to iface and left behind (killed
    // before it could remove them), with their prefix lengths.
    virtual std::vector<std::pair<std::uint32_t, int>> LeftBehind(const std::string& iface) = 0;
};

class IpAddressChanger final : public AddressChanger {
public:
    std::string Add(const std::string& iface, std::uint32_t address, int prefix) override;
    std::string Remove(const std::string& iface, std::uint32_t address, int prefix) override;
    // Each address added carries the label IFACE:tirv, by which a later run knows it.
    std::vector<std::pair<std::uint32_t, int>> LeftBehind(const std::string& iface) override;
};

// A local address for the run: removed when this goes.
class AddedAddress {
public:
    AddedAddress(AddressChanger& changer, std::string iface, std::uint32_t address, int prefix)
        : changer_(changer), iface_(std::move(iface)), address_(address), prefix_(prefix) {}
    ~AddedAddress() { changer_.Remove(iface_, address_, prefix_); }
    AddedAddress(const AddedAddress&) = delete;
    AddedAddress& operator=(const AddedAddress&) = delete;

private:
    AddressChanger& changer_;
    std::string iface_;
    std::uint32_t address_;
    int prefix_;
};

// RFC 5227 probes: an ARP request with sender address 0.0.0.0 for the
// address, on the interface the route to it leaves by (or the one given);
// any ARP packet with that address as its sender, or another host's probe
// for it, is an answer. Needs CAP_NET_RAW.
class PacketArpProbe final : public ArpProbe {
public:
    explicit PacketArpProbe(std::optional<std::string> iface = std::nullopt) : iface_(std::move(iface)) {}
    ~PacketArpProbe() override;

    std::string Unavailable() override;
    void Begin(std::uint32_t address) override;
    void Send(std::uint32_t address) override;
    std::optional<ArpAnswer> Answer(std::uint32_t address) override;

private:
    struct Link {
        int fd = -1;
        int index = 0;
        unsigned char mac[6]{};
    };
    Link* LinkFor(std::uint32_t address);
    void Receive(Link& link);

    std::optional<std::string> iface_;
    std::map<std::string, Link> links_;
    std::map<std::uint32_t, std::string> linkOf_;
    std::map<std::uint32_t, ArpAnswer> answers_;
    std::optional<std::string> unavailable_;
};

}  // namespace tirv::fleet
