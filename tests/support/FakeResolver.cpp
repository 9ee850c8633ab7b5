/*
 * Answers a Resolver's questions from values a test sets, with one mutex around them so that a
 * test can change an answer while a worker thread asks. The host name's addresses, the peers'
 * names and the interfaces are separate stores, so a failure set for the first leaves the others
 * answering. The asking methods are const, yet some record the call in mutable members that the
 * counting methods read back.
 */
#include "support/FakeResolver.h"

#include <arpa/inet.h>
#include <cctype>
#include <utility>

#include "net/SocketErrors.h"

namespace tirv::test {

namespace {

std::string Lower(std::string name) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast to unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

FakeResolver::FakeResolver(std::string name, std::vector<std::string> hostAddresses,
                           std::vector<std::string> interfaceAddresses)
    : name_(std::move(name)),
      hostAddresses_(std::move(hostAddresses)),
      interfaceAddresses_(std::move(interfaceAddresses)),
      hosts_{{"localhost", "127.0.0.1"}} {}

void FakeResolver::SetHostName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void FakeResolver::SetAddresses(std::vector<std::string> addresses) {
    std::lock_guard lock(mutex_);
    hostAddresses_ = std::move(addresses);
    failure_.reset();
}

void FakeResolver::SetInterfaces(std::vector<std::string> addresses) {
    std::lock_guard lock(mutex_);
    interfaceAddresses_ = std::move(addresses);
}

void FakeResolver::FailWith(int socketErrorCode) {
    std::lock_guard lock(mutex_);
    failure_ = socketErrorCode;
}

void FakeResolver::AddHost(const std::string& name, const std::string& address) {
    std::lock_guard lock(mutex_);
    hosts_[Lower(name)] = address;
}

int FakeResolver::Lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

std::vector<std::string> FakeResolver::LookedUp() const {
    std::lock_guard lock(mutex_);
    return lookedUp_;
}

std::string FakeResolver::HostName() const {
    std::lock_guard lock(mutex_);
    ++hostNameReads_;
    return name_;
}

int FakeResolver::HostNameReads() const {
    std::lock_guard lock(mutex_);
    return hostNameReads_;
}

in_addr FakeResolver::LookupHost(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Kept as it was asked, before the search, so names that are then not found are in the list
    // too.
    lookedUp_.push_back(name);
    const auto known = hosts_.find(Lower(name));
    const std::string& address = known != hosts_.end() ? known->second : name;
    in_addr found{};
    if (inet_pton(AF_INET, address.c_str(), &found) != 1) throw ESocketError::FromCode(WSAHOST_NOT_FOUND);
    return found;
}

std::vector<std::string> FakeResolver::HostAddresses() const {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so a failed answer counts as well.
    ++lookups_;
    if (failure_) throw ESocketError::FromCode(*failure_);
    return hostAddresses_;
}

std::vector<std::string> FakeResolver::InterfaceAddresses() const {
    std::lock_guard lock(mutex_);
    return interfaceAddresses_;
}

void FakeResolver::SetLocalSubnets(std::vector<std::pair<std::uint32_t, std::uint32_t>> subnets) {
    std::lock_guard lock(mutex_);
    subnets_ = std::move(subnets);
}

bool FakeResolver::IsOnLocalSubnet(std::uint32_t address) const {
    std::lock_guard lock(mutex_);
    // Unset differs from empty: after SetLocalSubnets({}) no address is local.
    if (!subnets_) return true;
    for (const auto& [network, mask] : *subnets_) {
        if ((address & mask) == network) return true;
    }
    return false;
}

}  // namespace tirv::test
