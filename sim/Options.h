#pragma once
// The simulator's command line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/DeviceState.h"

namespace tirv::sim {

struct Options {
    std::string address = "127.0.0.1";  // only ever the address given, never a wider default
    std::uint16_t port = 4000;           // 0: any free port, shown on the listen line
    std::uint16_t replyPort = 4000;      // the utility listens for replies here
    DeviceValues settings = SampleValues();
    bool help = false;

    bool operator==(const Options&) const = default;
};

// Reads the arguments after the program name, in order; later settings
// options override earlier ones. The error names the offending option.
Parsed<Options> ParseOptions(const std::vector<std::string>& args);

std::string_view UsageText();

}  // namespace tirv::sim
