// tirv-exporter over the simulated fleet: probes, refusals, drift, discovery,
// tirvctl beside it, and connections held open.

#include <sys/resource.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "ExporterFixture.h"

namespace tirv::exporter::e2e {
namespace {

std::string Probe(int host) { return "/probe?target=" + Device(host); }

// Closes with a reset instead of the orderly end.
void Reset(int fd) {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

TEST_F(ExporterEndToEnd, ProbesAnAnsweringDeviceASilentAddressAndRefusesTheRest) {
    StartFleet(3);
    StartExporter({"--allow", Device(1), "--allow", Device(200) + "/32"});

    const auto answered = Get(Probe(1));
    ASSERT_EQ(answered.status, 200) << answered.error << answered.body;
    EXPECT_NE(answered.headers.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << answered.headers;
    EXPECT_EQ(SampleValue(answered.body, "tirv_probe_success"), "1") << answered.body;
    EXPECT_EQ(SampleValue(answered.body, "tirv_probe_port_busy"), "0");
    EXPECT_EQ(SampleValue(answered.body, "tirv_probe_status{status=\"ok\"}"), "1");
    const std::string mac = TirvctlRead(Device(1)).at(0)["mac"];
    EXPECT_NE(answered.body.find("tirv_device_info{telemetry_port=\"6024\",h323_port=\"6025\",gateway=\"" + Device(254) +
                                 "\",ip_address=\"" + Device(1) + "\","),
              std::string::npos)
        << answered.body;
    EXPECT_NE(answered.body.find(",mac=\"" + mac + "\"} 1\n"), std::string::npos) << answered.body;

    const auto silent = Get(Probe(200));
    ASSERT_EQ(silent.status, 200) << silent.error;
    EXPECT_EQ(SampleValue(silent.body, "tirv_probe_success"), "0") << silent.body;
    EXPECT_EQ(SampleValue(silent.body, "tirv_probe_status{status=\"no-reply\"}"), "1") << silent.body;
    EXPECT_EQ(silent.body.find("tirv_device_info"), std::string::npos);

    // A device of the fleet, but outside --allow: refused, and it hears nothing.
    const auto refused = Get(Probe(2));
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_NE(refused.body.find("--allow"), std::string::npos) << refused.body;

    struct Bad {
        std::string target;
        std::string says;
    };
    const std::vector<Bad> bad = {
        {"/probe", "no target"},
        {"/probe?target=" + Device(2) + "-3", "is a range or a network"},
        {"/probe?target=10.231.0.0%2F24", "is a range or a network"},
        {"/probe?target=10.231.0.300", "10.231.0.300"},
        {"/probe?target=bad%20name", "is no IPv4 address or host name"},
        {"/probe?target=%zz", "'%' without two hexadecimal digits"},
        {"/probe?target=" + Device(1) + "&target=" + Device(2), "given twice"},
    };
    for (const auto& c : bad) {
        const auto answer = Get(c.target);
        EXPECT_EQ(answer.status, 400) << c.target << ": " << answer.body;
        EXPECT_NE(answer.body.find(c.says), std::string::npos) << c.target << ": " << answer.body;
    }
    EXPECT_EQ(Get("/nothing").status, 404);

    EXPECT_FALSE(Received(1).empty());
    EXPECT_TRUE(Received(2).empty()) << Received(2).front();
    EXPECT_TRUE(Received(3).empty());

    const auto metrics = Get("/metrics");
    EXPECT_EQ(SampleValue(metrics.body, "tirv_exporter_probes_total{result=\"success\"}"), "1") << metrics.body;
    EXPECT_EQ(SampleValue(metrics.body, "tirv_exporter_probes_total{result=\"failure\"}"), "1");
    EXPECT_EQ(SampleValue(metrics.body, "tirv_exporter_probes_total{result=\"refused\"}"), "1");
    EXPECT_EQ(SampleValue(metrics.body, "tirv_exporter_probes_total{result=\"bad_target\"}"), "4")
        << "the targets that are no address or name; the requests without one are refused before";
    EXPECT_NE(metrics.body.find("tirv_exporter_build_info{version=\""), std::string::npos);
}

TEST_F(ExporterEndToEnd, KeepsAConnectionAliveAcrossRequestsAsPrometheusDoes) {
    StartFleet(3);
    StartExporter();
    test::EnteredNamespace inside(network->Tool());
    ASSERT_TRUE(inside.Entered()) << inside.Failure();
    test::HttpConnection connection(test::kLoopback, kExporterPort);
    for (const std::string& target : {Probe(1), Probe(2), std::string("/metrics"), std::string("/")}) {
        const auto answer = connection.Get(target);
        EXPECT_EQ(answer.status, 200) << target << ": " << answer.error;
        EXPECT_EQ(answer.headers.find("Connection: close"), std::string::npos) << answer.headers;
    }
    EXPECT_EQ(SampleValue(connection.Get(Probe(3)).body, "tirv_probe_success"), "1");
}

TEST_F(ExporterEndToEnd, ByDefaultProbesOnlyTheSubnetsOfTheToolsNamespace) {
    StartFleet(3);
    StartExporter();
    // The devices' /24 is routed onto the tool's link; the link's own /24 is local.
    EXPECT_EQ(SampleValue(Get(Probe(1)).body, "tirv_probe_success"), "1");
    EXPECT_EQ(Get("/probe?target=10.231.1.7").status, 200);
    for (const char* outside : {"10.231.2.7", "10.231.1.255", "10.231.0.255", "8.8.8.8", "0.0.0.0", "255.255.255.255"}) {
        EXPECT_EQ(Get(std::string("/probe?target=") + outside).status, 403) << outside;
    }
}

TEST_F(ExporterEndToEnd, DriftOfEachDesiredSettingAgainstTheDesiredFile) {
    StartFleet(3);
    const std::string file = testing::TempDir() + "/tirv-exporter-desired-" + std::to_string(getpid()) + ".csv";
    {
        std::ofstream out(file);
        out << "host,telemetry_port,h323_port,status\n"
            << Device(1) << ",6024,6025,ok\n"
            << Device(2) << ",06024,7000,\n";
    }
    StartExporter({"--desired", file});
    std::remove(file.c_str());

    struct Case {
        int host;
        std::optional<std::string> telemetry, h323, sum;
    };
    const std::vector<Case> cases = {
        {1, "0", "0", "0"},
        {2, "0", "1", "1"},
        {3, std::nullopt, std::nullopt, std::nullopt},  // in no desired file
    };
    for (const auto& c : cases) {
        const auto answer = Get(Probe(c.host));
        ASSERT_EQ(SampleValue(answer.body, "tirv_probe_success"), "1") << answer.body;
        EXPECT_EQ(SampleValue(answer.body, "tirv_device_drift{setting=\"telemetry_port\"}"), c.telemetry) << c.host;
        EXPECT_EQ(SampleValue(answer.body, "tirv_device_drift{setting=\"h323_port\"}"), c.h323) << c.host;
        EXPECT_EQ(SampleValue(answer.body, "tirv_device_drift_settings"), c.sum) << c.host;
        EXPECT_EQ(answer.body.find("tirv_device_drift{setting=\"mac\"}"), std::string::npos) << "not in the file";
    }
}

TEST_F(ExporterEndToEnd, ABadDesiredFileStopsTheStartWithItsRow) {
    const std::string file = testing::TempDir() + "/tirv-exporter-bad-" + std::to_string(getpid()) + ".csv";
    {
        std::ofstream out(file);
        out << "host,h323_port\n" << Device(1) << ",70000\n";
    }
    const auto ended = test::Run(network->InTool({TIRV_EXPORTER_PATH, "--desired", file}));
    std::remove(file.c_str());
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_NE(ended.err.find(file + " row 1 (" + Device(1) + "): h323_port"), std::string::npos) << ended.err;
}

TEST_F(ExporterEndToEnd, DiscoveryListsTheDevicesOfAScannedRange) {
    StartFleet(3);
    StartExporter({"--allow", FleetNetwork::kDevices + std::string("0/24")});
    const auto answer = Get("/sd?targets=" + Device(1) + "-20");
    ASSERT_EQ(answer.status, 200) << answer.error << answer.body;
    const auto groups = nlohmann::json::parse(answer.body);
    const auto read = TirvctlRead(Device(1) + "-20");
    std::set<std::string> found;
    for (const auto& group : groups) {
        ASSERT_EQ(group["targets"].size(), 1u) << group.dump();
        const std::string target = group["targets"][0];
        found.insert(target);
        EXPECT_EQ(group["labels"]["__meta_tirv_ip_address"], target);
        for (const auto& device : read) {
            if (device["host"] == target) {
                EXPECT_EQ(group["labels"]["__meta_tirv_mac"], device["mac"]) << target;
            }
        }
    }
    EXPECT_EQ(found, (std::set<std::string>{Device(1), Device(2), Device(3)}));

    // The same range again comes from the cache; others are refused.
    EXPECT_EQ(Get("/sd?targets=" + Device(1) + "-20").body, answer.body);
    EXPECT_EQ(Get("/sd?targets=10.231.2.0/24").status, 403);
    EXPECT_EQ(Get("/sd?targets=10.0.0.0/8").status, 400);
    EXPECT_EQ(Get("/sd?targets=nothing..here").status, 400);
    const auto metrics = Get("/metrics").body;
    EXPECT_EQ(SampleValue(metrics, "tirv_exporter_scans_total{result=\"success\"}"), "1") << metrics;
    EXPECT_EQ(SampleValue(metrics, "tirv_exporter_scans_total{result=\"cached\"}"), "1") << metrics;
}

TEST_F(ExporterEndToEnd, TirvctlRunsBesideItAndAProbeWaitsForThePortOrSaysItIsBusy) {
    StartFleet(3);
    // A silent probe holds the reply port for 5 s (and tirvctl below as
    // long), ample for what each step does meanwhile.
    StartExporter({"--timeout", "5000", "--retries", "0"});

    // Between probes the exporter holds no reply port.
    EXPECT_EQ(SampleValue(Get(Probe(1)).body, "tirv_probe_success"), "1");
    EXPECT_FALSE(ReplyPortHeld());
    EXPECT_EQ(Tirvctl({"read", Device(1)}).exitCode, 0);

    // While a probe is in flight tirvctl is told the port is taken, and can have it after.
    std::optional<HttpAnswer> slow;
    std::thread probing([&] { slow = Get(Probe(200)); });
    ASSERT_TRUE(test::WaitUntil([&] { return ReplyPortHeld(); }));
    const auto during = Tirvctl({"read", Device(1)});
    probing.join();
    EXPECT_EQ(during.exitCode, 3) << during.err;
    EXPECT_EQ(SampleValue(slow->body, "tirv_probe_success"), "0") << slow->body;
    EXPECT_EQ(Tirvctl({"read", Device(1)}).exitCode, 0);

    // While tirvctl holds the port: a scrape whose timeout leaves no time to
    // wait is answered busy at once, sending nothing; one with time waits.
    test::Child holder(network->InTool({TIRVCTL_PATH, "--timeout", "5000", "--retries", "0", "read", Device(200)}));
    ASSERT_TRUE(test::WaitUntil([&] { return ReplyPortHeld(); }));
    const std::size_t before = Received(1).size();
    const auto busy = Get(Probe(1), {{"X-Prometheus-Scrape-Timeout-Seconds", "0.5"}});
    EXPECT_EQ(SampleValue(busy.body, "tirv_probe_port_busy"), "1") << busy.body;
    EXPECT_EQ(SampleValue(busy.body, "tirv_probe_success"), "0");
    EXPECT_EQ(busy.body.find("tirv_probe_status"), std::string::npos) << "nothing was read";
    EXPECT_EQ(Received(1).size(), before);
    const auto waited = Get(Probe(1), {{"X-Prometheus-Scrape-Timeout-Seconds", "30"}});
    EXPECT_EQ(SampleValue(waited.body, "tirv_probe_success"), "1") << waited.body;
    EXPECT_EQ(SampleValue(waited.body, "tirv_probe_port_busy"), "0");
    EXPECT_EQ(holder.Finish().exitCode, 1);  // its silent target failed
    EXPECT_EQ(SampleValue(Get("/metrics").body, "tirv_exporter_probes_total{result=\"port_busy\"}"), "1");
}

TEST_F(ExporterEndToEnd, SigtermAnswersTheProbesInFlightThenEndsWithZero) {
    StartFleet(1);
    test::Child exporter(network->InTool({TIRV_EXPORTER_PATH, "--timeout", "2000", "--retries", "0"}));
    ASSERT_TRUE(test::WaitUntil([&] { return Get("/").status == 200; }));
    std::optional<HttpAnswer> slow;
    std::thread probing([&] { slow = Get(Probe(200)); });
    ASSERT_TRUE(test::WaitUntil([&] { return ReplyPortHeld(); }));
    exporter.Signal(SIGTERM);
    probing.join();
    EXPECT_EQ(slow->status, 200) << slow->error;
    EXPECT_EQ(SampleValue(slow->body, "tirv_probe_success"), "0") << slow->body;
    const auto ended = exporter.Finish();
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_NE(ended.err.find("stopping on SIGTERM"), std::string::npos) << ended.err;
}

TEST_F(ExporterEndToEnd, ClientsThatGiveUpDuringProbesLeaveItWell) {
    StartFleet(1);
    StartExporter({"--timeout", "500", "--retries", "0"});
    {
        test::EnteredNamespace inside(network->Tool());
        ASSERT_TRUE(inside.Entered()) << inside.Failure();
        // As Prometheus does at its scrape timeout: the request, then the connection closed.
        for (int host = 200; host < 210; ++host) {
            const int fd = test::ConnectTcp(test::kLoopback, kExporterPort);
            ASSERT_GE(fd, 0);
            const std::string request = test::HttpRequest(Probe(host));
            ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
            if (host % 2 == 0) {
                Reset(fd);
            } else {
                close(fd);
            }
        }
    }
    ASSERT_TRUE(test::WaitUntil([&] { return ReplyPortHeld(); }));
    ASSERT_TRUE(test::WaitUntil([&] { return !ReplyPortHeld(); }));
    EXPECT_EQ(SampleValue(Get(Probe(1)).body, "tirv_probe_success"), "1");
    // Those closed in order were probed; a reset may have taken its request with it.
    const auto failed = SampleValue(Get("/metrics").body, "tirv_exporter_probes_total{result=\"failure\"}");
    ASSERT_TRUE(failed);
    EXPECT_GE(std::stoi(*failed), 5);
}

TEST_F(ExporterEndToEnd, AThousandConnectionsHeldOpenLeaveProbesAnsweredInBoundedMemory) {
    StartFleet(3);
    StartExporter();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const int pid = ExporterPid();
    ASSERT_GT(pid, 0);
    const long idleKb = StatusKb(pid, "VmRSS");
    std::vector<int> held;
    {
        test::EnteredNamespace inside(network->Tool());
        ASSERT_TRUE(inside.Entered()) << inside.Failure();
        for (int i = 0; i < 1000; ++i) {
            const int fd = test::ConnectTcp(test::kLoopback, kExporterPort);
            ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
            // Some say nothing, some stop within the request line, some within the headers.
            const std::string part = i % 3 == 0 ? "" : i % 3 == 1 ? "GET /probe?tar" : "GET /metrics HTTP/1.1\r\nHost: x\r\n";
            if (!part.empty()) {
                ASSERT_EQ(send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
            }
            held.push_back(fd);
        }
    }
    for (int host = 1; host <= 3; ++host) {
        const auto answer = Get(Probe(host));
        EXPECT_EQ(SampleValue(answer.body, "tirv_probe_success"), "1") << host << ": " << answer.error << answer.body;
    }
    // A connection costs its buffers, not a thread: a few kB each.
    const long heldKb = StatusKb(pid, "VmRSS");
#ifdef __SANITIZE_THREAD__
    constexpr long kShadow = 8;  // ThreadSanitizer's shadow of every allocation
#else
    constexpr long kShadow = 1;
#endif
    EXPECT_LT(heldKb - idleKb, kShadow * 32 * 1024)
        << "kB more with 1000 connections open than idle (" << idleKb << " kB)";
    for (const int fd : held) close(fd);
    EXPECT_EQ(Get("/metrics").status, 200);
}

}  // namespace
}  // namespace tirv::exporter::e2e
