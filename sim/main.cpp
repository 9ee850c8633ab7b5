// The device simulator program: the command line, a self-pipe for the stop
// signals, and the Server that plays the devices.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/Options.h"
#include "sim/Server.h"

namespace {

constexpr const char* kProgram = "tirv-device-sim";

// Global because a signal handler receives only the signal number. The handler writes to [1];
// Server::Run watches [0].
int gStopPipe[2] = {-1, -1};

// Does no more than write(), which is async-signal-safe; printing and cleaning up are left to the
// loop that reads the byte. The byte is the signal number, so Run can tell SIGINT from SIGTERM.
// errno is restored because the signal may land between a failed call and the code that reads its
// errno.
extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = write(gStopPipe[1], &byte, 1);
    errno = saved;
}

bool InstallStopSignals() {
    if (pipe(gStopPipe) != 0) return false;
    for (const int fd : gStopPipe) {
        // Non-blocking, so a handler that finds the pipe full returns at once instead of hanging
        // the program.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

void PrintText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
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
        PrintText(UsageText());
        return 0;
    }
    if (options.version) {
        PrintText("tirv-device-sim " TIRV_VERSION "\n");
        return 0;
    }

    // Installed before the sockets are bound: a signal that arrives during Bind waits in the pipe,
    // and Run stops on it in its first turns.
    if (!InstallStopSignals()) {
        std::fprintf(stderr, "%s: cannot install the signal handlers: %s\n", kProgram, std::strerror(errno));
        return 1;
    }
    Server server(options);
    if (const auto error = server.Bind()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error->c_str());
        return 1;
    }
    return server.Run(gStopPipe[0]);
}
