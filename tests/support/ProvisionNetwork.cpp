/*
 * Builds the two joined namespaces with a list of ip commands, then makes the command lines that
 * run programs inside them. The constructor has to finish its steps before anything is started.
 * Tirvctl() only returns arguments for the caller to run, while StartQueue() and StartDevice()
 * launch the simulator at once and hand over the LoggedProcess, whose destruction ends it.
 */
#include "support/ProvisionNetwork.h"

namespace tirv::test {

ProvisionNetwork::ProvisionNetwork(const std::string& prefix, const std::string& linkPrefix, bool onFactorySubnet)
    : ToolAndDevicesNamespaces(prefix, linkPrefix) {
    const std::string& there = DevicesLink();
    const std::string gateway = std::string(kLink) + "2";
    std::vector<std::vector<std::string>> steps = {
        {"ip", "-n", Tool(), "link", "add", ToolLink(), "type", "veth", "peer", "name", there, "netns", Devices()},
        {"ip", "-n", Tool(), "link", "set", "lo", "up"},
        {"ip", "-n", Tool(), "link", "set", ToolLink(), "up"},
        {"ip", "-n", Tool(), "addr", "add", std::string(kLink) + "1/24", "dev", ToolLink()},
        {"ip", "-n", Tool(), "addr", "add", std::string(kToolOnPool) + "/24", "dev", ToolLink()},
        // The devices are reached through the devices' end of the link, so
        // that only an address given to that end answers ARP there.
        {"ip", "-n", Tool(), "route", "add", std::string(kFactory) + "/32", "via", gateway},
        {"ip", "-n", Tool(), "route", "add", std::string(kPool) + "0/26", "via", gateway},
        {"ip", "-n", Devices(), "link", "set", "lo", "up"},
        {"ip", "-n", Devices(), "link", "set", there, "up"},
        {"ip", "-n", Devices(), "addr", "add", gateway + "/24", "dev", there},
        {"ip", "netns", "exec", Devices(), "sh", "-c", "echo 1 >/proc/sys/net/ipv4/conf/all/arp_ignore"},
        // Replies go back over the link; the factory address and the pool's
        // first 64 addresses are the devices' own.
        {"ip", "-n", Devices(), "route", "add", std::string(kFactorySubnet) + "0/24", "dev", there},
        {"ip", "-n", Devices(), "route", "add", std::string(kPool) + "0/24", "dev", there},
        {"ip", "-n", Devices(), "route", "add", "local", std::string(kFactory) + "/32", "dev", "lo"},
        {"ip", "-n", Devices(), "route", "add", "local", std::string(kPool) + "0/26", "dev", "lo"},
    };
    // The /32 route to kFactory is more specific than this address's /24, so packets to the
    // factory address still go via the gateway.
    if (onFactorySubnet) {
        steps.push_back({"ip", "-n", Tool(), "addr", "add", std::string(kToolOnFactory) + "/24", "dev", ToolLink()});
    }
    Run(steps);
}

std::vector<std::string> ProvisionNetwork::Tirvctl(const std::string& path, const std::vector<std::string>& args,
                                                   bool arp) const {
    // Root regains capabilities at exec from the bounding and inheritable sets, so CAP_NET_RAW has
    // to leave both.
    std::vector<std::string> argv =
        arp ? InTool({path}) : InTool({"setpriv", "--bounding-set=-net_raw", "--inh-caps=-net_raw", path});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::unique_ptr<LoggedProcess> ProvisionNetwork::StartQueue(const std::string& simPath, int count,
                                                            const std::vector<std::string>& more) const {
    std::vector<std::string> argv = InDevices({simPath, "--queue", std::to_string(count), "--factory", kFactory});
    argv.insert(argv.end(), more.begin(), more.end());
    // Returns after the first line starting with "state ", or earlier if the simulator ends;
    // Started() tells which.
    return std::make_unique<LoggedProcess>(argv, "state ");
}

std::unique_ptr<LoggedProcess> ProvisionNetwork::StartDevice(const std::string& simPath, const std::string& address,
                                                             const std::vector<std::string>& more) const {
    std::vector<std::string> argv = InDevices({simPath, "--address", address});
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<LoggedProcess>(argv, "state ");
}

bool ProvisionNetwork::AddHost(const std::string& address) {
    // With arp_ignore at 1 an address is answered only on the interface that holds it, so a local
    // route on lo is not enough and the link's end needs the address itself.
    return Run({{"ip", "-n", Devices(), "addr", "add", address + "/32", "dev", DevicesLink()}});
}

std::string ProvisionNetwork::ToolAddresses() const {
    // Needs test:: because the inherited Run(), which takes a list of commands, hides the one that
    // returns the output.
    return test::Run({"ip", "-n", Tool(), "-o", "addr", "show", "dev", ToolLink()}).out;
}

}  // namespace tirv::test
