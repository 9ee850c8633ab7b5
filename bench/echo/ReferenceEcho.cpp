// The physical limit for the window's echo: one thread that waits with poll,
// reads a datagram with recvfrom and answers with sendto, composing the same
// echo text from a host name read anew for each datagram. No hand-over, no
// views, nothing else.
//   bench_echo_reference [--port P] [--max-seconds S]   prints "READY <port>"
//   bench_echo_reference --smoke                        a short self-check

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "EchoLoad.h"

namespace {

// The handler only sets this flag, the one kind of object a signal handler may portably write.
// Serve then returns normally, so main still closes the socket and exits with 0.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Binds on every local address. Port 0 lets the kernel choose a free port, which PortOf reads
// back. A failure ends the process, so callers need not check the descriptor.
int OpenServer(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

std::uint16_t PortOf(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

void Serve(int fd, const std::atomic<bool>& stop) {
    char buffer[8192];
    while (!stop && !stopRequested) {
        pollfd wait{fd, POLLIN, 0};
        // The timeout bounds how long a set stop flag goes unseen: Smoke's join waits about 250 ms
        // at most. A signal interrupts poll with -1, which leads back to the loop condition at
        // once.
        if (poll(&wait, 1, 250) <= 0) continue;
        sockaddr_in source{};
        socklen_t sourceLength = sizeof source;
        // Readiness is no promise, since Linux may still drop a datagram with a bad checksum. A
        // blocking call could then hang here, past both stop flags.
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
                                     &sourceLength);
        if (got < 0) continue;
        char host[250] = {};
        gethostname(host, sizeof host);
        // SequenceOfEcho expects the payload right before the closing quote. The fixed text takes
        // 13 + 5 + 1 = 19 bytes, so a 64-byte payload gives at least 83, the minimum accepted
        // there.
        const std::string echo =
            "Replied from " + std::string(host, strnlen(host, sizeof host)) + " to \"" +
            std::string(buffer, static_cast<std::size_t>(got)) + "\"";
        sendto(fd, echo.data(), echo.size(), 0, reinterpret_cast<const sockaddr*>(&source), sourceLength);
    }
}

int Smoke() {
    const int fd = OpenServer(0);
    std::atomic<bool> stop = false;
    std::thread server([&] { Serve(fd, stop); });
    tirv::bench::LoadOptions options;
    options.port = PortOf(fd);
    options.window = 4;
    options.seconds = 0.2;
    options.warmupSeconds = 0.05;
    const auto result = tirv::bench::RunLoad(options);
    stop = true;
    // Join before close, because the thread still uses the descriptor until Serve returns.
    server.join();
    close(fd);
    tirv::bench::PrintResult(result);
    return result.answered > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    int maxSeconds = 600;  // never left running by a broken script
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") return Smoke();
        if (arg == "--port" && i + 1 < argc) port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        else if (arg == "--max-seconds" && i + 1 < argc) maxSeconds = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--port P] [--max-seconds S] | --smoke\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // The time limit ends the run through the same flag as SIGTERM; 0 sets no alarm.
    alarm(static_cast<unsigned>(maxSeconds));
    std::signal(SIGALRM, OnSignal);
    const int fd = OpenServer(port);
    std::printf("READY %u\n", PortOf(fd));
    // A piped stdout is buffered, so without the flush a waiting script would not see the port.
    // The socket is already bound, so early datagrams queue until Serve reads them.
    std::fflush(stdout);
    std::atomic<bool> stop = false;
    Serve(fd, stop);
    close(fd);
    return 0;
}
