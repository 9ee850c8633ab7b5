#pragma once
// The simulator's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/DeviceState.h"

namespace tirv::sim {

// How long a twin stays at the factory address.
inline constexpr int kTwinMs = 3000;
// How long the device of --queue-stuck stays after the write it could not
// follow: long enough for a station's read-back at both addresses.
inline constexpr int kStuckMs = 6000;

struct Options {
    std::string address = "127.0.0.1";  // only ever the address given, never a wider default
    std::uint16_t port = kCommandPort;           // 0: any free port, shown on the listen line
    std::uint16_t replyPort = kCommandPort;      // the utility listens for replies here
    DeviceValues settings = SampleValues();
    // Given: a fleet of that many devices on consecutive addresses, each with
    // its own address as IP address setting, moving when a write changes it.
    // None: one device whose IP address setting is independent of its address.
    std::optional<std::uint32_t> count;
    int lossPercent = 0;
    std::uint32_t seed = 1;
    int replyDelayMs = 0;
    DeviceRules rules;
    // With count: a device that moves answers no read at its new address
    // until it is written its settings from before the move.
    bool silentAfterMove = false;
    // Given: that many new devices appear one at a time at the factory
    // address, each with its own MAC; a device written a new IP address moves
    // there, and the next appears swapDelayMs later.
    std::optional<std::uint32_t> queue;
    std::string factory;
    int swapDelayMs = 1000;
    // The queue's device of this number (from 1) appears with a twin, a second
    // MAC at the factory address, for kTwinMs; 0: none.
    std::uint32_t queueTwins = 0;
    // The queue's device of this number (from 1) cannot take the address its
    // first write gives: it keeps the settings written but stays at the
    // factory address, is unplugged kStuckMs later, and comes back after
    // the queue's last device, able to move then; 0: none.
    std::uint32_t queueStuck = 0;
    bool help = false;
    bool version = false;

    bool operator==(const Options&) const = default;
};

// Reads the arguments after the program name, in order; later settings
// options override earlier ones. The error names the offending option and
// its value.
Checked<Options> ParseOptions(const std::vector<std::string>& args);

std::string_view UsageText();

}  // namespace tirv::sim
