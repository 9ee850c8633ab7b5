#pragma once
// The simulator's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/DeviceState.h"

namespace tirv::sim {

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
