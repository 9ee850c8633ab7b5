#pragma once
// Network namespaces of a test's own, made with ip(8): what is sent inside
// them reaches nobody else. Making them needs root; a test asks first and
// skips with the reason.

#include <optional>
#include <string>
#include <vector>

namespace tirv::test {

// Why this process cannot make network namespaces (purpose completes "needs
// root to create network namespaces ..."); none when it can.
std::optional<std::string> NetworkNamespacesUnavailable(const std::string& purpose);

// Namespaces named "<prefix>-<pid>-<tag>", one a tag, made at once and
// removed (with their links) when this goes.
class NetworkNamespaces {
public:
    NetworkNamespaces(const std::string& prefix, const std::vector<std::string>& tags);
    ~NetworkNamespaces();
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    const std::string& Name(std::size_t index) const { return names_.at(index); }

    // Runs each command to its end in turn, until one fails: false then, and
    // FailedStep() says which.
    bool Run(const std::vector<std::vector<std::string>>& steps);
    const std::string& FailedStep() const { return failedStep_; }

    // argv run inside the namespace at index.
    std::vector<std::string> Inside(std::size_t index, const std::vector<std::string>& argv) const;

private:
    std::vector<std::string> names_;
    std::string failedStep_;
};

}  // namespace tirv::test
