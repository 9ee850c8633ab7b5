#pragma once
// A Resolver for tests that never asks the system: a settable host name, the
// resolver's answer for it (or a failure), the interfaces' addresses, and the
// peers' names it knows. It counts the answers it gives. Safe to ask from
// any thread (the TCP client looks up on a worker of its own).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/Resolver.h"

namespace tirv::test {

class FakeResolver : public Resolver {
public:
    explicit FakeResolver(std::string name = "LAB-PC", std::vector<std::string> hostAddresses = {"127.0.0.1"},
                          std::vector<std::string> interfaceAddresses = {});

    void SetHostName(std::string name);
    // The resolver's answer for the host name; ends a FailWith.
    void SetAddresses(std::vector<std::string> addresses);
    // The addresses of the interfaces that are up and not loopback.
    void SetInterfaces(std::vector<std::string> addresses);
    // This computer's subnets, each a network and its mask (host byte order);
    // until it is called, every address lies on one of them.
    void SetLocalSubnets(std::vector<std::pair<std::uint32_t, std::uint32_t>> subnets);
    // Every later answer for the host name fails with this socket error number.
    void FailWith(int socketErrorCode);
    // LookupHost(name) gives address from now on; "localhost" gives
    // 127.0.0.1 from the start.
    void AddHost(const std::string& name, const std::string& address);

    // How many answers for the host name were asked for.
    int Lookups() const;
    // How many times the host name itself was asked for.
    int HostNameReads() const;
    // The names LookupHost was asked, in order.
    std::vector<std::string> LookedUp() const;

    std::string HostName() const override;
    // A name it was told of, in any letter case, gives its address; a dotted
    // address gives itself, as the system resolver's does; any other name
    // is not found.
    in_addr LookupHost(const std::string& name) const override;
    std::vector<std::string> HostAddresses() const override;
    std::vector<std::string> InterfaceAddresses() const override;
    bool IsOnLocalSubnet(std::uint32_t address) const override;

private:
    mutable std::mutex mutex_;
    std::string name_;
    std::vector<std::string> hostAddresses_;
    std::vector<std::string> interfaceAddresses_;
    std::optional<int> failure_;
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> subnets_;
    std::map<std::string, std::string> hosts_;  // by the name in small letters
    mutable int lookups_ = 0;
    mutable int hostNameReads_ = 0;
    mutable std::vector<std::string> lookedUp_;
};

}  // namespace tirv::test
