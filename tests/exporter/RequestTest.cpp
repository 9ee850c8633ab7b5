// The exporter's reading of requests, targets, allowed networks and desired
// files, and what it writes: the exposition text and the discovery's JSON.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exporter/Allow.h"
#include "exporter/Desired.h"
#include "exporter/Exposition.h"
#include "exporter/HttpServer.h"
#include "exporter/Request.h"

namespace tirv::exporter {
namespace {

using Kind = Request::Kind;

// One request line and what the parser should make of it. The argument is the decoded target or
// range, empty for the kinds that carry none.
struct RequestCase {
    std::string method;
    std::string target;
    Kind kind;
    std::string argument;
};

// The table fixes the edges of the parser. Unknown parameters are skipped, while a missing, empty,
// repeated or badly escaped target is Bad. A path must match exactly, so /probe/ is not found, and
// methods are case-sensitive, so get is not allowed. The last target is over the length limit by
// the 14 characters of "/probe?target=".
TEST(ParseRequest, TellsWhatEachRequestAsks) {
    const std::vector<RequestCase> cases = {
        {"GET", "/", Kind::Index, ""},
        {"HEAD", "/", Kind::Index, ""},
        {"GET", "/metrics", Kind::Metrics, ""},
        {"GET", "/metrics?x=1", Kind::Metrics, ""},
        {"GET", "/probe?target=10.0.0.5", Kind::Probe, "10.0.0.5"},
        {"GET", "/probe?module=x&target=dev-1.site&y", Kind::Probe, "dev-1.site"},
        {"GET", "/probe?target=10%2E0.0.5", Kind::Probe, "10.0.0.5"},
        {"GET", "/probe?target=a+b", Kind::Probe, "a b"},
        {"GET", "/sd?targets=10.0.0.1-20", Kind::Discovery, "10.0.0.1-20"},
        {"GET", "/sd?targets=10.0.0.0%2F24", Kind::Discovery, "10.0.0.0/24"},
        {"GET", "/probe", Kind::Bad, ""},
        {"GET", "/probe?target=", Kind::Bad, ""},
        {"GET", "/probe?target", Kind::Bad, ""},
        {"GET", "/probe?target=1.2.3.4&target=1.2.3.5", Kind::Bad, ""},
        {"GET", "/probe?target=%zz", Kind::Bad, ""},
        {"GET", "/probe?target=%4", Kind::Bad, ""},
        {"GET", "/sd", Kind::Bad, ""},
        {"GET", "/probe/", Kind::NotFound, ""},
        {"GET", "/favicon.ico", Kind::NotFound, ""},
        {"GET", "", Kind::NotFound, ""},
        {"POST", "/probe?target=10.0.0.5", Kind::NotAllowed, ""},
        {"get", "/", Kind::NotAllowed, ""},
        {"GET", "/probe?target=" + std::string(kMaxRequestTarget, 'a'), Kind::Bad, ""},
    };
    for (const auto& c : cases) {
        const Request request = ParseRequest(c.method, c.target);
        // The messages show only the first 60 characters because one target is longer than
        // kMaxRequestTarget.
        EXPECT_EQ(request.kind, c.kind) << c.method << " " << c.target.substr(0, 60);
        EXPECT_EQ(request.argument, c.argument) << c.target.substr(0, 60);
        // Only Bad comes with an error text; NotFound and NotAllowed leave it empty, as the
        // successful kinds do.
        EXPECT_EQ(request.error.empty(), c.kind != Kind::Bad) << c.target.substr(0, 60) << ": " << request.error;
    }
}

// The texts are compared whole, so rewording one in the parser means changing it here. The second
// case shows that another parameter does not count as the missing one.
TEST(ParseRequest, SaysWhatToGive) {
    EXPECT_EQ(ParseRequest("GET", "/probe").error, "no target: give /probe?target=ADDRESS");
    EXPECT_EQ(ParseRequest("GET", "/sd?x=1").error, "no targets: give /sd?targets=RANGE");
    EXPECT_EQ(ParseRequest("GET", "/probe?target=a&target=b").error, "'target' is given twice; give it once");
}

TEST(DecodeQueryPart, DecodesEscapesAndKeepsEveryByte) {
    // The length is given because the expected string begins with a null byte, at which a plain
    // literal would end. The literal is split before the a, itself a hex digit, which would
    // otherwise be read as part of the \xFF escape.
    EXPECT_EQ(DecodeQueryPart("%00%ff%FFa"), std::string("\0\xFF\xFF" "a", 4));
    EXPECT_EQ(DecodeQueryPart(""), "");
    // An incomplete or non-hex escape gives no value, which differs from the empty string that
    // empty input rightly decodes to.
    EXPECT_EQ(DecodeQueryPart("%"), std::nullopt);
    EXPECT_EQ(DecodeQueryPart("a%g0"), std::nullopt);
}

Checked<std::uint32_t> OneName(const std::string& name) {
    if (name == "dev-1.site") return {0x0A000005, {}};
    return {{}, "host " + name + " not found"};
}

// Ranges and networks, which /sd accepts, are refused here, since a probe reads one device.
TEST(ProbeTarget, TakesOneAddressOrHostNameAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> address;
    };
    const std::vector<Case> cases = {
        {"10.0.0.5", 0x0A000005},       {"dev-1.site", 0x0A000005}, {"10.0.0.1-5", std::nullopt},
        {"10.0.0.0/24", std::nullopt},  {"", std::nullopt},         {"10.0.0.256", std::nullopt},
        {"010.0.0.5", std::nullopt},    {"a b", std::nullopt},      {"dev\n1", std::nullopt},
        {"unknown.site", std::nullopt}, {"dev/1.site", std::nullopt}, {std::string(254, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto target = ProbeTarget(c.text, OneName);
        // Has to be fatal: the address is dereferenced below on the strength of it.
        ASSERT_EQ(target.value.has_value(), c.address.has_value()) << c.text << ": " << target.error;
        if (c.address) {
            EXPECT_EQ(target.value->address, *c.address);
        } else {
            EXPECT_FALSE(target.error.empty());
        }
    }
}

// The table above cannot tell refused text from a failed look-up, because OneName fails for both.
// Counting the calls shows that such text is turned away before it reaches the resolver.
TEST(ProbeTarget, AskesTheResolverNothingForTextThatIsNoHostName) {
    int asked = 0;
    const fleet::NameLookup counting = [&](const std::string& name) {
        ++asked;
        return OneName(name);
    };
    for (const char* text : {"a b", "x;rm", "dev%1", "\xC0\xC1"}) EXPECT_FALSE(ProbeTarget(text, counting).value);
    EXPECT_EQ(asked, 0);
}

TEST(ParseAllow, ReadsNetworksAndSingleAddresses) {
    struct Case {
        std::string text;
        std::optional<Subnet> subnet;
    };
    const std::vector<Case> cases = {
        {"10.0.0.0/24", Subnet{0x0A000000, 0xFFFFFF00}},
        {"10.0.0.77/24", Subnet{0x0A000000, 0xFFFFFF00}},
        {"10.0.0.5", Subnet{0x0A000005, 0xFFFFFFFF}},
        {"0.0.0.0/0", Subnet{0, 0}},
        {"10.0.0.0/33", std::nullopt},
        {"10.0.0.0/", std::nullopt},
        {"10.0.0/24", std::nullopt},
        {"host/24", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto subnet = ParseAllow(c.text);
        // Comparing the optionals covers both outcomes: the right subnet, or no value for text
        // that must be refused.
        EXPECT_EQ(subnet.value, c.subnet) << c.text << ": " << subnet.error;
    }
}

TEST(AllowList, GivenNetworksAloneDecide) {
    const AllowList allow({Subnet{0x0A000000, 0xFFFFFF00}, Subnet{0xC0A80107, 0xFFFFFFFF}}, {0x0B000001});
    EXPECT_TRUE(allow.Allows(0x0A0000FE));
    EXPECT_TRUE(allow.Allows(0xC0A80107));
    EXPECT_FALSE(allow.Allows(0xC0A80108));
    EXPECT_FALSE(allow.Allows(0x0B000001)) << "a desired host outside --allow";
}

TEST(AllowList, ByDefaultTheDesiredHostsAndLocalSubnetsWithoutTheirEdges) {
    const AllowList allow({}, {0x0B000001});
    EXPECT_TRUE(allow.Allows(0x0B000001));
    EXPECT_TRUE(allow.Allows(0x7F000001)) << "loopback is this computer's";
    EXPECT_FALSE(allow.Allows(0x7F000000)) << "a subnet's network address";
    EXPECT_FALSE(allow.Allows(0x7FFFFFFF)) << "a subnet's broadcast address";
}

TEST(ParseListenAddress, ReadsAddressAndPort) {
    EXPECT_EQ(ParseListenAddress("127.0.0.1:9742").value->port, 9742);
    EXPECT_EQ(ParseListenAddress("10.1.2.3:80").value->address, 0x0A010203u);
    EXPECT_EQ(ParseListenAddress(":9742").value->address, 0u);
    // A port is required and must fit 16 bits, so 65536 is the first one too large. Names and IPv6
    // addresses are refused.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "localhost:9742", "[::1]:9742"}) {
        EXPECT_FALSE(ParseListenAddress(bad).value) << bad;
    }
}

TEST(EscapeLabelValue, EscapesWhatTheFormatSays) {
    // Backslash, quote and line feed are escaped; the carriage return passes unchanged, as the
    // exposition format gives it no escape.
    EXPECT_EQ(EscapeLabelValue("a\\b\"c\nd\re"), "a\\\\b\\\"c\\nd\re");
}

// An outcome as after a good reply. The kind has to be set, since a default one counts as no
// reply, which the failure cases below rely on.
fleet::ReadOutcome Answered(DeviceSettings settings) {
    fleet::ReadOutcome outcome;
    outcome.kind = fleet::ReadOutcome::Kind::Settings;
    outcome.settings = std::move(settings);
    return outcome;
}

TEST(ProbeText, AnAnsweringDeviceHasItsSettingsAsLabelsInUtf8) {
    DeviceSettings settings;
    settings.TelemetryPort = "6024";
    settings.IPAddress = "10.0.0.5";
    // The label goes through two steps, conversion to UTF-8 and then escaping, and the expected
    // text further down shows both.
    settings.MAC = "\xCC\xE0\xEA \"1\"\n\\";  // "Мак" in Windows-1251, a quote, a line feed, a backslash
    const std::string text = ProbeText(Probe{Answered(settings), std::chrono::milliseconds(25), 3}, nullptr);
    // The line feed at the front of the searched text ties the match to the start of a line, so
    // that a comment line naming the metric cannot satisfy it.
    EXPECT_NE(text.find("\ntirv_probe_success 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntirv_probe_duration_seconds 0.025\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntirv_probe_port_busy 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntirv_probe_status{status=\"ok\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntirv_device_info{telemetry_port=\"6024\",h323_port=\"0\",gateway=\"0.0.0.0\","
                        "ip_address=\"10.0.0.5\",controller_ip=\"0.0.0.0\",netmask=\"0.0.0.0\","
                        "mac=\"\xD0\x9C\xD0\xB0\xD0\xBA \\\"1\\\"\\n\\\\\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("drift"), std::string::npos) << "no desired settings, no drift";
}

// No read at all stands for a busy reply port: it sets tirv_probe_port_busy and gives no status
// line. A read that failed has a status and leaves the port at 0.
TEST(ProbeText, FailuresSayWhyAndCarryNoDeviceLines) {
    struct Case {
        std::optional<fleet::ReadOutcome> read;
        std::string busy;
        std::string status;
    };
    fleet::ReadOutcome silent;
    fleet::ReadOutcome bad;
    bad.kind = fleet::ReadOutcome::Kind::BadReply;
    bad.text = "<1#2>";
    const std::vector<Case> cases = {
        {silent, "0", "no-reply"},
        {bad, "0", "bad-reply"},
        {std::nullopt, "1", ""},
    };
    for (const auto& c : cases) {
        const std::string text = ProbeText(Probe{c.read, std::chrono::seconds(1), 3}, nullptr);
        EXPECT_NE(text.find("\ntirv_probe_success 0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\ntirv_probe_port_busy " + c.busy + "\n"), std::string::npos) << text;
        // Both sides are true or both false: the status line is missing exactly when the case
        // names no status.
        EXPECT_EQ(text.find("tirv_probe_status{") == std::string::npos, c.status.empty()) << text;
        if (!c.status.empty()) {
            EXPECT_NE(text.find("{status=\"" + c.status + "\"} 1"), std::string::npos) << text;
        }
        // The shared prefix covers the info line and the drift lines alike.
        EXPECT_EQ(text.find("tirv_device_"), std::string::npos) << text;
    }
}

// Telemetry port 6024 matches, while H.323 port 6025 against 7000 and the two differing MACs each
// count 1, so the sum is 2. The three drift lines are sought as one block, which fixes their order
// and leaves no room for other lines between them.
TEST(ProbeText, DriftOfEachDesiredSettingAndTheirSum) {
    DeviceSettings settings;
    settings.TelemetryPort = "6024";
    settings.H323Port = "6025";
    settings.MAC = "00-AC-6E-24-18-02";
    fleet::SettingsChange desired;
    desired[Field::TelemetryPort] = "6024";
    desired[Field::H323Port] = "7000";
    desired[Field::MAC] = "00-AC-6E-24-18-09";
    const std::string text = ProbeText(Probe{Answered(settings), {}, 3}, &desired);
    EXPECT_NE(text.find("\ntirv_device_drift{setting=\"telemetry_port\"} 0\n"
                        "tirv_device_drift{setting=\"h323_port\"} 1\n"
                        "tirv_device_drift{setting=\"mac\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ntirv_device_drift_settings 2\n"), std::string::npos) << text;
}

TEST(DiscoveryJson, OneGroupForEachDeviceWithItsSettings) {
    DeviceSettings settings;
    settings.MAC = "\xC0";  // "А" in Windows-1251
    const auto json = nlohmann::json::parse(DiscoveryJson({{0x0A000005, settings}, {0x0A000007, DeviceSettings{}}}));
    // Fatal, because the elements are indexed below.
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["targets"], nlohmann::json::array({"10.0.0.5"}));
    EXPECT_EQ(json[0]["labels"]["__meta_tirv_mac"], "\xD0\x90");
    // One label for each of the seven settings, whether or not the device's value differs from the
    // default.
    EXPECT_EQ(json[0]["labels"].size(), 7u);
    EXPECT_EQ(json[1]["targets"][0], "10.0.0.7");
    // With no devices the answer is still a JSON list, as Prometheus requires of HTTP discovery,
    // and not null.
    EXPECT_EQ(nlohmann::json::parse(DiscoveryJson({})), nlohmann::json::array());
}

// Fails for each name it is asked, so the files in these tests can give hosts only as addresses.
Checked<std::uint32_t> Numeric(const std::string& name) { return {{}, "no look-ups here: " + name}; }

TEST(ReadDesired, GivesEachDeviceItsSettings) {
    const auto desired = ReadDesired({{"a.csv", "host,telemetry_port\n10.0.0.5,06024\n10.0.0.6,\n"},
                                      {"b.csv", "host,mac\n10.0.0.7,00-AC-6E-24-18-02\n"}},
                                     Numeric);
    ASSERT_TRUE(desired.value) << desired.error;
    ASSERT_EQ(desired.value->size(), 3u);
    EXPECT_EQ(desired.value->at(0x0A000005)[Field::TelemetryPort], "6024");
    EXPECT_FALSE(desired.value->at(0x0A000006)[Field::TelemetryPort]);
    EXPECT_EQ(desired.value->at(0x0A000007)[Field::MAC], "00-AC-6E-24-18-02");
}

TEST(ReadDesired, RefusesWhatApplyRefusesNamingTheFileAndRow) {
    struct Case {
        std::vector<DesiredFile> files;
        std::string error;
    };
    // Rows are counted from the first one after the header, afresh in each file. A duplicate
    // within a file is reported by row alone; one across files also names the earlier file and
    // host, so b.csv row 2 points back to a.csv row 1.
    const std::vector<Case> cases = {
        {{{"a.csv", "mac\n"}}, "a.csv: no column 'host'"},
        {{{"a.csv", "host,telemetry_port\n10.0.0.5,70000\n"}}, "a.csv row 1 (10.0.0.5): telemetry_port: "},
        {{{"a.csv", "host\n10.0.0.1-5\n"}}, "a.csv row 1 (10.0.0.1-5): host '10.0.0.1-5' is a range"},
        {{{"a.csv", "host\n10.0.0.5\n10.0.0.5\n"}}, "a.csv row 2 (10.0.0.5): the same device as row 1"},
        {{{"a.csv", "host\n10.0.0.5\n"}, {"b.csv", "host\n10.0.0.9\n10.0.0.5\n"}},
         "b.csv row 2 (10.0.0.5): the same device as a.csv row 1 (10.0.0.5)"},
    };
    for (const auto& c : cases) {
        const auto desired = ReadDesired(c.files, Numeric);
        EXPECT_FALSE(desired.value);
        // Only the beginning is compared, because the port error goes on with the reason the value
        // was refused.
        EXPECT_TRUE(desired.error.starts_with(c.error)) << desired.error;
    }
}

}  // namespace
}  // namespace tirv::exporter
