// Debian's Prometheus server, started by the test on loopback of the tool's
// namespace, finds the devices through the exporter's /sd, scrapes each
// through /probe and evaluates the shipped alert rules; promtool accepts the
// shipped rules and the example configuration.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "ExporterFixture.h"

namespace tirv::exporter::e2e {
namespace {

constexpr std::uint16_t kPrometheusPort = 9090;  // on loopback of the tool's namespace
const std::string kRules = std::string(TIRV_EXPORTER_SOURCE) + "/tirv-alerts.yml";

// Needs promtool but no namespaces or root, so it runs as a plain test even where the fixture's
// tests skip.
TEST(ShippedPrometheusFiles, PromtoolAcceptsTheRulesAndTheExampleConfiguration) {
    const auto rules = test::Run({"promtool", "check", "rules", kRules});
    EXPECT_EQ(rules.exitCode, 0) << rules.out << rules.err;
    // promtool prints the number of rules it read, so this line changes together with the number
    // of rules in tirv-alerts.yml; a zero exit code alone would not show a rule that got lost.
    EXPECT_NE(rules.out.find("SUCCESS: 2 rules found"), std::string::npos) << rules.out;
    // The example names the rules beside it, as they are installed.
    const auto config = test::Run({"promtool", "check", "config", std::string(TIRV_EXPORTER_SOURCE) + "/prometheus.yml"});
    EXPECT_EQ(config.exitCode, 0) << config.out << config.err;
}

// Runs a Prometheus server beside the exporter and reads its view back through the query API. A
// device's value travels from the simulator through the exporter's /probe into the server's
// storage, and Query returns it keyed by instance. A test starts the fleet and the exporter first,
// then the server.
class WithPrometheus : public ExporterEndToEnd {
protected:
    // Stays empty until StartPrometheus names the directory, which is how TearDown knows whether
    // there is one to remove; googletest calls TearDown for a skipped test too.
    std::string dir;
    std::unique_ptr<test::LoggedProcess> prometheus;

