/*
 * Runs the simulator program as a child process and gives a test both ways to reach it: UDP
 * datagrams over loopback and the text it prints. SimProcess starts the program with its two
 * outputs on pipes, and StartListening must come first, since it consumes the two start lines and
 * yields the port that datagrams go to. After that, lines are taken in the order they were
 * printed, through one buffer that every stdout reader shares. Finish closes the sequence by
 * collecting what nobody has read yet and reaping the child. Waits are bounded by a poll before
 * the read, so a silent simulator fails a test instead of blocking it there.
 */
#pragma once
// The built simulator program as a child process, and loopback sockets to
// talk to it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/OutputLines.h"

extern char** environ;

namespace tirv::sim {

// Only against a hung simulator; nothing here measures time.
constexpr int kPatienceMs = 10000;

struct Datagram {
    std::string text;
    std::uint16_t sourcePort = 0;
    std::string source;  // the sender's address
};

// A UDP socket on a loopback address (127.0.0.1 unless told), at the given
// port or one the system picks.
class LoopbackSocket {
public:
    explicit LoopbackSocket(std::uint16_t wanted = 0, const char* at = "127.0.0.1")
        : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // Loopback() fills in family and port; inet_pton then replaces only the address with the
        // one asked for.
        sockaddr_in address = Loopback(wanted);
        inet_pton(AF_INET, at, &address.sin_addr);
        socklen_t length = sizeof address;
        // With port 0 the system picks the port during bind, so getsockname has to follow to learn
        // which. The failure is a non-fatal one because gtest's ASSERT macros cannot be used in a
        // constructor.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot bind a loopback socket";
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { close(fd_); }
    // A copy would close the same descriptor a second time.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    void SendTo(std::uint16_t port, std::string_view text) const { SendTo("127.0.0.1", port, text); }

    // address: a loopback address, 127.x.y.z.
    void SendTo(const std::string& address, std::uint16_t port, std::string_view text) const {
        sockaddr_in to = Loopback(port);
        ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &to.sin_addr), 1) << address;
        ASSERT_EQ(ntohl(to.sin_addr.s_addr) >> 24, 127u) << "loopback only: " << address;
        ASSERT_EQ(sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(text.size()));
    }

    // Gives nothing on a timeout or a socket error. An empty datagram is still a Datagram, with
    // empty text.
    std::optional<Datagram> Receive(int waitMs = kPatienceMs) const {
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, waitMs) != 1) return std::nullopt;
        // Larger than the biggest IPv4 UDP payload, 65507 bytes, so recvfrom never cuts a datagram
        // short.
        std::string buffer(65536, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size =
            recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(size));
        char source[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
        return Datagram{buffer, ntohs(from.sin_port), source};
    }

private:
    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int fd_;
    std::uint16_t port_ = 0;
};

