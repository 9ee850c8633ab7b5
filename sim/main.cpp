// The device simulator program: one UDP socket, a self-pipe for the stop
// signals, and the datagram handling of DeviceState.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/DeviceState.h"
#include "sim/Options.h"
#include "sim/OutputLines.h"

namespace {

constexpr const char* kProgram = "tirv-device-sim";

int gStopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = write(gStopPipe[1], &byte, 1);
    errno = saved;
}

bool InstallStopSignals() {
    if (pipe(gStopPipe) != 0) return false;
    for (const int fd : gStopPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// Every line goes out at once, so a test reading the pipe sees it now.
void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Endpoint(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tirv::sim;

    const auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.value) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, parsed.error.c_str(), kProgram);
        return 2;
    }
    const Options& options = *parsed.value;
    if (options.help) {
        std::fwrite(UsageText().data(), 1, UsageText().size(), stdout);
        return 0;
    }

    if (!InstallStopSignals()) return Fail("cannot install the signal handlers");
    const int socketFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) return Fail("cannot create a UDP socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    inet_pton(AF_INET, options.address.c_str(), &local.sin_addr);
    // No SO_REUSEADDR: a second simulator on the same port must fail, not share it.
    if (bind(socketFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return Fail("cannot bind UDP " + options.address + ":" + std::to_string(options.port));
    }
    socklen_t localLength = sizeof local;
    getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &localLength);

    DeviceState state;
    state.settings = options.settings;
    PrintLine(ListenLine(options.address, ntohs(local.sin_port), options.replyPort));
    PrintLine(StateLine(state));

    // Larger than any IPv4 UDP payload, so no datagram is ever cut.
    std::vector<char> buffer(65536);
    pollfd waits[2] = {{socketFd, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Fail("poll");
        }
        if (waits[1].revents != 0) {
            unsigned char signal = 0;
            [[maybe_unused]] const auto got = read(gStopPipe[0], &signal, 1);
            PrintLine(std::string("stop signal=") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
            close(socketFd);
            return 0;
        }
        if (waits[0].revents == 0) continue;

        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = recvfrom(socketFd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) continue;  // nothing after all, or a pending ICMP error
        const std::string_view datagram(buffer.data(), static_cast<std::size_t>(size));
        const Outcome outcome = HandleDatagram(state, datagram);
        PrintLine(ReceiveLine(Endpoint(from), datagram, outcome));
        if (outcome.reply) {
            // The utility reads replies on its listener, not at the request's source port.
            sockaddr_in to = from;
            to.sin_port = htons(options.replyPort);
            const std::string& reply = *outcome.reply;
            if (sendto(socketFd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to) < 0) {
                PrintLine(SendErrorLine(Endpoint(to), reply, std::strerror(errno)));
            } else {
                PrintLine(SendLine(Endpoint(to), reply));
            }
        }
        if (outcome.changed) PrintLine(StateLine(state));
    }
}
