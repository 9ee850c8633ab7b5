#pragma once
// tirvctl against the simulator playing a fleet, in the network namespaces of
// support/FleetNetwork.h: every one of the devices' 254 addresses is a
// device, and tirvctl runs with its defaults (port 4000 on all addresses).
// Needs root; the tests skip otherwise.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "support/FleetNetwork.h"
#include "support/Process.h"

namespace tirv::cli::e2e {

using namespace fleet;
using test::FleetNetwork;

inline const std::string kDevices = FleetNetwork::kDevices;  // the devices' /24, inside the devices' namespace only

inline std::string Device(int host) { return FleetNetwork::Device(host); }

class FleetEndToEnd : public testing::Test {
protected:
    std::optional<FleetNetwork> network;  // goes after the simulator
    std::unique_ptr<test::LoggedProcess> fleet;

    void SetUp() override {
        if (auto why = test::NetworkNamespacesUnavailable("for tirvctl and the fleet")) GTEST_SKIP() << *why;
        network.emplace("tcli", "tc");
        if (!network->FailedStep().empty()) {
            GTEST_SKIP() << "cannot set up the network namespaces: " << network->FailedStep() << "failed";
        }
    }
    void TearDown() override { fleet.reset(); }

    // The simulator with count devices from 10.231.0.1, the gateway inside their subnet.
    void StartFleet(int count, const std::vector<std::string>& more = {}) {
        fleet = network->StartFleet(TIRV_DEVICE_SIM_PATH, count, more);
        ASSERT_TRUE(fleet->Started()) << "the fleet simulator did not start";
    }

    // tirvctl in its namespace with its defaults; the simulator has logged
    // all that it sent when this returns.
    test::Ended Tool(const std::vector<std::string>& args, const std::string* input = nullptr) {
        std::vector<std::string> argv = network->InTool({TIRVCTL_PATH});
        argv.insert(argv.end(), args.begin(), args.end());
        auto ended = test::Run(argv, input);
        if (fleet) network->Settle(*fleet);
        return ended;
    }

    // The last state line of each device, by the address it answers at.
    std::map<std::string, std::string> LastStates() const { return FleetNetwork::LastStates(*fleet); }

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
