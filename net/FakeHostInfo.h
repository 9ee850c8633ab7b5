#pragma once
// A HostInfo for tests: a settable host name and address list, or a failure
// that AddressList() raises instead. Counts the lookups it answers.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/HostInfo.h"
#include "net/SocketErrors.h"

namespace tirv {

class FakeHostInfo : public HostInfo {
public:
    explicit FakeHostInfo(std::string name = "LAB-PC", std::vector<std::string> addresses = {"127.0.0.1"})
        : name_(std::move(name)), addresses_(std::move(addresses)) {}

    void SetHostName(std::string name) { name_ = std::move(name); }
    void SetAddresses(std::vector<std::string> addresses) {
        addresses_ = std::move(addresses);
        failure_.reset();
    }
    // Every later AddressList() fails with this socket error number.
    void FailWith(int socketErrorCode) { failure_ = socketErrorCode; }

    int Lookups() const { return lookups_; }

    std::string HostName() const override { return name_; }
    std::vector<std::string> AddressList() const override {
        ++lookups_;
        if (failure_) throw ESocketError::FromCode(*failure_);
        return addresses_;
    }

private:
    std::string name_;
    std::vector<std::string> addresses_;
    std::optional<int> failure_;
    mutable int lookups_ = 0;
};

}  // namespace tirv
