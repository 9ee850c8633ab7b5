// bench_cli_shift: tirvctl renumbers N simulated devices (default 1,000) two
// ways, by turns in each run: a shift by one address (device k to the address
// of device k + 1, the last into a free one), where each device waits until
// the one ahead has been read back at its new address, and a move of every
// device to a free address, where none waits; then every device is moved home
// (not timed). --jobs 65536, --rate 0; each move is a read, a write, the clock
// 0.5 s later and the read-back 1 s after that. Devices and tool use loopback
// addresses of their own (127.<n>.x.y, one /16); bench/run starts it in a
// network namespace of its own when it is root.
//   bench_cli_shift [--runs N] [--count N]   prints one line of key=value figures
//   bench_cli_shift --smoke      5 devices, once
// Exit status 1 when a run did not end every row ok.

#include "FleetBench.h"

using namespace tirv::bench;

namespace {

// The free addresses lie this far above the devices', inside their /16.
constexpr std::uint32_t kFreeOffset = 0x4000;

// An apply file moving the count devices from first + from(k) to first + to(k).
template <typename From, typename To>
std::string Moves(std::uint32_t first, std::uint32_t count, From from, To to) {
    std::string rows = "host,ip_address\n";
    for (std::uint32_t k = 0; k < count; ++k) rows += Dotted(first + from(k)) + "," + Dotted(first + to(k)) + "\n";
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const std::uint32_t count = args->smoke ? 5 : args->count != 0 ? std::min(args->count, kFreeOffset - 1) : 1000;

    const WritableFleet devices(count, args->perSimulator);
    if (!devices.fleet.Started()) {
        std::fprintf(stderr, "bench_cli_shift: the simulator did not start %u devices\n", count);
        return 1;
    }

    const std::vector<std::string> apply{"apply", "-", "--jobs", "65536"};
    std::vector<double> shifts;
    std::vector<double> frees;
    bool complete = true;
    const auto run = [&](const char* what, const std::string& rows, std::vector<double>* times) {
        // A shift's moves go one after the other: about 1.55 s each.
        const ToolRun ran = RunTool(devices.tool, devices.port, apply, &rows, static_cast<int>(60'000 + 3'000 * count));
        if (ran.ok != static_cast<int>(count)) {
            std::fprintf(stderr, "bench_cli_shift: %s: %d of %u rows ok (exit %d): %s\n", what, ran.ok, count,
                         ran.ended.exitCode, ran.ended.err.substr(0, 300).c_str());
            complete = false;
        }
        if (times != nullptr) times->push_back(ran.seconds);
    };
    const auto same = [](std::uint32_t k) { return k; };
    for (int r = 0; r < args->runs && complete; ++r) {
        // Shift by one, then from there to free addresses, then home.
        run("shift", Moves(devices.first, count, same, [](std::uint32_t k) { return k + 1; }), &shifts);
        run("free", Moves(devices.first, count, [](std::uint32_t k) { return k + 1; }, [](std::uint32_t k) { return k + kFreeOffset; }),
            &frees);
        run("home", Moves(devices.first, count, [](std::uint32_t k) { return k + kFreeOffset; }, same), nullptr);
    }
    const double shift = Median(shifts);
    const double free = Median(frees);
    std::printf("devices=%u shift_seconds=%.4f free_seconds=%.4f ratio=%.3f complete=%d\n", count, shift, free,
                free > 0 ? shift / free : 0.0, complete ? 1 : 0);
    return complete ? 0 : 1;
}
