// The whole exchange with the device: the device simulator in a network
// namespace of its own, joined to this computer by a veth pair, and the real
// window here reading its settings, writing new ones and setting its clock.
// Needs root; skips otherwise.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPushButton>
#include <map>
#include <optional>

#include "DatagramWindow.h"

extern char** environ;

namespace tirv::test {
namespace {

// Runs a program found on PATH with its output thrown away; true when it
// exits with 0. stdoutFd, when given, becomes its standard output and the
// child is left running: its pid is returned through child.
bool Spawn(const std::vector<std::string>& argv, int stdoutFd = -1, pid_t* child = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    if (child != nullptr) {
        *child = pid;
        return true;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A network namespace with one veth link to this computer: this side
// 10.213.<n>.1/30, the namespace's side 10.213.<n>.2/30. The link goes
// first: a removed namespace frees its end of the link only later.
class DeviceNetwork {
public:
    DeviceNetwork()
        : id_(std::to_string(getpid())),
          name_("tirv-e2e-" + id_),
          here_("te2e" + id_ + "h"),
          subnet_("10.213." + std::to_string(getpid() % 256) + ".") {
        const std::string& here = here_;
        const std::string there = "te2e" + id_ + "d";
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", name_},
            {"ip", "link", "add", here, "type", "veth", "peer", "name", there, "netns", name_},
            {"ip", "addr", "add", HostAddress() + "/30", "dev", here},
            {"ip", "link", "set", here, "up"},
            {"ip", "-n", name_, "addr", "add", DeviceAddress() + "/30", "dev", there},
            {"ip", "-n", name_, "link", "set", there, "up"},
            {"ip", "-n", name_, "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            if (!Spawn(step)) {
                failedStep_ = step[0];
                for (std::size_t i = 1; i < step.size(); ++i) failedStep_ += " " + step[i];
                return;
            }
        }
    }
    ~DeviceNetwork() {
        Spawn({"ip", "link", "del", here_});
        Spawn({"ip", "netns", "del", name_});
    }
    DeviceNetwork(const DeviceNetwork&) = delete;
    DeviceNetwork& operator=(const DeviceNetwork&) = delete;

    // Empty when every step worked.
    const std::string& FailedStep() const { return failedStep_; }
    const std::string& Name() const { return name_; }
    std::string HostAddress() const { return subnet_ + "1"; }
    std::string DeviceAddress() const { return subnet_ + "2"; }

private:
    std::string id_;
    std::string name_;
    std::string here_;
    std::string subnet_;
    std::string failedStep_;
};

// The simulator running in the namespace, its output lines read as they come.
class Simulator {
public:
    explicit Simulator(const DeviceNetwork& network) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        output_ = fds[0];
        fcntl(output_, F_SETFL, O_NONBLOCK);
        Spawn({"ip", "netns", "exec", network.Name(), TIRV_DEVICE_SIM, "--address", network.DeviceAddress(),
               "--port", "4000", "--reply-port", "4000"},
              fds[1], &pid_);
        close(fds[1]);
    }
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The first line from now on that starts with prefix and holds every
    // given text, read while the window goes on handling its events.
    std::optional<std::string> WaitForLine(const std::string& prefix, const std::vector<std::string>& holding = {}) {
        std::optional<std::string> found;
        SpinUntil([&] {
            ReadAvailable();
            while (!found && !lines_.empty()) {
                std::string line = lines_.front();
                lines_.erase(lines_.begin());
                seen_.push_back(line);
                bool match = line.starts_with(prefix);
                for (const std::string& h : holding) match = match && line.find(h) != std::string::npos;
                if (match) found = line;
            }
            return found.has_value();
        });
        return found;
    }
    // Every line read so far.
    const std::vector<std::string>& Seen() const { return seen_; }

private:
    void ReadAvailable() {
        char chunk[4096];
        ssize_t got;
        while ((got = read(output_, chunk, sizeof chunk)) > 0) partial_.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::vector<std::string> seen_;
};

// The key=value fields of an output line; quoted values unescaped.
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::size_t i = line.find(' ');
    while (i != std::string::npos && i < line.size()) {
        ++i;
        const std::size_t equals = line.find('=', i);
        if (equals == std::string::npos) break;
        const std::string key = line.substr(i, equals - i);
        std::string value;
        i = equals + 1;
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] != '\\' || i + 1 >= line.size()) {
                    value += line[i];
                } else if (line[++i] == 'x' && i + 2 < line.size()) {
                    value += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += line[i];
                }
            }
            ++i;
        } else {
            const std::size_t space = line.find(' ', i);
            value = line.substr(i, space == std::string::npos ? std::string::npos : space - i);
            i = space;
        }
        fields[key] = value;
        if (i != std::string::npos && i < line.size() && line[i] != ' ') i = line.find(' ', i);
    }
    return fields;
}

