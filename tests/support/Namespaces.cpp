/*
 * Creates named network namespaces by running ip commands, builds command lines that run inside
 * them, and deletes them at the end. The first failed step is remembered and blocks all later
 * ones, so a constructor chain can run to its end and the test checks FailedStep() once.
 */
#include "support/Namespaces.h"

#include <unistd.h>

#include "support/Process.h"

namespace tirv::test {

std::optional<std::string> NetworkNamespacesUnavailable(const std::string& purpose) {
    if (geteuid() != 0) return "needs root to create network namespaces " + purpose;
    if (!Succeeds({"ip", "netns", "list"})) return std::string("ip netns is not available");
    return std::nullopt;
}

NetworkNamespaces::NetworkNamespaces(const std::string& prefix, const std::vector<std::string>& tags) {
    std::vector<std::vector<std::string>> adds;
    for (const auto& tag : tags) {
        // The pid keeps test processes running at the same time from using the same name.
        names_.push_back(prefix + "-" + std::to_string(getpid()) + "-" + tag);
        adds.push_back({"ip", "netns", "add", names_.back()});
    }
    Run(adds);
}

NetworkNamespaces::~NetworkNamespaces() {
    // Tries every name, even one whose creation failed; the result is ignored.
    for (const auto& name : names_) Succeeds({"ip", "netns", "del", name});
}

bool NetworkNamespaces::Run(const std::vector<std::vector<std::string>>& steps) {
    // Keeps the first failure: later steps would build on what was not made.
    if (!failedStep_.empty()) return false;
    for (const auto& step : steps) {
        if (!Succeeds(step)) {
            for (const auto& word : step) failedStep_ += word + " ";
            return false;
        }
    }
    return true;
}

ToolAndDevicesNamespaces::ToolAndDevicesNamespaces(const std::string& prefix, const std::string& linkPrefix)
    : NetworkNamespaces(prefix, {"t", "d"}),
      toolLink_(linkPrefix + std::to_string(getpid()) + "t"),
      devicesLink_(linkPrefix + std::to_string(getpid()) + "d") {}

std::vector<std::string> NetworkNamespaces::Inside(std::size_t index, const std::vector<std::string>& argv) const {
    std::vector<std::string> inside = {"ip", "netns", "exec", Name(index)};
    inside.insert(inside.end(), argv.begin(), argv.end());
    return inside;
}

}  // namespace tirv::test
