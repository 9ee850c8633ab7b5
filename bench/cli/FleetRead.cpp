// bench_cli_fleet: tirvctl reads a fleet of simulated devices with --rate 0,
// 100 and 1,000 of them by turns, timed from the start of the program to its
// end. Devices and tool use loopback addresses of their own (127.<n>.x.y);
// bench/run starts it in a network namespace of its own when it is root.
//   bench_cli_fleet [--runs N]   prints one line of key=value figures
//   bench_cli_fleet --smoke      10 and 100 devices, once each
// Exit status 1 when a run did not read every device.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/Loopback.h"
#include "support/Process.h"

namespace {

using tirv::test::Dotted;

// The simulated fleet, its output in a file so that it never waits; started
// when every device has logged its state.
tirv::test::LoggedProcess StartFleet(std::uint32_t first, int count, std::uint16_t port) {
    return tirv::test::LoggedProcess({TIRV_DEVICE_SIM_PATH, "--address", Dotted(first), "--count",
                                      std::to_string(count), "--port", std::to_string(port), "--reply-port",
                                      std::to_string(port)},
                                     "state ", static_cast<std::size_t>(count));
}

struct Run {
    double seconds = 0;
    int answered = 0;
};

Run ReadFleet(std::uint32_t tool, std::uint32_t first, int count, std::uint16_t port) {
    const auto start = std::chrono::steady_clock::now();
    const tirv::test::Ended ended = tirv::test::Run(
        {TIRVCTL_PATH, "--bind", Dotted(tool), "--port", std::to_string(port), "--reply-port", std::to_string(port),
         "--rate", "0", "--format", "csv", "--quiet", "read",
         Dotted(first) + "-" + Dotted(first + static_cast<std::uint32_t>(count) - 1)});
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t at = 0; (at = ended.out.find(",ok,", at)) != std::string::npos; ++at) ++run.answered;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            runs = 1;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_cli_fleet [--smoke] [--runs N]\n");
            return 2;
        }
    }
    const int small = smoke ? 10 : 100;
    const int large = smoke ? 100 : 1000;

    // 127.<n>.0.1 for the tool, the devices from 127.<n>.1.1 on.
    const std::uint32_t block = tirv::test::OwnLoopbackBlock();
    const std::uint32_t tool = block | 0x0001u;
    const std::uint32_t first = block | 0x0101u;
    const std::uint16_t port = tirv::test::FreeLoopbackPort();

    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    bool complete = true;
    for (const int count : {small, large}) {
        const tirv::test::LoggedProcess fleet = StartFleet(first, count, port);
        if (!fleet.Started()) {
            std::fprintf(stderr, "bench_cli_fleet: the simulator did not start %d devices\n", count);
            return 1;
        }
        for (int r = 0; r < runs; ++r) {
            const Run run = ReadFleet(tool, first, count, port);
            if (run.answered != count) {
                std::fprintf(stderr, "bench_cli_fleet: %d of %d devices read\n", run.answered, count);
                complete = false;
            }
            (count == small ? smallTimes : largeTimes).push_back(run.seconds);
        }
    }
    const double smallSeconds = Median(smallTimes);
    const double largeSeconds = Median(largeTimes);
    // Cost per device at the large fleet over that at the small one: at most 1
    // when the cost grows no worse than linearly.
    const double growth = (largeSeconds / large) / (smallSeconds / small);
    std::printf("devices=%d seconds=%.4f per_second=%.0f small_devices=%d small_seconds=%.4f growth=%.2f complete=%d\n",
                large, largeSeconds, large / largeSeconds, small, smallSeconds, growth, complete ? 1 : 0);
    return complete ? 0 : 1;
}