    void TearDown() override {
        // The server goes first because it writes under dir and scrapes the exporter; only then
        // may the exporter and fleet stop and the directory be removed.
        prometheus.reset();
        ExporterEndToEnd::TearDown();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    void StartPrometheus(const std::string& range) {
        // The process id keeps test processes that run at the same time apart; as ids come round
        // again, anything left under the same name is removed before use.
        dir = testing::TempDir() + "/tirv-exporter-prometheus-" + std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/data");
        // Only the exporter on loopback: the server reaches nothing else.
        std::ofstream(dir + "/prometheus.yml") << "global:\n"
                                                  "  scrape_interval: 1s\n"
                                                  "  scrape_timeout: 1s\n"
                                                  "  evaluation_interval: 1s\n"
                                                  "rule_files:\n"
                                                  "  - " << kRules << "\n"
                                                  "scrape_configs:\n"
                                                  "  - job_name: tirv\n"
                                                  "    metrics_path: /probe\n"
                                                  "    http_sd_configs:\n"
                                                  "      - url: http://127.0.0.1:" << kExporterPort << "/sd?targets=" << range << "\n"
                                                  "        refresh_interval: 1s\n"
                                                  "    relabel_configs:\n"
                                                  "      - source_labels: [__address__]\n"
                                                  "        target_label: __param_target\n"
                                                  "      - source_labels: [__param_target]\n"
                                                  "        target_label: instance\n"
                                                  "      - target_label: __address__\n"
                                                  "        replacement: 127.0.0.1:" << kExporterPort << "\n";
        // The shell takes the word after the script as $0 and the rest as $@, so the whole command
        // is run with standard error joined to standard output. With exec the command replaces the
        // shell, and no shell stays between the test and the process it stops.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
        for (const auto& arg : network->InTool({"prometheus", "--config.file=" + dir + "/prometheus.yml",
                                                "--storage.tsdb.path=" + dir + "/data",
                                                "--web.listen-address=127.0.0.1:" + std::to_string(kPrometheusPort)})) {
            argv.push_back(arg);
        }
        prometheus = std::make_unique<test::LoggedProcess>(argv, "", 0);
        ASSERT_TRUE(test::WaitUntil([&] { return Ask("/-/ready").status == 200; }))
            << "Prometheus did not get ready";
    }

    // The namespace is held only while inside lives, so the request has to be made in this scope.
    // Failure to enter gives status 0, which no caller takes for an answer.
    HttpAnswer Ask(const std::string& target) const {
        test::EnteredNamespace inside(network->Tool());
        if (!inside.Entered()) return HttpAnswer{0, {}, {}, inside.Failure()};
        return test::HttpGet(test::kLoopback, kPrometheusPort, target);
    }

    // The value of each series of an instant query, by its instance.
    std::map<std::string, std::string> Query(const std::string& expression) const {
        // Letters, digits and underscores pass and every other byte is percent-encoded, so {
        // becomes %7B and = becomes %3D. The unsigned char matters: a negative value is undefined
        // for isalnum and would print as more than two hex digits.
        std::string escaped;
        for (const unsigned char c : expression) {
            if (std::isalnum(c) || c == '_') {
                escaped += static_cast<char>(c);
            } else {
                // Room for the percent sign, two digits and the terminating null.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                escaped += hex;
            }
        }
        std::map<std::string, std::string> values;
        const auto answer = Ask("/api/v1/query?query=" + escaped);
        // A failed request or an unreadable body gives an empty map. It differs from the filled
        // maps the waits below compare with, so they simply ask again.
        if (answer.status != 200) return values;
        const auto json = nlohmann::json::parse(answer.body, nullptr, false);
        if (json.is_discarded()) return values;
        for (const auto& series : json["data"]["result"]) {
            // The API gives a sample as a pair of time and value, the value being a string, hence
            // "1" and not 1 in the expected maps. Series that share an instance overwrite one
            // another, so an expression should yield one for each device.
            values[series["metric"].value("instance", "")] = series["value"][1];
        }
        return values;
    }
};

TEST_F(WithPrometheus, DiscoversScrapesAndSeesADeviceSwitchedOff) {
    StartFleet(3);
    // The fourth device has a simulator process of its own, so that it can be stopped while the
    // other three go on answering.
    auto fourth = std::make_unique<test::LoggedProcess>(
        network->InDevices({TIRV_DEVICE_SIM_PATH, "--address", Device(4), "--count", "1", "--gateway", Device(254)}),
        "state ");
    ASSERT_TRUE(fourth->Started());
    // A silent device's probe fits well in the 1 s scrape timeout.
    StartExporter({"--timeout", "200", "--retries", "1", "--sd-cache", "1"});
    // The range covers ten addresses but only four devices run. Since the whole map is compared,
    // an instance for any of the other six would fail the test.
    StartPrometheus(Device(1) + "-10");

    const std::map<std::string, std::string> allUp = {{Device(1), "1"}, {Device(2), "1"}, {Device(3), "1"}, {Device(4), "1"}};
    // Declared outside the waits so that a failure message can show the last answer.
    std::map<std::string, std::string> seen;
    EXPECT_TRUE(test::WaitUntil([&] { return (seen = Query("tirv_probe_success")) == allUp; }, test::kPatienceMs, 200))
        << "tirv_probe_success by instance: " << nlohmann::json(seen).dump();

    fourth.reset();  // switched off
    std::map<std::string, std::string> oneDown = allUp;
    // The silent device must stay in the answer with value 0; a map in which it is merely absent
    // does not match.
    oneDown[Device(4)] = "0";
    EXPECT_TRUE(test::WaitUntil([&] { return (seen = Query("tirv_probe_success")) == oneDown; }, test::kPatienceMs, 200))
        << "tirv_probe_success by instance: " << nlohmann::json(seen).dump();
    // The shipped rule takes it for down (pending its 5 minutes), and no other.
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            // Prometheus keeps an ALERTS series at 1 while an alert is pending as well as when it
            // fires, so the test need not wait out the 5 minutes.
            return (seen = Query("ALERTS{alertname=\"TirvDeviceDown\"}")) ==
                   std::map<std::string, std::string>{{Device(4), "1"}};
        },
        test::kPatienceMs, 200))
        << "ALERTS: " << nlohmann::json(seen).dump();
    // A PromQL comparison drops the series that do not satisfy it, so devices whose value is 0
    // leave no entry.
    EXPECT_EQ(Query("tirv_probe_port_busy == 1"), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace tirv::exporter::e2e
