#pragma once
// The numbers a run takes, which tirvctl, the fleet window and the Ansible
// collection all offer: each one's range, default and meaning, here once.

#include <array>
#include <cstddef>
#include <string_view>

#include "protocol/Checked.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleet {

struct NumberOption {
    std::string_view name;     // tirvctl's option without its "--"
    long long low;
    long long high;
    long long fallback;        // the default
    std::string_view meaning;  // tirvctl's help
    std::string_view value;    // the help's name of the value: N, MS
};

enum class Option { Port, ReplyPort, Timeout, Retries, Rate, Jobs, Canary, MaxFailures };

inline constexpr std::array<NumberOption, 8> kNumberOptions = {{
    // Port 0 is no device's and would let the system pick the reply port, where no device answers.
    {"port", 1, 65535, kCommandPort, "the devices' command port", "N"},
    {"reply-port", 1, 65535, kCommandPort, "the local port replies arrive at", "N"},
    {"timeout", 1, 600000, 300, "milliseconds per attempt", "MS"},
    {"retries", 0, 100, 2, "attempts after the first", "N"},
    {"rate", 0, 10000000, 1000, "datagrams per second across all devices, 0 no limit", "N"},
    // As many as a read job has in flight; measured at the top in bench/.
    {"jobs", 1, 65536, 32, "devices written at once", "N"},
    {"canary", 0, 65536, 0, "write the first N rows alone; go on only if each ends ok or unchanged", "N"},
    {"max-failures", 0, 65536, 0, "start no more rows after N have failed, 0 no limit", "N"},
}};

constexpr const NumberOption& OptionOf(Option option) { return kNumberOptions[static_cast<std::size_t>(option)]; }

// The option's value from text: decimal digits within its range, or the
// reason ("'0' is not a port 1 to 65535", "'x' is not a number 1 to 65536").
Checked<long long> CheckOption(Option option, std::string_view text);

}  // namespace tirv::fleet
