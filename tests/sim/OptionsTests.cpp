/*
 * Pins how ParseOptions turns command-line arguments into either an Options value or one error
 * text. Two tables drive most of it: in the first, a case's function edits a default-made Options,
 * which must equal the parsed one as a whole; in the second, the parser must give no value and
 * exactly the expected message. Two separate tests cover the defaults and the empty value. Several
 * limits appear in both tables, the last accepted number in one and a refused one in the other, so
 * moving a limit means editing both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Options.h"
#include "support/HelpText.h"
#include "support/SimPrinters.h"

namespace tirv::sim {
namespace {

// Spells the defaults out, because the tables below compare against a default-made Options and
// would not notice if a default changed in both places at once.
TEST(Options, DefaultsListenOnLoopbackAndAnswerWithTheSample) {
    const auto parsed = ParseOptions({});
    // Ends the test on a refusal, since the lines below dereference the optional.
    ASSERT_TRUE(parsed.value) << parsed.error;
    EXPECT_EQ(parsed.value->address, "127.0.0.1");
    EXPECT_EQ(parsed.value->port, 4000);
    EXPECT_EQ(parsed.value->replyPort, 4000);
    EXPECT_EQ(BuildSettingsReply(parsed.value->settings), kSampleReply);
    EXPECT_EQ(parsed.value->count, std::nullopt) << "one device that does not move, unless --count is given";
    EXPECT_EQ(parsed.value->lossPercent, 0);
    EXPECT_EQ(parsed.value->seed, 1u);
    EXPECT_EQ(parsed.value->replyDelayMs, 0);
    EXPECT_FALSE(parsed.value->rules.ignoreWrites);
    EXPECT_EQ(parsed.value->rules.maxMac, 64);
    EXPECT_FALSE(parsed.value->silentAfterMove);
    EXPECT_FALSE(parsed.value->help);
    EXPECT_FALSE(parsed.value->version);
}

// One accepted command line. The expectation is a function and not a ready Options, so a case
// states only what differs from the defaults.
struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Options&)> expect;  // applied to the defaults
};

class GoodOptions : public testing::TestWithParam<GoodCase> {};

// Comparing the whole Options means that an option which also disturbs an unrelated field fails
// its case, though the case never mentions that field.
TEST_P(GoodOptions, AreTaken) {
    const auto parsed = ParseOptions(GetParam().args);
    ASSERT_TRUE(parsed.value) << parsed.error;
    Options expected;
    GetParam().expect(expected);
    EXPECT_EQ(*parsed.value, expected);
}

// The names become part of the test names, so they must be unique and keep to letters, digits and
// underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodOptions,
    testing::Values(
        GoodCase{"AddressAndPorts", {"--address", "10.200.1.2", "--port", "0", "--reply-port", "65535"},
                 [](Options& o) {
                     o.address = "10.200.1.2";
                     // Port 0 is valid for --port, while --reply-port starts at 1, as
                     // ReplyPortZero in the refusal table shows.
                     o.port = 0;
                     o.replyPort = 65535;
                 }},
        GoodCase{"EqualsForm", {"--port=4001", "--mac=AA BB"},
                 [](Options& o) {
                     o.port = 4001;
                     // A space inside the value stays, giving the five-byte MAC 'AA BB'. One
                     // device may report that; a fleet would refuse it as not six bytes.
                     o.settings.mac = "AA BB";
                 }},
        GoodCase{"SettingsText", {"--settings", "<0#0#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#00:00:00:00:00:00>"},
                 [](Options& o) { o.settings = DeviceValues{0, 0, {}, "00:00:00:00:00:00"}; }},
        GoodCase{"SingleSettingsInDecimal",
                 {"--telemetry-port", "6104", "--h323-port", "0", "--gateway", "10.0.0.1", "--ip-address",
                  "10.0.0.2", "--controller-ip", "10.0.0.3", "--netmask", "255.0.0.0", "--mac", ""},
                 [](Options& o) {
                     // Single options take ports in decimal, so '6104' gives 6104, whereas the
                     // settings text writes them in hexadecimal, where 1788 means 6024. The four
                     // addresses stand in the order gateway, IP address, controller, netmask, the
                     // same as in the settings text.
                     o.settings = DeviceValues{6104, 0, {{{10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}, {255, 0, 0, 0}}}, ""};
                 }},
        GoodCase{"LaterOverridesEarlier", {"--telemetry-port", "1", "--settings", std::string(kSampleReply), "--h323-port", "2"},
                 [](Options& o) { o.settings.h323Port = 2; }},
        GoodCase{"HelpWinsOverWhatFollows", {"--port", "1", "--help", "--bogus"},
                 [](Options& o) {
                     // What comes before --help still counts, so the port is 1. Reading ends at
                     // --help, or '--bogus' would be refused as an unknown option.
                     o.port = 1;
                     o.help = true;
                 }},
        GoodCase{"ShortHelp", {"-h"}, [](Options& o) { o.help = true; }},
        GoodCase{"Version", {"--version", "--bogus"}, [](Options& o) { o.version = true; }},
        GoodCase{"FleetLossDelay",
                 {"--address", "10.0.0.1", "--count", "254", "--loss=20", "--seed", "0", "--reply-delay", "60000"},
                 [](Options& o) {
                     o.address = "10.0.0.1";
                     o.count = 254;
                     o.lossPercent = 20;
                     o.seed = 0;
                     // 60000 ms is the longest delay accepted and seed 0 the lowest seed; 60001 is
                     // in the refusal table.
                     o.replyDelayMs = 60000;
                 }},
        GoodCase{"CountOneIsAFleet", {"--count", "1"}, [](Options& o) { o.count = 1; }},
        GoodCase{"LargestFleetReachesTheLastAddress",
                 {"--address", "255.255.0.0", "--count", "65536", "--loss", "100", "--seed", "2147483647"},
                 [](Options& o) {
                     o.address = "255.255.0.0";
                     o.count = 65536;
                     o.lossPercent = 100;
                     o.seed = 2147483647;
                 }},
        GoodCase{"FleetWithColonMacInSettings",
                 {"--count", "2", "--settings", "<0#0#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#00:00:00:00:00:00>"},
                 [](Options& o) {
                     o.count = 2;
                     // Each fleet device needs its own MAC made from this one, so it must be six
                     // two-digit bytes; ':' joins them as well as '-'. The settings text may carry
                     // an IP address under --count, although --ip-address itself is refused there.
                     o.settings = DeviceValues{0, 0, {}, "00:00:00:00:00:00"};
                 }},
        GoodCase{"IgnoreWrites", {"--ignore-writes", "--port", "1"},
                 [](Options& o) {
                     // The switch must not swallow '--port' as its value, which would leave '1'
                     // behind as an unknown option.
                     o.rules.ignoreWrites = true;
                     o.port = 1;
                 }},
        GoodCase{"MaxMacZeroWithAnEmptyMac", {"--max-mac", "0", "--mac", ""},
                 [](Options& o) {
                     o.rules.maxMac = 0;
                     // The starting MAC is held to the limit too, and the default one has 17
                     // bytes, so a limit of 0 needs the empty MAC beside it.
                     o.settings.mac = "";
                 }},
        GoodCase{"LargestMaxMac", {"--max-mac=65535"}, [](Options& o) { o.rules.maxMac = 65535; }},
        GoodCase{"FleetMacFitsSeventeen", {"--count", "2", "--max-mac", "17"},
                 [](Options& o) {
                     o.count = 2;
                     // Six two-digit bytes and five separators make 12 + 5 = 17, so the default
                     // MAC just fits; the refusal table has the same fleet with 16.
                     o.rules.maxMac = 17;
                 }},
        GoodCase{"SilentAfterMoveInAFleet", {"--silent-after-move", "--count", "3"},
                 [](Options& o) {
                     // The switch stands before the --count it depends on, so the check on the
                     // combination has to wait until the arguments are read.
                     o.silentAfterMove = true;
                     o.count = 3;
                 }},
        GoodCase{"SingleDeviceKeepsAnyMac", {"--mac", "not a mac"}, [](Options& o) { o.settings.mac = "not a mac"; }},
        GoodCase{"Queue", {"--queue", "5", "--factory", "10.9.0.141", "--swap-delay", "0", "--queue-twins", "5"},
                 [](Options& o) {
                     o.queue = 5;
                     o.factory = "10.9.0.141";
                     o.swapDelayMs = 0;
                     // Twins may equal the queue's length: 5 of 5 passes, while 3 of 2 is refused
                     // below.
                     o.queueTwins = 5;
                 }},
        GoodCase{"QueueStuckSilent", {"--queue", "3", "--factory", "10.9.0.141", "--queue-stuck", "2", "--silent-after-move"},
                 [](Options& o) {
                     o.queue = 3;
                     o.factory = "10.9.0.141";
                     o.queueStuck = 2;
                     o.silentAfterMove = true;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every option the usage lists with a value ("  --port N  ..."), written
// "--name=" or followed by "", takes the empty text and never the argument
// after it; the empty text is refused, but as the MAC, which a device may
// report empty.
TEST(Options, AnEmptyValueIsTheOptionsOwnAndRefusedWhereOneIsNeeded) {
    // Names taken from the usage text bring a newly listed option under this test without an edit
    // here.
    const std::vector<std::string> names = test::ValueOptions(UsageText(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Guards the loop below, which would pass without checking anything if no names were found.
    for (const char* listed : {"--address", "--count", "--settings", "--mac", "--netmask"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), listed), names.end()) << listed;
    }
    for (const std::string& name : names) {
        // The trailing '--port 5' exposes a parser that reaches for the next argument: '--mac'
        // would become '--port', and '5' would be left as an unknown option.
        for (const auto& args : {std::vector<std::string>{name + "=", "--port", "5"},
                                 std::vector<std::string>{name, "", "--port", "5"}}) {
            const auto parsed = ParseOptions(args);
            if (name == "--mac") {
                ASSERT_TRUE(parsed.value) << parsed.error;
                EXPECT_EQ(parsed.value->settings.mac, "");
                // Shows that the arguments after the empty value are still read as options.
                EXPECT_EQ(parsed.value->port, 5);
            } else {
                EXPECT_FALSE(parsed.value) << name;
                // For --port itself, the valid 5 that follows does not make up for the empty value
                // before it.
                EXPECT_EQ(parsed.error, name + ": the value is empty");
            }
        }
    }
}

// One refused command line. The error is the full message, compared exactly, so rewording a parser
// message means editing its cases here.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;
};

class BadOptions : public testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedNamingTheOption) {
    const auto parsed = ParseOptions(GetParam().args);
    EXPECT_FALSE(parsed.value);
    EXPECT_EQ(parsed.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    testing::Values(
        BadCase{"Unknown", {"--bogus"}, "unknown option '--bogus'"},
        BadCase{"Positional", {"4000"}, "unknown option '4000'"},
        BadCase{"MissingValue", {"--port"}, "option '--port' needs a value"},
        BadCase{"SwitchWithValue", {"--ignore-writes=yes"}, "option '--ignore-writes' takes no value"},
        BadCase{"HostName", {"--address", "localhost"}, "--address: 'localhost' is not an IPv4 address"},
        BadCase{"PartialAddress", {"--address=127.1"}, "--address: '127.1' is not an IPv4 address"},
        BadCase{"PortTooBig", {"--port", "65536"}, "--port: '65536' is not a port 0 to 65535"},
        BadCase{"PortNotNumber", {"--port", "40a"}, "--port: '40a' is not a port 0 to 65535"},
        BadCase{"ReplyPortZero", {"--reply-port", "0"}, "--reply-port: '0' is not a port 1 to 65535"},
        BadCase{"NegativeTelemetry", {"--telemetry-port", "-1"}, "--telemetry-port: '-1' is not a port 0 to 65535"},
        BadCase{"OctetTooBig", {"--gateway", "192.168.1.256"},
                "--gateway: '192.168.1.256' is not a dotted decimal address"},
        BadCase{"ThreeOctets", {"--netmask", "255.255.255"}, "--netmask: '255.255.255' is not a dotted decimal address"},
        BadCase{"EmptyOctet", {"--ip-address", "1..2.3"}, "--ip-address: '1..2.3' is not a dotted decimal address"},
        BadCase{"MacWithEndMark", {"--mac", "AA>BB"}, "--mac: 'AA>BB' holds '>'"},
        BadCase{"SettingsPadless", {"--settings", "<1788#1789>"}, "--settings: '<1788#1789>': fewer than seven fields"},
        BadCase{"CountZero", {"--count", "0"}, "--count: '0' is not a count 1 to 65536"},
        BadCase{"QueueWithoutFactory", {"--queue", "2"}, "--queue: give --factory ADDR, where the new devices appear"},
        BadCase{"QueueWithCount", {"--queue", "2", "--factory", "10.9.0.1", "--count", "2"},
                "--queue: not with --count; the queue's devices appear at --factory"},
        BadCase{"QueueWithIpAddress", {"--queue", "2", "--factory", "10.9.0.1", "--ip-address", "10.9.0.2"},
                "--ip-address: '10.9.0.2' not with --queue, where it is --factory"},
        BadCase{"TwinsPastTheQueue", {"--queue", "2", "--factory", "10.9.0.1", "--queue-twins", "3"},
                "--queue-twins: 3 is past the queue's 2 devices"},
        BadCase{"QueueMacNotDerivable", {"--queue", "2", "--factory", "10.9.0.1", "--mac", "x"},
                "--queue: the MAC 'x' is not six two-digit hexadecimal bytes joined by '-' or ':', which each "
                "device's own MAC needs"},
        BadCase{"FactoryWithoutQueue", {"--factory", "10.9.0.1"}, "--factory: only with --queue"},
        BadCase{"TwinsWithoutQueue", {"--queue-twins", "1"}, "--queue-twins: only with --queue"},
        BadCase{"StuckPastTheQueue", {"--queue", "2", "--factory", "10.9.0.1", "--queue-stuck", "3"},
                "--queue-stuck: 3 is past the queue's 2 devices"},
        BadCase{"StuckWithoutQueue", {"--queue-stuck", "1"}, "--queue-stuck: only with --queue"},
        BadCase{"SwapDelayTooLong", {"--swap-delay", "60001"},
                "--swap-delay: '60001' is not a delay in milliseconds 0 to 60000"},
        BadCase{"CountTooLarge", {"--count", "65537"}, "--count: '65537' is not a count 1 to 65536"},
        BadCase{"CountNegative", {"--count=-3"}, "--count: '-3' is not a count 1 to 65536"},
        BadCase{"CountEmpty", {"--count="}, "--count: the value is empty"},
        BadCase{"RangePastTheLastAddress", {"--address", "255.255.255.250", "--count", "7"},
                "--count: 7 addresses from 255.255.255.250 run past 255.255.255.255"},
        BadCase{"RangePastTheLastAddressGivenFirst", {"--count", "65536", "--address", "255.255.0.1"},
                "--count: 65536 addresses from 255.255.0.1 run past 255.255.255.255"},
        BadCase{"IpAddressWithCount", {"--count", "2", "--ip-address", "10.0.0.9"},
                "--ip-address: '10.0.0.9' not with --count, where each device's IP address setting is its own address"},
        BadCase{"FleetMacNotSixBytes", {"--count", "2", "--mac", "00-AC-6E-24-18"},
                "--count: the MAC '00-AC-6E-24-18' is not six two-digit hexadecimal bytes joined by '-' or ':', "
                "which each device's own MAC needs"},
        BadCase{"MaxMacNegative", {"--max-mac", "-1"}, "--max-mac: '-1' is not a length 0 to 65535"},
        BadCase{"MaxMacTooLarge", {"--max-mac", "65536"}, "--max-mac: '65536' is not a length 0 to 65535"},
        BadCase{"StartingMacLongerThanMaxMac", {"--mac", "ABCDE", "--max-mac", "4"},
                "--max-mac: the starting MAC 'ABCDE' is refused: MAC of 5 bytes, more than 4"},
        BadCase{"DefaultMaxMacRefusesALongStartingMac", {"--mac", std::string(65, 'A')},
                "--max-mac: the starting MAC '" + std::string(65, 'A') + "' is refused: MAC of 65 bytes, more than 64"},
        BadCase{"FleetMacLongerThanMaxMac", {"--count", "2", "--max-mac", "16"},
                "--max-mac: the starting MAC '00-AC-6E-24-18-02' is refused: MAC of 17 bytes, more than 16"},
        BadCase{"SilentAfterMoveWithoutAFleet", {"--silent-after-move"},
                "--silent-after-move: only with --count or --queue, where a write moves a device"},
        BadCase{"LossAboveAll", {"--loss", "101"}, "--loss: '101' is not a percentage 0 to 100"},
        BadCase{"LossFraction", {"--loss", "2.5"}, "--loss: '2.5' is not a percentage 0 to 100"},
        BadCase{"SeedNegative", {"--seed", "-1"}, "--seed: '-1' is not a seed 0 to 2147483647"},
        BadCase{"SeedTooLarge", {"--seed", "4294967295"}, "--seed: '4294967295' is not a seed 0 to 2147483647"},
        BadCase{"DelayTooLong", {"--reply-delay", "60001"},
                "--reply-delay: '60001' is not a delay in milliseconds 0 to 60000"},
        BadCase{"DelayWithUnit", {"--reply-delay", "5ms"}, "--reply-delay: '5ms' is not a delay in milliseconds 0 to 60000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tirv::sim
