#pragma once
// tirvctl against the simulator playing a fleet, each in a network namespace
// of the test's own, joined by a veth link: the devices' /24 is local in
// theirs and routed onto the link in tirvctl's, so every one of its 254
// addresses is a device, and tirvctl runs with its defaults (port 4000 on all
// addresses). Nothing is sent outside the two namespaces. Needs root; the
// tests skip otherwise.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "support/Namespaces.h"
#include "support/Process.h"

namespace tirv::cli::e2e {

using namespace fleet;

inline const std::string kDevices = "10.231.0.";  // the devices' /24, inside the devices' namespace only
inline const std::string kLinkHere = "10.231.1.1/24";

inline std::string Device(int host) { return kDevices + std::to_string(host); }

// Two namespaces, tirvctl's and the devices', joined by a veth link;
// removing the namespaces removes the link.
class FleetNetwork : public test::NetworkNamespaces {
public:
    FleetNetwork() : NetworkNamespaces("tcli", {"t", "d"}) {
        const std::string here = "tc" + std::to_string(getpid()) + "t";
        const std::string there = "tc" + std::to_string(getpid()) + "d";
        Run({
            {"ip", "-n", Tool(), "link", "add", here, "type", "veth", "peer", "name", there, "netns", Devices()},
            {"ip", "-n", Tool(), "addr", "add", kLinkHere, "dev", here},
            {"ip", "-n", Tool(), "link", "set", here, "up"},
            {"ip", "-n", Tool(), "link", "set", "lo", "up"},
            {"ip", "-n", Tool(), "route", "add", kDevices + "0/24", "dev", here},
            {"ip", "-n", Devices(), "link", "set", there, "up"},
            {"ip", "-n", Devices(), "link", "set", "lo", "up"},
            {"ip", "-n", Devices(), "route", "add", "10.231.1.0/24", "dev", there},
            // Every address of the /24 is local there, so each device can bind it and move within it.
            {"ip", "-n", Devices(), "route", "add", "local", kDevices + "0/24", "dev", "lo"},
        });
    }

    const std::string& Tool() const { return Name(0); }
    const std::string& Devices() const { return Name(1); }
    std::vector<std::string> InTool(const std::vector<std::string>& argv) const { return Inside(0, argv); }
    std::vector<std::string> InDevices(const std::vector<std::string>& argv) const { return Inside(1, argv); }
};

class FleetEndToEnd : public testing::Test {
protected:
    std::optional<FleetNetwork> network;  // goes after the simulator
    std::unique_ptr<test::LoggedProcess> fleet;

    void SetUp() override {
        if (auto why = test::NetworkNamespacesUnavailable("for tirvctl and the fleet")) GTEST_SKIP() << *why;
        network.emplace();
        if (!network->FailedStep().empty()) {
            GTEST_SKIP() << "cannot set up the network namespaces: " << network->FailedStep() << "failed";
        }
    }
    void TearDown() override { fleet.reset(); }

    // The simulator with count devices from 10.231.0.1, the gateway inside their subnet.
    void StartFleet(int count, const std::vector<std::string>& more = {}) {
        std::vector<std::string> argv = network->InDevices({TIRV_DEVICE_SIM_PATH, "--address", Device(1), "--count",
                                                            std::to_string(count), "--gateway", Device(254)});
        argv.insert(argv.end(), more.begin(), more.end());
        fleet = std::make_unique<test::LoggedProcess>(argv, "state ", static_cast<std::size_t>(count));
        ASSERT_TRUE(fleet->Started()) << "the fleet simulator did not start";
    }

    // tirvctl in its namespace with its defaults; the simulator has logged
    // all that it sent when this returns.
    test::Ended Tool(const std::vector<std::string>& args, const std::string* input = nullptr) {
        std::vector<std::string> argv = network->InTool({TIRVCTL_PATH});
        argv.insert(argv.end(), args.begin(), args.end());
        auto ended = test::Run(argv, input);
        if (fleet) {
            fleet->Settle([&](const std::string& marker) {
                test::Succeeds(network->InTool({"bash", "-c", "printf %s \"$0\" >/dev/udp/" + Device(1) + "/4000",
                                                   marker}));
            });
        }
        return ended;
    }

    // The last state line of each device, by the address it answers at.
    std::map<std::string, std::string> LastStates() const {
        std::map<std::string, std::string> states;
        for (const auto& line : fleet->Matching("state ")) {
            const auto start = line.find("device=") + 7;
            states[line.substr(start, line.find(' ', start) - start)] = line;
        }
        return states;
    }

    std::string TempFile(const std::string& name) const {
        return testing::TempDir() + "/tirvctl-e2e-" + std::to_string(getpid()) + "-" + name;
    }
};

inline std::vector<std::vector<std::string>> CsvOf(const std::string& text) {
    const auto records = ParseCsv(text);
    EXPECT_TRUE(records.value) << records.error;
    return records.value.value_or(CsvRecords{});
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline std::vector<JournalEntry> JournalOf(const std::string& path) {
    const auto entries = ReadJournal(ReadFile(path));
    EXPECT_TRUE(entries.value) << path << ": " << entries.error;
    return entries.value.value_or(std::vector<JournalEntry>{});
}

}  // namespace tirv::cli::e2e
