// bench_cli_scan: tirvctl scans N simulated devices (default 65,536, on
// loopback addresses of its own: a /16, or four for more than 65,536) with
// --rate 0, timed from the start of the program to its end, and its peak
// resident memory; by turns with the bare loop bench_bare_scan doing the same
// job (read request, reply, echo) on the same fleet. The devices are played by
// as few simulators as this process's hard limit of open files allows (one
// socket a device), or by simulators of --per-simulator devices. The tool
// binds an address outside that block. bench/run starts it in a network
// namespace of its own when it is root.
//   bench_cli_scan [--runs N] [--count N] [--per-simulator N]   prints one line of key=value figures
//   bench_cli_scan --smoke      1,024 devices, once
// Exit status 1 when a run did not list every device.

#include "FleetBench.h"

using namespace tirv::bench;

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const std::uint32_t count = args->smoke ? 1024 : args->count != 0 ? args->count : 65536;
    if (count > 4 * 65536) {
        std::fprintf(stderr, "bench_cli_scan: at most 262144 devices\n");
        return 2;
    }

    const std::uint32_t first = OwnLoopbackBlocks((count + 65535) / 65536);
    const std::uint32_t tool = tirv::test::OwnLoopback(1);
    const std::uint16_t port = tirv::test::FreeLoopbackPort();
    const SimulatedFleet fleet(first, count, port, {}, args->perSimulator);
    if (!fleet.Started()) {
        std::fprintf(stderr, "bench_cli_scan: the simulators did not start %u devices\n", count);
        return 1;
    }

    const std::size_t formats = args->formats.size();
    std::vector<std::vector<double>> times(formats);
    std::vector<std::vector<long>> residentKb(formats);
    std::vector<double> bareTimes;
    std::vector<long> bareResidentKb;
    bool complete = true;
    const std::string targets = Dotted(first) + "-" + Dotted(first + count - 1);
    for (int r = 0; r < args->runs; ++r) {
        for (std::size_t f = 0; f < formats; ++f) {
            const ToolRun run = RunTool(tool, port, {"scan", targets}, nullptr, tirv::test::kPatienceMs, args->formats[f]);
            if (run.ok != static_cast<int>(count)) {
                std::fprintf(stderr, "bench_cli_scan: %s: %d of %u devices listed (exit %d): %s\n",
                             args->formats[f].c_str(), run.ok, count, run.ended.exitCode,
                             run.ended.err.substr(0, 300).c_str());
                complete = false;
            }
            times[f].push_back(run.seconds);
            residentKb[f].push_back(run.residentKb);
        }
        const BareRun bare = RunBare(BARE_SCAN_PATH, tool, port, first, count);
        if (bare.ended.out != "replies=" + std::to_string(count) + "\n") {
            std::fprintf(stderr, "bench_cli_scan: the bare loop: %s", bare.ended.out.c_str());
        }
        bareTimes.push_back(bare.seconds);
        bareResidentKb.push_back(bare.residentKb);
    }
    std::printf("devices=%u simulators=%zu seconds=%.4f resident_kb=%ld bare_seconds=%.4f bare_resident_kb=%ld", count,
                fleet.Simulators(), Median(times[0]), Median(residentKb[0]), Median(bareTimes), Median(bareResidentKb));
    for (std::size_t f = 0; f < formats; ++f) {
        const char* name = args->formats[f].c_str();
        std::printf(" seconds_%s=%.4f resident_kb_%s=%ld", name, Median(times[f]), name, Median(residentKb[f]));
    }
    std::printf(" complete=%d\n", complete ? 1 : 0);
    return complete ? 0 : 1;
}
