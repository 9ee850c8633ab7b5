// Sends datagrams of one size to an echo server on loopback with a bounded
// window outstanding, and prints the answered rate and the round trips.
//   bench_echo_load --port P [--size B] [--window W] [--seconds S] [--warmup S]
//   bench_echo_load --port P --count N [--size B] [--window W]
//                               sends N datagrams, then waits for the last answers
//   bench_echo_load --smoke     against an echo thread of its own

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "EchoLoad.h"

namespace {

// A plain echo of the same form, for the smoke run only.
int Smoke() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    const timeval tick{0, 50000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::atomic<bool> stop = false;
    std::thread echo([&] {
        char buffer[8192];
        while (!stop) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) continue;
            const std::string reply = "Replied from smoke to \"" + std::string(buffer, static_cast<std::size_t>(got)) + "\"";
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
        }
    });
    tirv::bench::LoadOptions options;
    options.port = ntohs(local.sin_port);
    options.size = 1400;
    options.window = 8;
    options.seconds = 0.2;
    options.warmupSeconds = 0.05;
    const auto result = tirv::bench::RunLoad(options);
    stop = true;
    echo.join();
    close(fd);
    tirv::bench::PrintResult(result);
    return result.answered > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    tirv::bench::LoadOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--smoke") return Smoke();
        if (arg == "--port" && hasValue) options.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        else if (arg == "--size" && hasValue) options.size = static_cast<std::size_t>(std::atoi(argv[++i]));
        else if (arg == "--window" && hasValue) options.window = std::atoi(argv[++i]);
        else if (arg == "--seconds" && hasValue) options.seconds = std::atof(argv[++i]);
        else if (arg == "--warmup" && hasValue) options.warmupSeconds = std::atof(argv[++i]);
        else if (arg == "--count" && hasValue) options.count = std::strtoull(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr,
                         "usage: %s --port P [--size B] [--window W] [--seconds S | --count N] [--warmup S]"
                         " | --smoke\n",
                         argv[0]);
            return 2;
        }
    }
    if (options.port == 0 || options.window < 1 || options.seconds <= 0) {
        std::fprintf(stderr, "bench_echo_load: --port, a window of 1 or more and a positive time are needed\n");
        return 2;
    }
    try {
        tirv::bench::PrintResult(tirv::bench::RunLoad(options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_echo_load: %s\n", e.what());
        return 1;
    }
    return 0;
}
