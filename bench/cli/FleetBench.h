#pragma once
// What the tirvctl fleet benchmarks share: the simulated fleet on loopback
// addresses of their own, tirvctl run and timed from its start to its end,
// the median of the runs and the command line of the load generators.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Loopback.h"
#include "support/Process.h"

namespace tirv::bench {

using test::Dotted;

// Descriptors a simulator needs besides one socket a device, with room to spare.
inline constexpr std::uint32_t kSimulatorDescriptors = 32;

// Devices one simulator can play under this process's hard limit of open
// files (which only CAP_SYS_RESOURCE raises): the simulator raises its soft
// limit itself, but never past the hard one.
inline std::uint32_t DevicesPerSimulator() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max <= kSimulatorDescriptors) return 1;
    return static_cast<std::uint32_t>(std::min<rlim_t>(65536, limit.rlim_max - kSimulatorDescriptors));
}

// A fleet of count devices from first on, every device at port and replying
// to port: one simulator, or as few equal ones as the limit of open files
// allows, each with its output in a file so that it never waits.
class SimulatedFleet {
public:
    SimulatedFleet(std::uint32_t first, std::uint32_t count, std::uint16_t port,
                   const std::vector<std::string>& settings = {}) {
        const std::uint32_t parts = (count + DevicesPerSimulator() - 1) / DevicesPerSimulator();
        const std::uint32_t each = (count + parts - 1) / parts;
        for (std::uint32_t from = 0; from < count; from += each) {
            const std::uint32_t devices = std::min(each, count - from);
            std::vector<std::string> argv{TIRV_DEVICE_SIM_PATH, "--address", Dotted(first + from), "--count",
                                          std::to_string(devices), "--port", std::to_string(port), "--reply-port",
                                          std::to_string(port)};
            argv.insert(argv.end(), settings.begin(), settings.end());
            simulators_.push_back(std::make_unique<test::LoggedProcess>(argv, "state ", devices));
            started_ = started_ && simulators_.back()->Started();
        }
    }

    bool Started() const { return started_; }
    std::size_t Simulators() const { return simulators_.size(); }

private:
    std::vector<std::unique_ptr<test::LoggedProcess>> simulators_;
    bool started_ = true;
};

// tirvctl with its common options (the tool's own address and the fleet's
// port, no rate limit, CSV, no warnings) and then args.
struct ToolRun {
    double seconds = 0;
    test::Ended ended;
    int ok = 0;  // rows of status ok
};

inline ToolRun RunTool(std::uint32_t tool, std::uint16_t port, const std::vector<std::string>& args,
                       const std::string* input = nullptr) {
    std::vector<std::string> argv{TIRVCTL_PATH, "--bind",  Dotted(tool), "--port",  std::to_string(port),
                                  "--reply-port", std::to_string(port), "--rate", "0", "--format", "csv", "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    ToolRun run;
    run.ended = test::Run(argv, input);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t at = 0; (at = run.ended.out.find(",ok,", at)) != std::string::npos; ++at) ++run.ok;
    return run;
}

template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? T{} : values[values.size() / 2];
}

// The load generators' command line: [--smoke] [--runs N]; none on a bad one.
struct BenchArgs {
    bool smoke = false;
    int runs = 5;
};

inline std::optional<BenchArgs> ReadBenchArgs(int argc, char** argv) {
    BenchArgs args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            args.smoke = true;
            args.runs = 1;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            args.runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--runs N]\n", argv[0]);
            return std::nullopt;
        }
    }
    return args;
}

}  // namespace tirv::bench
