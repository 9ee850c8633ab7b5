#include "support/ProvisionNetwork.h"

#include <unistd.h>

namespace tirv::test {

ProvisionNetwork::ProvisionNetwork(const std::string& prefix, const std::string& linkPrefix, bool onFactorySubnet)
    : NetworkNamespaces(prefix, {"t", "d"}) {
    toolLink_ = linkPrefix + std::to_string(getpid()) + "t";
    const std::string there = linkPrefix + std::to_string(getpid()) + "d";
    std::vector<std::vector<std::string>> steps = {
        {"ip", "-n", Tool(), "link", "add", toolLink_, "type", "veth", "peer", "name", there, "netns", Devices()},
        {"ip", "-n", Tool(), "link", "set", "lo", "up"},
        {"ip", "-n", Tool(), "link", "set", toolLink_, "up"},
        {"ip", "-n", Tool(), "addr", "add", std::string(kToolOnPool) + "/24", "dev", toolLink_},
        {"ip", "-n", Devices(), "link", "set", "lo", "up"},
        {"ip", "-n", Devices(), "link", "set", there, "up"},
        // Replies go back over the link; the factory address and the pool's
        // first 64 addresses are the devices' own.
        {"ip", "-n", Devices(), "route", "add", std::string(kFactorySubnet) + "0/24", "dev", there},
        {"ip", "-n", Devices(), "route", "add", std::string(kPool) + "0/24", "dev", there},
        {"ip", "-n", Devices(), "route", "add", "local", std::string(kFactory) + "/32", "dev", "lo"},
        {"ip", "-n", Devices(), "route", "add", "local", std::string(kPool) + "0/26", "dev", "lo"},
    };
    if (onFactorySubnet) {
        steps.push_back({"ip", "-n", Tool(), "addr", "add", std::string(kToolOnFactory) + "/24", "dev", toolLink_});
    }
    Run(steps);
}

std::vector<std::string> ProvisionNetwork::Tirvctl(const std::string& path, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = InTool({"setpriv", "--bounding-set=-net_raw", "--inh-caps=-net_raw", path});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::unique_ptr<LoggedProcess> ProvisionNetwork::StartQueue(const std::string& simPath, int count,
                                                            const std::vector<std::string>& more) const {
    std::vector<std::string> argv = InDevices({simPath, "--queue", std::to_string(count), "--factory", kFactory});
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<LoggedProcess>(argv, "state ");
}

std::unique_ptr<LoggedProcess> ProvisionNetwork::StartDevice(const std::string& simPath, const std::string& address,
                                                             const std::vector<std::string>& more) const {
    std::vector<std::string> argv = InDevices({simPath, "--address", address});
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<LoggedProcess>(argv, "state ");
}

std::string ProvisionNetwork::ToolAddresses() const {
    return test::Run({"ip", "-n", Tool(), "-o", "addr", "show", "dev", toolLink_}).out;
}

}  // namespace tirv::test
