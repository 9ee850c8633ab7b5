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

// The tool's namespace ("<prefix>-<pid>-t") and the devices' ("-d"), and the
// names of the two ends of a veth link between them, "<linkPrefix><pid>t" and
// "d" (at most 15 characters: two for the prefix); the link is the deriving
// network's to make.
class ToolAndDevicesNamespaces : public NetworkNamespaces {
public:
    ToolAndDevicesNamespaces(const std::string& prefix, const std::string& linkPrefix);

    const std::string& Tool() const { return Name(0); }
    const std::string& Devices() const { return Name(1); }
    const std::string& ToolLink() const { return toolLink_; }
    const std::string& DevicesLink() const { return devicesLink_; }
    std::vector<std::string> InTool(const std::vector<std::string>& argv) const { return Inside(0, argv); }
    std::vector<std::string> InDevices(const std::vector<std::string>& argv) const { return Inside(1, argv); }

private:
    std::string toolLink_;
    std::string devicesLink_;
};

}  // namespace tirv::test
