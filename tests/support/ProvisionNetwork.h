#pragma once
// Two network namespaces of a test's own for the provisioning station, the
// tool's and the devices', joined by a veth link: the factory address and the
// pool's addresses are local in the devices' namespace (so the simulator's new
// devices appear at the one and move to the others), and routed through the
// devices' end of the link in the tool's, so that an ARP probe is answered
// only for an address given to that end (AddHost). Nothing is sent outside
// the two namespaces.

#include <memory>
#include <string>
#include <vector>

#include "support/Namespaces.h"
#include "support/Process.h"

namespace tirv::test {

class ProvisionNetwork : public ToolAndDevicesNamespaces {
public:
    static constexpr const char* kFactory = "10.232.0.141";
    static constexpr const char* kFactorySubnet = "10.232.0.";
    // The pool's /24; its .0 to .63 can be a device's in the devices' namespace.
    static constexpr const char* kPool = "10.232.1.";
    static std::string Pool(int host) { return kPool + std::to_string(host); }
    // The tool's own address on the pool's subnet, and the one it may have on the factory's.
    static constexpr const char* kToolOnPool = "10.232.1.200";
    static constexpr const char* kToolOnFactory = "10.232.0.2";
    // The link's own /24: the tool's end .1, the devices' end .2.
    static constexpr const char* kLink = "10.232.9.";

    // Namespaces "<prefix>-<pid>-t" and "-d"; the link's ends "<linkPrefix><pid>t"
    // and "d". onFactorySubnet: the tool has kToolOnFactory (else it has no
    // address there, nor a route).
    ProvisionNetwork(const std::string& prefix, const std::string& linkPrefix, bool onFactorySubnet = true);

    // tirvctl in the tool's namespace; without arp, without CAP_NET_RAW (GO probes only).
    std::vector<std::string> Tirvctl(const std::string& path, const std::vector<std::string>& args,
                                     bool arp = true) const;

    // A host that is no device at address: the devices' end of the link holds
    // it, so it answers ARP there, and nothing answers GO.
    bool AddHost(const std::string& address);

    // The simulator's queue of count devices at the factory address; started
    // once the first has its state line.
    std::unique_ptr<LoggedProcess> StartQueue(const std::string& simPath, int count,
                                              const std::vector<std::string>& more = {}) const;
    // One simulated device at address.
    std::unique_ptr<LoggedProcess> StartDevice(const std::string& simPath, const std::string& address,
                                               const std::vector<std::string>& more = {}) const;

    // The addresses of the tool's link, as ip shows them.
    std::string ToolAddresses() const;
};

}  // namespace tirv::test
