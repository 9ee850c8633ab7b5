// bench_cli_apply: tirvctl applies a CSV of N rows (default 1,000) to N
// simulated devices with --jobs 65536 and --rate 0: each device is read,
// written, sent the clock 0.5 s later and read back 1 s after that. Timed
// from the start of the program to its end, by turns with the bare loop
// bench_bare_apply doing the same exchanges on the same fleet; beside them
// the fixed pauses (1.5 s). Each run writes another telemetry port, so every
// run writes every device. Devices and tool use loopback addresses of their
// own (127.<n>.x.y); bench/run starts it in a network namespace of its own
// when it is root.
//   bench_cli_apply [--runs N] [--count N]   prints one line of key=value figures
//   bench_cli_apply --smoke      100 devices, once
// Exit status 1 when a run did not end every row ok.

#include "FleetBench.h"

using namespace tirv::bench;

namespace {

// The pause before the clock command and the one before the read-back.
constexpr double kPausesSeconds = 0.5 + 1.0;

}  // namespace

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const std::uint32_t count = args->smoke ? 100 : args->count != 0 ? std::min(args->count, 65000u) : 1000;

    const WritableFleet devices(count, args->perSimulator);
    const std::uint32_t tool = devices.tool;
    const std::uint32_t first = devices.first;
    const std::uint16_t port = devices.port;
    if (!devices.fleet.Started()) {
        std::fprintf(stderr, "bench_cli_apply: the simulator did not start %u devices\n", count);
        return 1;
    }

    std::vector<double> times;
    std::vector<double> bareTimes;
    bool complete = true;
    for (int r = 0; r < args->runs; ++r) {
        std::string rows = "host,telemetry_port\n";
        for (std::uint32_t i = 0; i < count; ++i) rows += Dotted(first + i) + "," + std::to_string(7000 + 2 * r) + "\n";
        const ToolRun run = RunTool(tool, port, {"apply", "-", "--jobs", "65536"}, &rows);
        if (run.ok != static_cast<int>(count)) {
            std::fprintf(stderr, "bench_cli_apply: %d of %u rows ok (exit %d): %s\n", run.ok, count,
                         run.ended.exitCode, run.ended.err.substr(0, 300).c_str());
            complete = false;
        }
        times.push_back(run.seconds);
        const BareRun bare =
            RunBare(BARE_APPLY_PATH, tool, port, first, count, {"--telemetry-port", std::to_string(7001 + 2 * r)});
        if (bare.ended.out != "done=" + std::to_string(count) + "\n") {
            std::fprintf(stderr, "bench_cli_apply: the bare loop: %s", bare.ended.out.c_str());
        }
        bareTimes.push_back(bare.seconds);
    }
    const double seconds = Median(times);
    std::printf("devices=%u seconds=%.4f bare_seconds=%.4f pauses=%.1f beyond_pauses=%.4f complete=%d\n", count,
                seconds, Median(bareTimes), kPausesSeconds, seconds - kPausesSeconds, complete ? 1 : 0);
    return complete ? 0 : 1;
}
