// bench_cli_fleet: tirvctl reads a fleet of simulated devices with --rate 0,
// 100 and 1,000 of them by turns, timed from the start of the program to its
// end. Devices and tool use loopback addresses of their own (127.<n>.x.y);
// bench/run starts it in a network namespace of its own when it is root.
//   bench_cli_fleet [--runs N]   prints one line of key=value figures
//   bench_cli_fleet --smoke      10 and 100 devices, once each
// Exit status 1 when a run did not read every device.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string Dotted(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    return inet_ntoa(a);
}

std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in e{};
    e.sin_family = AF_INET;
    socklen_t length = sizeof e;
    bind(fd, reinterpret_cast<sockaddr*>(&e), sizeof e);
    getsockname(fd, reinterpret_cast<sockaddr*>(&e), &length);
    close(fd);
    return ntohs(e.sin_port);
}

pid_t Spawn(const std::vector<std::string>& argv, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The simulated fleet; its output is read and thrown away, so it never waits.
class Fleet {
public:
    Fleet(std::uint32_t first, int count, std::uint16_t port) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = Spawn({TIRV_DEVICE_SIM_PATH, "--address", Dotted(first), "--count", std::to_string(count), "--port",
                      std::to_string(port), "--reply-port", std::to_string(port)},
                     fds[1]);
        close(fds[1]);
        out_ = fds[0];
        drain_ = std::thread([this] {
            char buffer[65536];
            for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) {
                // Every device is bound before the first line.
                if (!started_) started_ = true;
            }
        });
        for (int i = 0; i < 3000 && !started_; ++i) usleep(1000);
    }
    ~Fleet() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (drain_.joinable()) drain_.join();
        if (out_ >= 0) close(out_);
    }
    bool Started() const { return started_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::atomic<bool> started_{false};
    std::thread drain_;
};

struct Run {
    double seconds = 0;
    int answered = 0;
};

Run ReadFleet(std::uint32_t tool, std::uint32_t first, int count, std::uint16_t port) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn({TIRVCTL_PATH, "--bind", Dotted(tool), "--port", std::to_string(port), "--reply-port",
                             std::to_string(port), "--rate", "0", "--format", "csv", "--quiet", "read",
                             Dotted(first) + "-" + Dotted(first + static_cast<std::uint32_t>(count) - 1)},
                            fds[1]);
    close(fds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t at = 0; (at = out.find(",ok,", at)) != std::string::npos; ++at) ++run.answered;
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
    const std::uint32_t block = (127u << 24) | ((2u + static_cast<std::uint32_t>(getpid()) % 250u) << 16);
    const std::uint32_t tool = block | 0x0001u;
    const std::uint32_t first = block | 0x0101u;
    const std::uint16_t port = FreePort();

    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    bool complete = true;
    for (const int count : {small, large}) {
        Fleet fleet(first, count, port);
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
