#pragma once
// tirv-exporter against the simulator playing a fleet, in the network
// namespaces of support/FleetNetwork.h: the exporter answers HTTP on loopback
// of the tool's namespace, and the test asks it from there. Needs root; the
// tests skip otherwise.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/FleetNetwork.h"
#include "support/Http.h"
#include "support/Loopback.h"
#include "support/Process.h"

namespace tirv::exporter::e2e {

using test::FleetNetwork;
using test::HttpAnswer;
using test::HttpHeaders;

inline std::string Device(int host) { return FleetNetwork::Device(host); }

// The exporter's HTTP port inside the tool's namespace, which is the test's own.
inline constexpr std::uint16_t kExporterPort = 9742;

class ExporterEndToEnd : public testing::Test {
protected:
    std::optional<FleetNetwork> network;  // goes after the processes
    std::unique_ptr<test::LoggedProcess> fleet;
    std::unique_ptr<test::LoggedProcess> exporter;

    void SetUp() override {
        if (auto why = test::NetworkNamespacesUnavailable("for tirv-exporter and the fleet")) GTEST_SKIP() << *why;
        network.emplace("texp", "tx");
        if (!network->FailedStep().empty()) {
            GTEST_SKIP() << "cannot set up the network namespaces: " << network->FailedStep() << " failed";
        }
    }
    void TearDown() override {
        exporter.reset();
        fleet.reset();
    }

    void StartFleet(int count) {
        fleet = network->StartFleet(TIRV_DEVICE_SIM_PATH, count);
        ASSERT_TRUE(fleet->Started()) << "the fleet simulator did not start";
    }

    // The exporter in the tool's namespace, its standard error in its log
    // too; returns once it answers.
    void StartExporter(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
        for (const auto& arg : network->InTool({TIRV_EXPORTER_PATH})) argv.push_back(arg);
        argv.insert(argv.end(), args.begin(), args.end());
        exporter = std::make_unique<test::LoggedProcess>(argv, "", 0);
        ASSERT_TRUE(test::WaitUntil([&] { return Get("/").status == 200; })) << "the exporter does not answer";
    }

    // A GET of the exporter, from the tool's namespace.
    HttpAnswer Get(const std::string& target, const HttpHeaders& headers = {}) const {
        test::EnteredNamespace inside(network->Tool());
        if (!inside.Entered()) return HttpAnswer{0, {}, {}, inside.Failure()};
        return test::HttpGet(test::kLoopback, kExporterPort, target, headers);
    }

    // tirvctl in the tool's namespace with its defaults.
    test::Ended Tirvctl(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = network->InTool({TIRVCTL_PATH});
        argv.insert(argv.end(), args.begin(), args.end());
        return test::Run(argv);
    }

    // What tirvctl reads of the targets, in its JSON.
    nlohmann::json TirvctlRead(const std::string& targets) const {
        const auto ended = Tirvctl({"--format", "json", "read", targets});
        EXPECT_NE(ended.exitCode, -1) << ended.err;
        return nlohmann::json::parse(ended.out, nullptr, false);
    }

    // True when something in the tool's namespace holds UDP port 4000.
    bool ReplyPortHeld() const {
        const auto listed = test::Run(network->InTool({"ss", "-Hlun", "sport = :4000"}));
        return listed.exitCode == 0 && !listed.out.empty();
    }

    // The datagrams the fleet received for one device, once it has logged all sent before.
    std::vector<std::string> Received(int host) {
        network->Settle(*fleet);
        return fleet->Matching("recv device=" + Device(host) + " ");
    }

    // The exporter's process: the one tirv-exporter in the tool's namespace.
    int ExporterPid() const {
        const auto pids = test::Run({"ip", "netns", "pids", network->Tool()});
        std::istringstream lines(pids.out);
        for (int pid = 0; lines >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "tirv-exporter") return pid;
        }
        return -1;
    }

    // A line of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when absent.
    static long StatusKb(int pid, const std::string& key) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
        }
        return -1;
    }
};

// The value of the sample that starts a line with `sample` ("tirv_probe_success"
// or "tirv_device_drift{setting=\"mac\"}"); none when no line has it.
inline std::optional<std::string> SampleValue(const std::string& text, const std::string& sample) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(sample + " ")) return line.substr(sample.size() + 1);
    }
    return std::nullopt;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace tirv::exporter::e2e
