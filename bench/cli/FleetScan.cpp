// bench_cli_scan: tirvctl scans 65,536 simulated devices (a whole /16 of
// loopback addresses of its own, 127.<n>.0.0 to 127.<n>.255.255) with
// --rate 0, timed from the start of the program to its end, and its peak
// resident memory. The devices are played by as few simulators as this
// process's hard limit of open files allows (one socket a device). The tool
// binds an address outside that block. bench/run starts it in a network
// namespace of its own when it is root.
//   bench_cli_scan [--runs N]   prints one line of key=value figures
//   bench_cli_scan --smoke      1,024 devices, once
// Exit status 1 when a run did not list every device.

#include "FleetBench.h"

using namespace tirv::bench;

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const std::uint32_t count = args->smoke ? 1024 : 65536;

    const std::uint32_t first = tirv::test::OwnLoopbackBlock();
    const std::uint32_t tool = tirv::test::OwnLoopback(1);
    const std::uint16_t port = tirv::test::FreeLoopbackPort();
    const SimulatedFleet fleet(first, count, port);
    if (!fleet.Started()) {
        std::fprintf(stderr, "bench_cli_scan: the simulators did not start %u devices\n", count);
        return 1;
    }

    std::vector<double> times;
    std::vector<long> residentKb;
    bool complete = true;
    const std::string targets = Dotted(first) + "-" + Dotted(first + count - 1);
    for (int r = 0; r < args->runs; ++r) {
        const ToolRun run = RunTool(tool, port, {"scan", targets});
        if (run.ok != static_cast<int>(count)) {
            std::fprintf(stderr, "bench_cli_scan: %d of %u devices listed (exit %d): %s\n", run.ok, count,
                         run.ended.exitCode, run.ended.err.substr(0, 300).c_str());
            complete = false;
        }
        times.push_back(run.seconds);
        residentKb.push_back(run.ended.maxResidentKb);
    }
    std::printf("devices=%u simulators=%zu seconds=%.4f resident_kb=%ld complete=%d\n", count, fleet.Simulators(),
                Median(times), Median(residentKb), complete ? 1 : 0);
    return complete ? 0 : 1;
}
