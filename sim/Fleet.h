#pragma once
// What a fleet of simulated devices needs besides one device's datagram
// handling, free of sockets: the consecutive addresses, each device's own
// MAC and starting state, and the seeded choice of datagrams to lose.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "sim/DeviceState.h"

namespace tirv::sim {

// An IPv4 address as one number in host order, so a range can be counted.
using Ipv4 = std::uint32_t;

// The most devices one simulator plays.
inline constexpr std::uint32_t kMaxDevices = 65536;

// Dotted decimal as inet_pton reads it: four octets 0 to 255.
std::optional<Ipv4> ReadIpv4(std::string_view dotted);

// The device's octets as an address, when every octet is 0 to 255.
std::optional<Ipv4> Ipv4Of(const Address& octets);
Address OctetsOf(Ipv4 address);

// The MAC of device `index` (0 for the first): base read as six two-digit
// hexadecimal bytes joined by '-' or ':', as one 48-bit number, plus index,
// modulo 2^48; written with the base's separator and letter case. Unique for
// every index below 2^48, so for every fleet. None when base has another form.
std::optional<std::string> DeriveMac(std::string_view base, std::uint32_t index);

// Device `index` of a fleet: the given settings with the device's own address
// as its IP address setting and its derived MAC. base.mac must have the form
// DeriveMac reads.
DeviceState FleetDeviceState(const DeviceValues& base, Ipv4 address, std::uint32_t index);

// Decides for each received datagram, in the order they arrive, whether it is
// lost: the k-th datagram is lost when the k-th output of std::mt19937 seeded
// with the seed, modulo 100, is below the percentage. The same seed and the
// same arrival order lose the same datagrams.
class LossFilter {
public:
    LossFilter(int percent, std::uint32_t seed) : percent_(percent), generator_(seed) {}
    bool Drop() { return static_cast<int>(generator_() % 100) < percent_; }

private:
    int percent_;
    std::mt19937 generator_;
};

}  // namespace tirv::sim
