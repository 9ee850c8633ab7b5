#pragma once
// The built simulator program as a child process, and its start lines.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/OutputLines.h"
#include "support/Loopback.h"
#include "support/Process.h"

namespace tirv::sim {

using test::kPatienceMs;
using test::UdpPeer;

// The simulator with its standard output and error on pipes.
class SimProcess : public test::Child {
public:
    explicit SimProcess(const std::vector<std::string>& args) : Child(WithProgram(args)) {}

private:
    static std::vector<std::string> WithProgram(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TIRV_DEVICE_SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
};

// Reads the two start lines of one device told to reply to replyPort;
// returns the port it listens on.
inline std::uint16_t StartListening(SimProcess& sim, const std::string& device, std::uint16_t replyPort,
                                    const DeviceState& state) {
    const auto listen = sim.ReadLine();
    const std::string start = "listen device=" + device + " address=" + device + " port=";
    unsigned port = 0;
    unsigned reply = 0;
    int end = 0;
    if (!listen || !listen->starts_with(start) ||
        std::sscanf(listen->c_str() + start.size(), "%u reply-port=%u%n", &port, &reply, &end) != 2 ||
        start.size() + static_cast<std::size_t>(end) != listen->size()) {
        ADD_FAILURE() << "no listen line for " << device << ": " << listen.value_or("(none)");
        return 0;
    }
    EXPECT_EQ(reply, replyPort);
    EXPECT_EQ(sim.ReadLine(), StateLine(device, state));
    return static_cast<std::uint16_t>(port);
}

}  // namespace tirv::sim
