#pragma once
// Two network namespaces of a test's own, the tool's and the devices', joined
// by a veth link: the devices' /24 is local in theirs and routed onto the link
// in the tool's, so every one of its 254 addresses can be a device of the
// fleet simulator, and a tool runs there with its defaults (port 4000 on all
// addresses). Nothing is sent outside the two namespaces.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/Namespaces.h"
#include "support/Process.h"

namespace tirv::test {

class FleetNetwork : public ToolAndDevicesNamespaces {
public:
    // The devices' /24, inside the devices' namespace only.
    static constexpr const char* kDevices = "10.231.0.";
    static std::string Device(int host) { return kDevices + std::to_string(host); }

    // Namespaces "<prefix>-<pid>-t" and "-d"; the link's ends are named
    // "<linkPrefix><pid>t" and "d" (at most 15 characters: two for the prefix).
    FleetNetwork(const std::string& prefix, const std::string& linkPrefix);

    // The simulator (its program at simPath) with count devices from .1, the
    // gateway inside their subnet; started once every device has its state line.
    std::unique_ptr<LoggedProcess> StartFleet(const std::string& simPath, int count,
                                              const std::vector<std::string>& more = {}) const;
    // Returns once the fleet has logged every datagram sent to it before.
    void Settle(LoggedProcess& fleet) const;
    // The last state line the fleet logged for each device, by the address it answers at.
    static std::map<std::string, std::string> LastStates(const LoggedProcess& fleet);
    // tirvctl (at tirvctl) apply of applyCsv with --journal journal and one
    // job a row, killed once the fleet has received a write for each row: the
    // journal holds their pending records. False when the writes never came.
    bool ApplyKilledAfterItsWrites(const std::string& tirvctl, LoggedProcess& fleet, const std::string& applyCsv,
                                   std::size_t rows, const std::string& journal) const;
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

// This thread, and every thread it starts from now on, without CAP_NET_RAW
// in effect (kept in the permitted set: it is back when this goes), as a tool
// run under setpriv --inh-caps=-net_raw: the devices' namespace answers ARP
// for every address of its subnet, so a free address is probed by GO alone.
class WithoutNetRaw {
public:
    WithoutNetRaw();
    ~WithoutNetRaw();
    WithoutNetRaw(const WithoutNetRaw&) = delete;
    WithoutNetRaw& operator=(const WithoutNetRaw&) = delete;
    bool Dropped() const { return dropped_; }

private:
    bool dropped_ = false;
};

}  // namespace tirv::test
