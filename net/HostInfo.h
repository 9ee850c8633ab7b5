#pragma once
// What the computer running the program looks like on the network: its host
// name and the IPv4 addresses the system resolver gives for it. Both are read
// anew at every call; nothing is cached.

#include <string>
#include <vector>

namespace tirv {

class HostInfo {
public:
    virtual ~HostInfo() = default;

    // The operating system's host name, read into 250 bytes and ended at the
    // first NUL.
    virtual std::string HostName() const = 0;

    // The IPv4 addresses of HostName() in the resolver's order, dotted
    // decimal. Throws ESocketError ("Socket Error # 11001" CR LF
    // "Host not found." ...) when the name cannot be resolved.
    virtual std::vector<std::string> AddressList() const = 0;
};

// gethostname and getaddrinfo(AF_INET).
class SystemHostInfo : public HostInfo {
public:
    std::string HostName() const override;
    std::vector<std::string> AddressList() const override;
};

// Entry index of a fresh AddressList(); Failure "List index out of bounds
// (<index>)" when the list has no such entry.
std::string LocalAddressAt(const HostInfo& host, int index);

// Entry 0 of a fresh AddressList().
std::string FirstLocalAddress(const HostInfo& host);

}  // namespace tirv
