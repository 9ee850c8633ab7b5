/*
 * Builds the link and routes between the tool's and the devices' namespaces, runs the fleet
 * simulator in one and the tool in the other, and reads the results from the fleet's log. Two
 * scope guards change the calling thread instead: one moves it into a namespace, the other drops a
 * capability. Both act on a single thread, so each must be destroyed on the thread that made it.
 */
#include "support/FleetNetwork.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

#include "support/Wait.h"

namespace tirv::test {

FleetNetwork::FleetNetwork(const std::string& prefix, const std::string& linkPrefix)
    : ToolAndDevicesNamespaces(prefix, linkPrefix) {
    const std::string& here = ToolLink();
    const std::string& there = DevicesLink();
    const std::string devices = std::string(kDevices) + "0/24";
    // The order matters: the link must exist before its ends get addresses, and an end must be up
    // before a route can use it. Run stops at the first step that fails and keeps it for
    // FailedStep().
    Run({
        {"ip", "-n", Tool(), "link", "add", here, "type", "veth", "peer", "name", there, "netns", Devices()},
        {"ip", "-n", Tool(), "addr", "add", "10.231.1.1/24", "dev", here},
        {"ip", "-n", Tool(), "link", "set", here, "up"},
        {"ip", "-n", Tool(), "link", "set", "lo", "up"},
        {"ip", "-n", Tool(), "route", "add", devices, "dev", here},
        {"ip", "-n", Devices(), "link", "set", there, "up"},
        {"ip", "-n", Devices(), "link", "set", "lo", "up"},
        {"ip", "-n", Devices(), "route", "add", "10.231.1.0/24", "dev", there},
        // Every address of the /24 is local there, so each device can bind it and move within it.
        {"ip", "-n", Devices(), "route", "add", "local", devices, "dev", "lo"},
    });
}

std::unique_ptr<LoggedProcess> FleetNetwork::StartFleet(const std::string& simPath, int count,
                                                        const std::vector<std::string>& more) const {
    std::vector<std::string> argv =
        InDevices({simPath, "--address", Device(1), "--count", std::to_string(count), "--gateway", Device(254)});
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<LoggedProcess>(argv, "state ", static_cast<std::size_t>(count));
}

bool FleetNetwork::ApplyKilledAfterItsWrites(const std::string& tirvctl, LoggedProcess& fleet, const std::string& applyCsv,
                                             std::size_t rows, const std::string& journal) const {
    Child apply(InTool({tirvctl, "apply", "-", "--jobs", std::to_string(rows), "--journal", journal}), true);
    apply.Input(applyCsv);
    const bool written = WaitUntil([&] { return fleet.Matching("recv ", "kind=write").size() >= rows; });
    // The kill comes even when the wait ran out; settling afterwards lets the fleet log what was
    // still on its way.
    apply.Signal(SIGKILL);
    apply.Finish();
    Settle(fleet);
    return written;
}

void FleetNetwork::Settle(LoggedProcess& fleet) const {
    fleet.Settle([&](const std::string& marker) {
        // Bash is needed for its /dev/udp redirection. The marker arrives as $0, so the shell
        // never parses it as script text.
        Succeeds(InTool({"bash", "-c", "printf %s \"$0\" >/dev/udp/" + Device(1) + "/4000", marker}));
    });
}

std::map<std::string, std::string> FleetNetwork::LastStates(const LoggedProcess& fleet) {
    std::map<std::string, std::string> states;
    for (const auto& line : fleet.Matching("state ")) {
        const auto start = line.find("device=") + 7;
        // Later lines overwrite earlier ones, so the last one stays. The key runs from after the 7
        // characters of "device=" to the next space.
        states[line.substr(start, line.find(' ', start) - start)] = line;
    }
    return states;
}

EnteredNamespace::EnteredNamespace(const std::string& name) {
    // A network namespace belongs to a thread, so the way back is taken from thread-self, not from
    // the process.
    own_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path = "/var/run/netns/" + name;
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own_ < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        failure_ = "cannot enter the network namespace " + name + ": " + std::strerror(errno);
    }
    if (target >= 0) close(target);
}

EnteredNamespace::~EnteredNamespace() {
    if (own_ < 0) return;
    // Without a successful setns the thread never left, so only the descriptor is closed.
    if (Entered()) setns(own_, CLONE_NEWNET);
    close(own_);
}

namespace {

// CAP_NET_RAW in this thread's effective set, or out of it.
bool SetNetRaw(bool on) {
    // Pid 0 means the calling thread; version 3 spreads the sets over two 32-bit words, hence the
    // array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    auto& word = data[CAP_NET_RAW / 32];
    const auto bit = 1u << (CAP_NET_RAW % 32);
    // A capability can be made effective only if it is permitted; masking with the permitted set
    // keeps capset from refusing the request.
    word.effective = on ? word.effective | (word.permitted & bit) : word.effective & ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutNetRaw::WithoutNetRaw() : dropped_(SetNetRaw(false)) {}

WithoutNetRaw::~WithoutNetRaw() {
    if (dropped_) SetNetRaw(true);
}

}  // namespace tirv::test
