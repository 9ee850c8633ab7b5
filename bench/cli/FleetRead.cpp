// bench_cli_fleet: tirvctl reads a fleet of simulated devices with --rate 0,
// 100 and 1,000 of them by turns, timed from the start of the program to its
// end. Devices and tool use loopback addresses of their own (127.<n>.x.y);
// bench/run starts it in a network namespace of its own when it is root.
//   bench_cli_fleet [--runs N]   prints one line of key=value figures
//   bench_cli_fleet --smoke      10 and 100 devices, once each
// Exit status 1 when a run did not read every device.

#include "FleetBench.h"

using namespace tirv::bench;

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const int small = args->smoke ? 10 : 100;
    const int large = args->smoke ? 100 : 1000;

    // 127.<n>.0.1 for the tool, the devices from 127.<n>.1.1 on.
    const std::uint32_t block = tirv::test::OwnLoopbackBlock();
    const std::uint32_t tool = block | 0x0001u;
    const std::uint32_t first = block | 0x0101u;
    const std::uint16_t port = tirv::test::FreeLoopbackPort();
    const auto targets = [&](int count) {
        return Dotted(first) + "-" + Dotted(first + static_cast<std::uint32_t>(count) - 1);
    };

    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    bool complete = true;
    for (const int count : {small, large}) {
        const SimulatedFleet fleet(first, static_cast<std::uint32_t>(count), port);
        if (!fleet.Started()) {
            std::fprintf(stderr, "bench_cli_fleet: the simulator did not start %d devices\n", count);
            return 1;
        }
        for (int r = 0; r < args->runs; ++r) {
            const ToolRun run = RunTool(tool, port, {"read", targets(count)});
            if (run.ok != count) {
                std::fprintf(stderr, "bench_cli_fleet: %d of %d devices read\n", run.ok, count);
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
