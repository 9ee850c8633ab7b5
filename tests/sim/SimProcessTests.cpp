// The built simulator program, driven over loopback only.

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

#include "sim/Options.h"
#include "sim/OutputLines.h"

extern char** environ;

namespace tirv::sim {
namespace {

// Only against a hung simulator; nothing here measures time.
constexpr int kPatienceMs = 10000;

struct Datagram {
    std::string text;
    std::uint16_t sourcePort = 0;
};

// A UDP socket on 127.0.0.1, at the given port or one the system picks.
class LoopbackSocket {
public:
    explicit LoopbackSocket(std::uint16_t wanted = 0) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = Loopback(wanted);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot bind a loopback socket";
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    std::uint16_t port() const { return port_; }

    void SendTo(std::uint16_t port, std::string_view text) const {
        const sockaddr_in to = Loopback(port);
        ASSERT_EQ(sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(text.size()));
    }

    std::optional<Datagram> Receive() const {
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, kPatienceMs) != 1) return std::nullopt;
        std::string buffer(65536, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size =
            recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(size));
        return Datagram{buffer, ntohs(from.sin_port)};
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
        for (const int fd : {out[0], out[1], err[0], err[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argvText{TIRV_DEVICE_SIM_PATH};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argvText) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + argvText[0]);
    }

    ~SimProcess() {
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

    void Signal(int signal) const { kill(pid_, signal); }

    // Reads both outputs to their end, then reaps the process.
    struct Ending {
        int exitCode = -1;  // -1: killed by a signal
        std::string out;
        std::string err;
    };
    Ending Finish() {
        Ending ending;
        while (ReadSome(out_, stdout_)) {
        }
        while (ReadSome(err_, ending.err)) {
        }
        ending.out = stdout_;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        ending.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return ending;
    }

private:
    static bool ReadSome(int fd, std::string& into) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, kPatienceMs) != 1) return false;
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

// Reads the start lines of a simulator told to reply to replyPort; returns
// the port it listens on.
std::uint16_t StartListening(SimProcess& sim, std::uint16_t replyPort) {
    const auto listen = sim.ReadLine();
    unsigned port = 0;
    unsigned reply = 0;
    int end = 0;
    if (!listen || std::sscanf(listen->c_str(), "listen address=127.0.0.1 port=%u reply-port=%u%n", &port,
                               &reply, &end) != 2 || static_cast<std::size_t>(end) != listen->size()) {
        ADD_FAILURE() << "no listen line: " << listen.value_or("(none)");
        return 0;
    }
    EXPECT_EQ(reply, replyPort);
    EXPECT_EQ(sim.ReadLine(), StateLine(DeviceState{}));
    return static_cast<std::uint16_t>(port);
}

std::string Peer(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

TEST(SimProcess, AnswersOnTheReplyPortKeepsWritesAndStopsOnSigterm) {
    const LoopbackSocket utility;  // the utility's listener on the device command port
    SimProcess sim({"--address", "127.0.0.1", "--port", "0", "--reply-port", std::to_string(utility.port())});
    const std::uint16_t simPort = StartListening(sim, utility.port());
    ASSERT_NE(simPort, 0);
    const std::string sampleReplyLine = SendLine(Peer(utility.port()), kSampleReply);

    utility.SendTo(simPort, "GO");
    auto reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, kSampleReply);
    EXPECT_EQ(reply->sourcePort, simPort) << "replies leave from the simulator's own socket";
    EXPECT_EQ(sim.ReadLine(), "recv from=" + Peer(utility.port()) + " bytes=2 kind=read text=\"GO\"");
    EXPECT_EQ(sim.ReadLine(), sampleReplyLine);

    // A request from another port is still answered at the reply port.
    const LoopbackSocket other;
    other.SendTo(simPort, "GO");
    reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, kSampleReply);
    EXPECT_EQ(sim.ReadLine(), "recv from=" + Peer(other.port()) + " bytes=2 kind=read text=\"GO\"");
    EXPECT_EQ(sim.ReadLine(), sampleReplyLine);