// The local time as a clock field of the simulator, read back.
std::time_t FromClockField(const std::string& text) {
    std::tm t{};
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec) != 6) {
        return -1;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class EndToEnd : public DatagramWindowTest {
protected:
    std::optional<DeviceNetwork> network;  // goes after the simulator
    std::optional<Simulator> simulator;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace for the device simulator";
        if (!Spawn({"ip", "netns", "list"})) GTEST_SKIP() << "ip netns is not available";
        network.emplace();
        if (!network->FailedStep().empty()) {
            GTEST_SKIP() << "cannot set up a network namespace: " << network->FailedStep() << " failed";
        }
        // The window listens for the device's replies on the device command port.
        if (!LoopbackPeer(4000, htonl(INADDR_ANY)).Bound()) GTEST_SKIP() << "UDP port 4000 is taken on this computer";
        services.RealTime();
        Start();
        simulator.emplace(*network);
        ASSERT_TRUE(simulator->WaitForLine("state ").has_value()) << "the simulator did not start";
    }
};

TEST_F(EndToEnd, ReadWriteAndSetTheClockOfTheSimulatedDevice) {
    const std::string device = network->DeviceAddress();
    Click(form->ui.CheckBox3);
    Click(form->ui.CheckBox4);
    Type(form->ui.Edit13, QString::fromStdString(device));
    Click(form->ui.Button4);
    ASSERT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
    ASSERT_TRUE(SpinUntil([&] { return CurrentValues() == kSampleValues; }))
        << ::testing::PrintToString(CurrentValues());
    // The device gets its reply back inside the echo.
    EXPECT_TRUE(simulator->WaitForLine("recv ", {"kind=echo", kSampleReply}).has_value());

    Click(form->ui.Button6);
    Type(form->ui.Edit6, "6100");
    // The device keeps its address, where the window reads it back.
    Type(form->ui.Edit9, QString::fromStdString(device));
    Type(form->ui.Edit10, "00-11-22-33-44-55");
    EXPECT_EQ(form->ui.Edit14->text(), EncodeAddressOctets(device)->padded.c_str());
    platform.ClearLog();
    const std::time_t before = std::time(nullptr);
    Click(form->ui.Button5);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(Events(platform), (std::vector<std::string>{"Pause 500", "Beep"}));

    const auto state = simulator->WaitForLine("state ", {"weekday="});
    ASSERT_TRUE(state.has_value()) << ::testing::PrintToString(simulator->Seen());
    auto fields = Fields(*state);
    const std::map<std::string, std::string> expected = {
        {"telemetry-port", "6100"},        {"h323-port", "6025"},     {"gateway", "192.168.119.1"},
        {"ip-address", device},            {"controller-ip", "192.168.119.240"},
        {"netmask", "255.255.255.0"},      {"mac", "00-11-22-33-44-55"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(fields[key], value) << key;
    // The clock is the computer's, read while "Заменить данные" ran.
    const std::time_t clock = FromClockField(fields["clock"]);
    EXPECT_GE(clock, before) << fields["clock"];
    EXPECT_LE(clock, after) << fields["clock"];
    std::tm local{};
    localtime_r(&clock, &local);
    EXPECT_EQ(fields["weekday"], std::to_string(local.tm_wday == 0 ? 7 : local.tm_wday));
    for (const std::string& line : simulator->Seen()) EXPECT_EQ(line.find("result=error"), std::string::npos) << line;

    // A second later the window reads the device back and finds what it wrote.
    ASSERT_TRUE(SpinUntil([&] { return !form->Writing(); }));
    EXPECT_EQ(form->StatusText(), QString::fromStdString(device) + QString::fromUtf8(" - Записано и проверено"));
    const std::vector<QString> written = {"6100",          "6025", "192.168.119.1", QString::fromStdString(device),
                                          "192.168.119.240", "255.255.255.0", "00-11-22-33-44-55"};
    EXPECT_EQ(CurrentValues(), written);
    // Read again: the device answers with what was written.
    Click(form->ui.Button4);
    EXPECT_TRUE(SpinUntil([&] { return CurrentValues() == written; })) << ::testing::PrintToString(CurrentValues());
    EXPECT_TRUE(platform.Errors().empty()) << ::testing::PrintToString(platform.Errors());
}

}  // namespace
}  // namespace tirv::test
