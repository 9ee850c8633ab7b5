#pragma once
// The simulator's fleet and the window's engine in network namespaces of the
// test's own (support/FleetNetwork.h): this thread enters the tool's before
// the engine starts its thread, without CAP_NET_RAW in effect (the devices'
// namespace answers ARP for every address of its subnet, so a ring's free
// address is probed by GO, as tirvctl runs in tests/cli). Needs root; skips
// otherwise.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fleet-ui/InProcessEngine.h"
#include "support/FleetNetwork.h"
#include "support/Process.h"

namespace tirv::fleetui {

class EngineInNamespace : public testing::Test {
protected:
    // prefix: the namespaces' (two characters); what: what needs them, for the skip.
    EngineInNamespace(std::string prefix, std::string what) : prefix_(std::move(prefix)), what_(std::move(what)) {}

    std::optional<test::FleetNetwork> network;  // goes after the simulator
    std::unique_ptr<test::LoggedProcess> fleet;
    std::optional<test::EnteredNamespace> inside;
    std::optional<test::WithoutNetRaw> noArp;
    std::optional<InProcessEngine> engine;

    void SetUp() override {
        if (auto why = test::NetworkNamespacesUnavailable(what_)) GTEST_SKIP() << *why;
        network.emplace(prefix_, prefix_);
        if (!network->FailedStep().empty()) {
            GTEST_SKIP() << "cannot set up the network namespaces: " << network->FailedStep() << "failed";
        }
    }
    void TearDown() override {
        engine.reset();
        noArp.reset();
        inside.reset();
        fleet.reset();
    }

    // count devices from 10.231.0.1, then the engine in the tool's namespace.
    void Start(int count) {
        fleet = network->StartFleet(TIRV_DEVICE_SIM_PATH, count);
        ASSERT_TRUE(fleet->Started()) << "the fleet simulator did not start";
        inside.emplace(network->Tool());
        ASSERT_TRUE(inside->Entered()) << inside->Failure();
        noArp.emplace();
        ASSERT_TRUE(noArp->Dropped()) << "cannot leave CAP_NET_RAW out of effect";
        engine.emplace();
    }

private:
    std::string prefix_;
    std::string what_;
};

}  // namespace tirv::fleetui