    const std::string write = "<1788#1789#C0.A8.01.01#C0.A8.01.0A#C0.A8.01.F0#FF.FF.00.00#00-AC-6E-24-18-03>";
    utility.SendTo(simPort, write);
    EXPECT_EQ(sim.ReadLine(), "recv from=" + Peer(utility.port()) + " bytes=" + std::to_string(write.size()) +
                                  " kind=write result=ok text=\"" + write + "\"");
    EXPECT_EQ(sim.ReadLine(),
              "state telemetry-port=6024 h323-port=6025 gateway=192.168.1.1 ip-address=192.168.1.10 "
              "controller-ip=192.168.1.240 netmask=255.255.0.0 mac=\"00-AC-6E-24-18-03\" clock=none");

    const std::string echo = "Replied from LAB-PC to \"" + write + "\"";
    utility.SendTo(simPort, echo);
    EXPECT_EQ(sim.ReadLine(), "recv from=" + Peer(utility.port()) + " bytes=" + std::to_string(echo.size()) +
                                  " kind=echo text=\"Replied from LAB-PC to \\\"" + write + "\\\"\"");

    // The largest IPv4 datagram, every byte value in it, arrives whole.
    std::string largest(65507, '\0');
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i);
    utility.SendTo(simPort, largest);
    EXPECT_EQ(sim.ReadLine(), "recv from=" + Peer(utility.port()) + " bytes=65507 kind=unknown text=" + Quoted(largest));

    utility.SendTo(simPort, "GO");
    reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "<1788#1789#C0.A8.1.1#C0.A8.1.A#C0.A8.1.F0#FF.FF.0.0#00-AC-6E-24-18-03>");
    sim.ReadLine();
    sim.ReadLine();

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.ReadLine(), "stop signal=SIGTERM");
    const auto ending = sim.Finish();
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_EQ(ending.out, "");
    EXPECT_EQ(ending.err, "");
}

TEST(SimProcess, StopsOnSigint) {
    SimProcess sim({"--port", "0"});
    ASSERT_NE(StartListening(sim, 4000), 0);
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.ReadLine(), "stop signal=SIGINT");
    EXPECT_EQ(sim.Finish().exitCode, 0);
}

TEST(SimProcess, PortInUseExitsWithOne) {
    const LoopbackSocket holder;
    const std::string port = std::to_string(holder.port());
    SimProcess sim({"--port", port});
    const auto ending = sim.Finish();
    EXPECT_EQ(ending.exitCode, 1);
    EXPECT_EQ(ending.out, "");
    EXPECT_EQ(ending.err, "tirv-device-sim: cannot bind UDP 127.0.0.1:" + port + ": Address already in use\n");
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, EndsWithItsExitCodeAndMessage) {
    SimProcess sim(GetParam().args);
    const auto ending = sim.Finish();
    EXPECT_EQ(ending.exitCode, GetParam().exitCode);
    EXPECT_EQ(ending.out, GetParam().out);
    EXPECT_EQ(ending.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(CommandLineCase{"Help", {"--help"}, 0, std::string(UsageText()), ""},
                    CommandLineCase{"UnknownOption", {"--bogus"}, 2, "",
                                    "tirv-device-sim: unknown option '--bogus'\nTry 'tirv-device-sim --help'.\n"},
                    CommandLineCase{"BadPort", {"--port", "70000"}, 2, "",
                                    "tirv-device-sim: --port: '70000' is not a port 0 to 65535\n"
                                    "Try 'tirv-device-sim --help'.\n"},
                    CommandLineCase{"AddressNotOfThisHost", {"--address", "0.0.0.1", "--port", "0"}, 1, "",
                                    "tirv-device-sim: cannot bind UDP 0.0.0.1:0: Cannot assign requested address\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tirv::sim