// The simulator as a child process, with its stdout and stderr on pipes.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        // Keeps the pipe ends out of the program that is started. A write end inherited by another
        // child would hold the pipe open, and the reader would never see its end. The copies dup2
        // makes at 1 and 2 do not carry the flag, so those survive the exec.
        for (const int fd : {out[0], out[1], err[0], err[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // Holds the characters argv points into, so it must be complete before the pointers are
        // taken and must live until posix_spawn returns.
        std::vector<std::string> argvText{TIRV_DEVICE_SIM_PATH};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argvText) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn returns the error number itself, and it does not search PATH, so argv[0] has
        // to be a usable path.
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies now. While the parent kept these open, reading would end by
        // timeout instead of at end of output.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + argvText[0]);
    }

    ~SimProcess() {
        // Finish() sets pid_ to -1, so a process that was already reaped is left alone. One that
        // exited by itself but was not reaped still owns its pid, and waitpid clears it away.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The next stdout line without its "\n"; none at end of output or when the
    // simulator says nothing for too long.
    std::optional<std::string> ReadLine() {
        // Looks in the buffer before reading, since one read may bring several lines: from "a\nb"
        // this returns "a" and keeps "b" for the next call. The time limit applies to each read,
        // not to the whole line.
        for (;;) {
            const auto end = stdout_.find('\n');
            if (end != std::string::npos) {
                std::string line = stdout_.substr(0, end);
                stdout_.erase(0, end + 1);
                return line;
            }
            if (!ReadSome(out_, stdout_)) return std::nullopt;
        }
    }

    // Every whole line that has arrived by now, without waiting.
    std::vector<std::string> ArrivedLines() {
        // A wait of 0 makes poll only look, so this stops as soon as the pipe is empty. An
        // unfinished last line stays in stdout_ for later readers.
        while (ReadSome(out_, stdout_, 0)) {
        }
        std::vector<std::string> lines;
        for (auto end = stdout_.find('\n'); end != std::string::npos; end = stdout_.find('\n')) {
            lines.push_back(stdout_.substr(0, end));
            stdout_.erase(0, end + 1);
        }
        return lines;
    }

    // For waiting on output together with other descriptors. Lines already moved into stdout_ do
    // not make it readable.
    int outputFd() const { return out_; }

    // Valid only until Finish(), which gives up the pid.
    void Signal(int signal) const { kill(pid_, signal); }

    // Reads both outputs to their end, then reaps the process.
    struct Ending {
        int exitCode = -1;  // -1: killed by a signal
        std::string out;
        std::string err;
    };
    // Sends no signal itself: the process must be ending by its own doing or have been signalled
    // before. The field out holds only what ReadLine and ArrivedLines have not taken.
    Ending Finish() {
        Ending ending;
        while (ReadSome(out_, stdout_)) {
        }
        while (ReadSome(err_, ending.err)) {
        }
        ending.out = stdout_;
        int status = 0;
        waitpid(pid_, &status, 0);
        // The system may reuse the pid once it is reaped, so the destructor must not kill it.
        pid_ = -1;
        ending.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return ending;
    }

private:
    // Appends whatever one read brings, up to 4096 bytes. End of output, timeout and error all
    // give false, and callers treat them alike.
    static bool ReadSome(int fd, std::string& into, int waitMs = kPatienceMs) {
        pollfd wait{fd, POLLIN, 0};
        // A pipe whose writer has closed also counts as ready; the read then returns 0, which is
        // how the end is noticed.
        if (poll(&wait, 1, waitMs) != 1) return false;
        char buffer[4096];
        const ssize_t size = read(fd, buffer, sizeof buffer);
        if (size <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(size));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
};

// Reads the two start lines of one device told to reply to replyPort;
// returns the port it listens on.
inline std::uint16_t StartListening(SimProcess& sim, const std::string& device, std::uint16_t replyPort,
                                    const DeviceState& state) {
    const auto listen = sim.ReadLine();
    const std::string start = "listen device=" + device + " address=" + device + " port=";
    unsigned port = 0;
    unsigned reply = 0;
    int end = 0;
    // %n is not counted in sscanf's result, so 2 means both numbers were read. It stores how far
    // the match went, which proves nothing follows: in "5000 reply-port=4000" end is 20, the whole
    // rest of the line. Without that check trailing text would pass.
    if (!listen || !listen->starts_with(start) ||
        std::sscanf(listen->c_str() + start.size(), "%u reply-port=%u%n", &port, &reply, &end) != 2 ||
        start.size() + static_cast<std::size_t>(end) != listen->size()) {
        ADD_FAILURE() << "no listen line for " << device << ": " << listen.value_or("(none)");
        return 0;
    }
    EXPECT_EQ(reply, replyPort);
    // Reads the second start line, so the caller's next ReadLine gives the first line about a
    // datagram.
    EXPECT_EQ(sim.ReadLine(), StateLine(device, state));
    return static_cast<std::uint16_t>(port);
}

}  // namespace tirv::sim
