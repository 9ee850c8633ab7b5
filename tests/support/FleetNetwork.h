#pragma once
// A fleet of simulated devices a tool can reach: two network namespaces of
// the test's own, the tool's and the devices', joined by a veth link. The
// devices' /24 (10.231.0.0/24) is local in theirs, so each of its addresses
// can be a device, and routed onto the link in the tool's, where the tool
// runs with its defaults (port 4000 on all addresses). Needs root.

#include <string>
#include <vector>

#include "support/Namespaces.h"

namespace tirv::test {

class FleetNetwork : public NetworkNamespaces {
public:
    static constexpr const char* kDevices = "10.231.0.";  // inside the devices' namespace only

    explicit FleetNetwork(const std::string& prefix);

    static std::string Device(int host) { return kDevices + std::to_string(host); }
    const std::string& Tool() const { return Name(0); }
    const std::string& Devices() const { return Name(1); }
    std::vector<std::string> InTool(const std::vector<std::string>& argv) const { return Inside(0, argv); }
    std::vector<std::string> InDevices(const std::vector<std::string>& argv) const { return Inside(1, argv); }
};

// This thread, and every thread it starts from now on, in the named network
// namespace; back in its own when this goes. Entered() is false (with the
// reason in Failure()) when setns failed.
class EnteredNamespace {
public:
    explicit EnteredNamespace(const std::string& name);
    ~EnteredNamespace();
    EnteredNamespace(const EnteredNamespace&) = delete;
    EnteredNamespace& operator=(const EnteredNamespace&) = delete;

    bool Entered() const { return failure_.empty(); }
    const std::string& Failure() const { return failure_; }

private:
    int own_ = -1;
    std::string failure_;
};

}  // namespace tirv::test
