#pragma once
// What the tirvctl fleet benchmarks share: the simulated fleet on loopback
// addresses of their own, tirvctl run and timed from its start to its end,
// the median of the runs and the command line of the load generators.

#include <sys/resource.h>
#include <unistd.h>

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
    // perSimulator: at most that many devices a simulator (0: as many as the limit allows).
    SimulatedFleet(std::uint32_t first, std::uint32_t count, std::uint16_t port,
                   const std::vector<std::string>& settings = {}, std::uint32_t perSimulator = 0) {
        const std::uint32_t most = perSimulator == 0 ? DevicesPerSimulator() : std::min(perSimulator, DevicesPerSimulator());
        const std::uint32_t parts = (count + most - 1) / most;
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

// The apply benchmarks' fleet: the tool at 127.<n>.0.1, count devices from
// 127.<n>.1.1 on, all in one /16 with a gateway (the tool's address) inside
// it, as the write's checks want.
struct WritableFleet {
    WritableFleet(std::uint32_t count, std::uint32_t perSimulator)
        : tool(test::OwnLoopbackBlock() | 0x0001u), first((tool & ~0xFFFFu) | 0x0101u), port(test::FreeLoopbackPort()),
          fleet(first, count, port, {"--gateway", Dotted(tool), "--netmask", "255.255.0.0"}, perSimulator) {}

    std::uint32_t tool;
    std::uint32_t first;
    std::uint16_t port;
    SimulatedFleet fleet;
};

// The first of `blocks` consecutive /16 blocks of loopback addresses of this
// process's own (1, 2 or 4), below 127.128.0.0 where OwnLoopback() lies.
inline std::uint32_t OwnLoopbackBlocks(std::uint32_t blocks) {
    if (blocks <= 1) return test::OwnLoopbackBlock();
    const auto pid = static_cast<std::uint32_t>(getpid());
    return (127u << 24) | ((4u * (1u + pid % 31u)) << 16);
}

// The figure bench_peak_memory adds to standard error; 0 when there is none.
inline long PeakResidentKb(const std::string& err) {
    const auto at = err.rfind("peak_resident_kb=");
    return at == std::string::npos ? 0 : std::atol(err.c_str() + at + 17);
}

// A program started through bench_peak_memory, a small process, so that the
// peak is the program's own; timed from its start to its end.
struct MeasuredRun {
    double seconds = 0;
    test::Ended ended;
    long residentKb = 0;  // the program's own peak resident memory
};

inline void Measure(MeasuredRun& run, std::vector<std::string> argv, const std::string* input = nullptr,
                    int patienceMs = test::kPatienceMs) {
    argv.insert(argv.begin(), PEAK_MEMORY_PATH);
    const auto start = std::chrono::steady_clock::now();
    run.ended = test::Run(argv, input, patienceMs);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.residentKb = PeakResidentKb(run.ended.err);
}

// A bare loop (its program at path) with the tool's address, the fleet's port,
// the first device and the count, then more.
using BareRun = MeasuredRun;

inline BareRun RunBare(const char* path, std::uint32_t tool, std::uint16_t port, std::uint32_t first,
                       std::uint32_t count, const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv{path, "--bind", Dotted(tool), "--port", std::to_string(port),
                                  "--first", Dotted(first), "--count", std::to_string(count)};
    argv.insert(argv.end(), more.begin(), more.end());
    BareRun run;
    Measure(run, argv);
    return run;
}

// tirvctl with its common options (the tool's own address and the fleet's
// port, no rate limit, no warnings, CSV or the format given) and then args.
struct ToolRun : MeasuredRun {
    int ok = 0;  // rows of status ok
};

// How a row of status ok reads in each of tirvctl's formats.
inline const char* OkRowMark(const std::string& format) {
    if (format == "text") return "  ok";
    if (format == "json") return "\"status\": \"ok\"";
    if (format == "jsonl") return "\"status\":\"ok\"";
    return ",ok,";
}

inline ToolRun RunTool(std::uint32_t tool, std::uint16_t port, const std::vector<std::string>& args,
                       const std::string* input = nullptr, int patienceMs = tirv::test::kPatienceMs,
                       const std::string& format = "csv") {
    std::vector<std::string> argv{TIRVCTL_PATH, "--bind",  Dotted(tool), "--port",  std::to_string(port),
                                  "--reply-port", std::to_string(port), "--rate", "0", "--format", format, "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun run;
    Measure(run, argv, input, patienceMs);
    const std::string ok = OkRowMark(format);
    for (std::size_t at = 0; (at = run.ended.out.find(ok, at)) != std::string::npos; ++at) ++run.ok;
    return run;
}

template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? T{} : values[values.size() / 2];
}

// The load generators' command line: [--smoke] [--runs N] [--count N]
// [--per-simulator N] [--formats LIST]; none on a bad one.
struct BenchArgs {
    bool smoke = false;
    int runs = 5;
    std::uint32_t count = 0;         // devices; 0: the program's own
    std::uint32_t perSimulator = 0;  // 0: as many as the limit of open files allows
    std::vector<std::string> formats{"csv"};  // tirvctl's output formats, each run by turns
};

inline std::optional<BenchArgs> ReadBenchArgs(int argc, char** argv) {
    BenchArgs args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            args.smoke = true;
            args.runs = 1;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            args.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            args.count = static_cast<std::uint32_t>(std::max(1L, std::atol(argv[++i])));
        } else if (std::strcmp(argv[i], "--per-simulator") == 0 && i + 1 < argc) {
            args.perSimulator = static_cast<std::uint32_t>(std::max(1L, std::atol(argv[++i])));
        } else if (std::strcmp(argv[i], "--formats") == 0 && i + 1 < argc) {
            args.formats.clear();
            for (std::string list = argv[++i]; !list.empty();) {
                const auto comma = list.find(',');
                args.formats.push_back(list.substr(0, comma));
                list = comma == std::string::npos ? "" : list.substr(comma + 1);
            }
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--runs N] [--count N] [--per-simulator N] [--formats LIST]\n",
                         argv[0]);
            return std::nullopt;
        }
    }
    return args;
}

}  // namespace tirv::bench
