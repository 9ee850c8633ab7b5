// bench_exporter: tirv-exporter probes a fleet of simulated devices, each
// device once, from 64 clients at once (each on one kept-alive connection, as
// Prometheus scrapes), by turns with tirvctl reading the same devices in one
// run; at --rate 0 and at both programs' default rate of 1,000 datagrams/s.
// The exporter's CPU time and peak resident memory come from /proc. Devices,
// tools and the exporter use loopback addresses of their own (127.<n>.x.y);
// bench/run starts it in a network namespace of its own when it is root.
//   bench_exporter [--runs N] [--count N]   prints one line of key=value figures
//   bench_exporter --smoke                  100 devices, 8 clients, once, --rate 0 only
// Exit status 1 when a run did not probe or read every device.

#include <atomic>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <thread>

#include "FleetBench.h"
#include "support/Http.h"

using namespace tirv::bench;

namespace {

constexpr std::uint16_t kHttpPort = 9742;  // on the exporter's own loopback address

// The pid of the exporter whose command line holds the marker; -1 when none.
int PidHolding(const std::string& marker) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        if (text.starts_with(TIRV_EXPORTER_PATH) && text.find(marker) != std::string::npos) return std::stoi(name);
    }
    return -1;
}

double CpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

struct ProbeRun {
    double seconds = 0;
    int ok = 0;
    double cpuSeconds = 0;
    long peakKb = 0;
};

// A fresh exporter probes every device once from `clients` clients.
ProbeRun RunExporter(std::uint32_t tool, std::uint16_t port, std::uint32_t first, int count, int clients,
                     const std::string& rate, std::uint32_t block) {
    const std::string listen = Dotted(tool) + ":" + std::to_string(kHttpPort);
    const std::vector<std::string> argv{TIRV_EXPORTER_PATH, "--bind", Dotted(tool), "--port", std::to_string(port),
                                        "--reply-port", std::to_string(port), "--rate", rate,
                                        "--web.listen-address", listen, "--allow", Dotted(block) + "/16"};
    ProbeRun run;
    tirv::test::LoggedProcess exporter(argv, "", 0);
    if (!tirv::test::WaitUntil([&] { return tirv::test::HttpGet(tool, kHttpPort, "/").status == 200; })) {
        std::fprintf(stderr, "bench_exporter: the exporter does not answer\n");
        return run;
    }
    const int pid = PidHolding(listen);
    const double cpuBefore = pid > 0 ? CpuSeconds(pid) : 0;
    std::atomic<int> next{0};
    std::atomic<int> ok{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            tirv::test::HttpConnection connection(tool, kHttpPort);
            for (int i; (i = next++) < count;) {
                const std::string body = connection.Get("/probe?target=" + Dotted(first + static_cast<std::uint32_t>(i))).body;
                if (body.find("\ntirv_probe_success 1\n") != std::string::npos) ++ok;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = ok;
    if (pid > 0) {
        run.cpuSeconds = CpuSeconds(pid) - cpuBefore;
        run.peakKb = PeakKb(pid);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const int count = args->count > 0 ? static_cast<int>(args->count) : args->smoke ? 100 : 10000;
    const int clients = args->smoke ? 8 : 64;

    const std::uint32_t block = tirv::test::OwnLoopbackBlock();
    const std::uint32_t tool = block | 0x0001u;
    const std::uint32_t first = block | 0x0101u;
    const std::uint16_t port = tirv::test::FreeLoopbackPort();
    const std::string range = Dotted(first) + "-" + Dotted(first + static_cast<std::uint32_t>(count) - 1);
    const SimulatedFleet fleet(first, static_cast<std::uint32_t>(count), port);
    if (!fleet.Started()) {
        std::fprintf(stderr, "bench_exporter: the simulator did not start %d devices\n", count);
        return 1;
    }

    bool complete = true;
    std::string figures = "devices=" + std::to_string(count) + " clients=" + std::to_string(clients);
    for (const std::string rate : {"0", "1000"}) {
        if (args->smoke && rate != "0") break;
        std::vector<double> probeTimes, toolTimes, cpu;
        std::vector<long> peaks, toolPeaks;
        for (int r = 0; r < args->runs; ++r) {
            const ProbeRun probes = RunExporter(tool, port, first, count, clients, rate, block);
            const ToolRun read = RunTool(tool, port, {"--rate", rate, "read", range});
            if (probes.ok != count || read.ok != count) {
                std::fprintf(stderr, "bench_exporter: --rate %s: %d probed, %d read of %d\n", rate.c_str(), probes.ok,
                             read.ok, count);
                complete = false;
            }
            probeTimes.push_back(probes.seconds);
            cpu.push_back(probes.cpuSeconds);
            peaks.push_back(probes.peakKb);
            toolTimes.push_back(read.seconds);
            toolPeaks.push_back(read.residentKb);
        }
        const double seconds = Median(probeTimes);
        const double toolSeconds = Median(toolTimes);
        char line[512];
        std::snprintf(line, sizeof line,
                      " rate%s_seconds=%.3f rate%s_per_second=%.0f rate%s_tool_seconds=%.3f rate%s_ratio=%.2f "
                      "rate%s_cpu_seconds=%.2f rate%s_peak_mb=%.1f rate%s_tool_peak_mb=%.1f",
                      rate.c_str(), seconds, rate.c_str(), count / seconds, rate.c_str(), toolSeconds, rate.c_str(),
                      seconds / toolSeconds, rate.c_str(), Median(cpu), rate.c_str(),
                      static_cast<double>(*std::max_element(peaks.begin(), peaks.end())) / 1024.0, rate.c_str(),
                      static_cast<double>(Median(toolPeaks)) / 1024.0);
        figures += line;
    }
    std::printf("%s complete=%d\n", figures.c_str(), complete ? 1 : 0);
    return complete ? 0 : 1;
}
