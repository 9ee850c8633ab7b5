// The checks of given values, of new settings as a whole, the merge with the
// values read, and the write command built from them.

#include <gtest/gtest.h>

#include <cstdio>

#include "fleet/Fields.h"

namespace tirv::fleet {
namespace {

// The baseline for the whole file, in decoded form: ports as decimal text, addresses dotted, the
// MAC as free text. Tests copy it and change single fields, so it must itself pass every check; a
// bad value here would make the NewSettings cases fail for a reason that is not theirs.
const DeviceSettings kRead{"6024",          "6025",          "192.168.119.1", "192.168.119.141",
                           "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-02"};

// One row of the table below. Just one of value and error is filled, and the empty one tells the
// test which branch to take. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct ValueCase {
    const char* name;
    Field field;
    std::string text;
    std::string value;  // empty: refused with error
    std::string error;
};

class FieldValue : public testing::TestWithParam<ValueCase> {};

TEST_P(FieldValue, IsCheckedAndGivenInTheDecodedForm) {
    const auto& c = GetParam();
    const auto checked = CheckFieldValue(c.field, c.text);
    // An empty value can stand for a refusal because no case expects an empty text to be accepted:
    // the port and MAC rows both refuse "".
    if (c.value.empty()) {
        EXPECT_FALSE(checked.value);
        EXPECT_EQ(checked.error, c.error);
    } else {
        // ASSERT rather than EXPECT, since the next line dereferences the optional. On failure the
        // reason for the refusal is printed.
        ASSERT_TRUE(checked.value) << checked.error;
        EXPECT_EQ(*checked.value, c.value);
    }
}

// The rows sit on both sides of each limit: 65535 passes and 65536 does not, 64 MAC characters
// pass and 65 do not. Accepted text may be rewritten, as "06024" becomes "6024". A MAC is nearly
// free text, but '#', '<' and '>' are refused because they delimit the write command, and control
// characters such as a tab are refused too. A byte above ASCII, 0xC0, is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldValue,
    testing::Values(
        ValueCase{"PortZero", Field::TelemetryPort, "0", "0", ""},
        ValueCase{"PortTop", Field::H323Port, "65535", "65535", ""},
        ValueCase{"PortLeadingZeros", Field::TelemetryPort, "06024", "6024", ""},
        ValueCase{"PortTooLarge", Field::TelemetryPort, "65536", "", "'65536' is not a port 0 to 65535"},
        ValueCase{"PortNegative", Field::TelemetryPort, "-1", "", "'-1' is not a port 0 to 65535"},
        ValueCase{"PortHex", Field::TelemetryPort, "$1788", "", "'$1788' is not a port 0 to 65535"},
        ValueCase{"PortSpace", Field::H323Port, " 6025", "", "' 6025' is not a port 0 to 65535"},
        ValueCase{"PortEmpty", Field::H323Port, "", "", "'' is not a port 0 to 65535"},
        ValueCase{"Address", Field::Gateway, "10.0.0.1", "10.0.0.1", ""},
        ValueCase{"AddressTop", Field::NetMask, "255.255.255.255", "255.255.255.255", ""},
        ValueCase{"AddressOctetTooLarge", Field::IPAddress, "10.0.0.256", "",
                  "'10.0.0.256' is not an IPv4 address of four octets 0 to 255"},
        ValueCase{"AddressHexOctet", Field::ControllerIP, "10.0.0.0x1", "",
                  "'10.0.0.0x1' is not an IPv4 address of four octets 0 to 255"},
        ValueCase{"AddressTrailingDot", Field::IPAddress, "10.0.0.1.", "",
                  "'10.0.0.1.' is not an IPv4 address of four octets 0 to 255"},
        ValueCase{"MacAnyPrintable", Field::MAC, "00:11 22-33_44.55", "00:11 22-33_44.55", ""},
        ValueCase{"Mac64", Field::MAC, std::string(64, 'A'), std::string(64, 'A'), ""},
        ValueCase{"Mac65", Field::MAC, std::string(65, 'A'), "", "'" + std::string(65, 'A') + "' is not 1 to 64 characters"},
        ValueCase{"MacEmpty", Field::MAC, "", "", "'' is not 1 to 64 characters"},
        ValueCase{"MacHash", Field::MAC, "00#11", "", "'00#11' holds '#', which would break the write command"},
        ValueCase{"MacOpen", Field::MAC, "<0011", "", "'<0011' holds '<', which would break the write command"},
        ValueCase{"MacClose", Field::MAC, "0011>", "", "'0011>' holds '>', which would break the write command"},
        ValueCase{"MacTab", Field::MAC, "00\t11", "", "'00\t11' holds a control character"},
        ValueCase{"MacCodePageLetter", Field::MAC, "00\xC0", "00\xC0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Three of the seven fields are given, from the start, middle and end of the struct, so a merge
// that mixed up neighbouring fields would show in the comparison of the whole.
TEST(Merge, GivenFieldsReplaceTheValuesReadAndTheRestKeepThem) {
    SettingsChange change;
    change[Field::H323Port] = "7000";
    change[Field::IPAddress] = "192.168.119.50";
    change[Field::MAC] = "00-11";
    DeviceSettings expected = kRead;
    expected.H323Port = "7000";
    expected.IPAddress = "192.168.119.50";
    expected.MAC = "00-11";
    EXPECT_EQ(Merge(kRead, change), expected);
    // An empty change must be the identity; a field not given is no request to clear it.
    EXPECT_EQ(Merge(kRead, SettingsChange{}), kRead);
}

TEST(WriteCommand, IsBuiltAsTheWindowBuildsItWithPaddedForms) {
    EXPECT_EQ(BuildWriteCommand(kRead), "<1788#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>");
    // A default-constructed DeviceSettings is complete enough to build from: zero ports give a
    // single 0, zero octets give 00, and its MAC is zeros parted by colons.
    DeviceSettings zeros;
    EXPECT_EQ(BuildWriteCommand(zeros), "<0#0#00.00.00.00#00.00.00.00#00.00.00.00#00.00.00.00#00:00:00:00:00:00>");
    // Values a device may report beyond the usual ranges go back as the window sends them.
    DeviceSettings odd = kRead;
    // A negative port is written as its 32-bit two's complement, so -1 gives FFFFFFFF. Two digits
    // are a least width for an octet and not a cut: 511 gives 1FF. The builder itself refuses
    // nothing; CheckNewSettings is where such values are stopped.
    odd.TelemetryPort = "-1";
    odd.Gateway = "511.0.0.1";
    EXPECT_EQ(BuildWriteCommand(odd), "<FFFFFFFF#1789#1FF.00.00.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>");
}

// The fields are changed here in the reverse of device order, MAC first, so the result shows that
// the order comes from the fields and not from the assignments.
TEST(DifferingFields, NamesEachFieldThatDiffersInDeviceOrder) {
    DeviceSettings other = kRead;
    other.MAC = "x";
    other.TelemetryPort = "1";
    EXPECT_EQ(DifferingFields(kRead, other), (std::vector<Field>{Field::TelemetryPort, Field::MAC}));
    EXPECT_TRUE(DifferingFields(kRead, kRead).empty());
}

// One set of the three addresses that are judged against each other. Problems in forceable are a
// list in a fixed order, while fatal holds a single text, empty when there is none.
struct SettingsCase {
    const char* name;
    const char* ip;
    const char* mask;
    const char* gateway;
    std::vector<std::string> forceable;
    std::string fatal;
};

class NewSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(NewSettings, AreCheckedAsAWhole) {
    const auto& c = GetParam();
    // The ports, controller address and MAC stay at the good values of kRead, so any problem
    // reported comes from the three addresses of the case.
    DeviceSettings s = kRead;
    s.IPAddress = c.ip;
    s.NetMask = c.mask;
    s.Gateway = c.gateway;
    const auto problems = CheckNewSettings(s);
    EXPECT_EQ(problems.forceable, c.forceable);
    // The optional is flattened to a string so that "no fatal problem" compares equal to the empty
    // text in the table.
    EXPECT_EQ(problems.fatal.value_or(""), c.fatal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewSettings,
    testing::Values(
        SettingsCase{"Good", "10.0.0.5", "255.255.255.0", "10.0.0.1", {}, ""},
        SettingsCase{"NoGateway", "10.0.0.5", "255.255.255.0", "0.0.0.0", {}, ""},
        SettingsCase{"Slash31HasNoNetworkAddress", "10.0.0.4", "255.255.255.254", "10.0.0.5", {}, ""},
        SettingsCase{"Slash32", "10.0.0.4", "255.255.255.255", "0.0.0.0", {}, ""},
        SettingsCase{"HoleInMask", "10.0.0.5", "255.0.255.0", "10.0.0.1",
                     {"netmask 255.0.255.0 is not a contiguous mask of 1 to 32 bits"}, ""},
        SettingsCase{"EmptyMask", "10.0.0.5", "0.0.0.0", "0.0.0.0",
                     {"netmask 0.0.0.0 is not a contiguous mask of 1 to 32 bits"}, ""},
        SettingsCase{"NetworkAddress", "10.0.0.0", "255.255.255.0", "10.0.0.1",
                     {"ip_address 10.0.0.0 is the network address of 10.0.0.0/24"}, ""},
        SettingsCase{"BroadcastAddress", "10.0.1.255", "255.255.254.0", "10.0.0.1",
                     {"ip_address 10.0.1.255 is the broadcast address of 10.0.0.0/23"}, ""},
        SettingsCase{"GatewayOutside", "10.0.0.5", "255.255.255.0", "10.0.1.1",
                     {"gateway 10.0.1.1 is outside the subnet 10.0.0.0 of ip_address 10.0.0.5 and netmask "
                      "255.255.255.0"},
                     ""},
        SettingsCase{"HoleInMaskAndGatewayOutside", "10.0.0.0", "255.255.0.255", "10.1.0.1",
                     {"netmask 255.255.0.255 is not a contiguous mask of 1 to 32 bits",
                      "gateway 10.1.0.1 is outside the subnet 10.0.0.0 of ip_address 10.0.0.0 and netmask "
                      "255.255.0.255"},
                     ""},
        // Its own gateway, forced or not, and with any mask.
        SettingsCase{"IpIsTheGateway", "10.0.0.254", "255.255.255.0", "10.0.0.254", {},
                     "ip_address 10.0.0.254 is the gateway's address too: a device cannot be its own gateway"},
        SettingsCase{"IpIsTheGatewayOfABrokenMask", "10.0.0.1", "255.0.255.0", "10.0.0.1", {},
                     "ip_address 10.0.0.1 is the gateway's address too: a device cannot be its own gateway"},
        // Values read from a device may be no addresses at all: none is sent back.
        SettingsCase{"MaskReadOutOfRange", "10.0.0.5", "511.0.0.0", "10.0.0.1", {},
                     "netmask '511.0.0.0' is not an IPv4 address of four octets 0 to 255: the device's own value "
                     "cannot be written back; give --netmask (apply: a netmask column) to replace it"},
        SettingsCase{"IpReadOutOfRange", "10.0.0.300", "255.255.255.0", "10.0.0.1", {},
                     "ip_address '10.0.0.300' is not an IPv4 address of four octets 0 to 255: the device's own value "
                     "cannot be written back; give --ip-address (apply: a ip_address column) to replace it"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a write of the IP address or the gateway can make a device its own
// gateway; one found so takes a write of its other settings, or its mending.
TEST(NewSettings, OwnGatewayIsRefusedOnlyWhenTheAddressesAreWritten) {
    DeviceSettings found = kRead;
    found.IPAddress = found.Gateway;
    DeviceSettings port = found;
    port.TelemetryPort = "6100";
    EXPECT_FALSE(CheckNewSettings(port, found).fatal);
    EXPECT_TRUE(CheckNewSettings(port).fatal);  // no settings before: every value is new
    DeviceSettings moved = kRead;
    moved.IPAddress = kRead.Gateway;
    EXPECT_TRUE(CheckNewSettings(moved, kRead).fatal);
    DeviceSettings gateway = kRead;
    gateway.Gateway = kRead.IPAddress;
    EXPECT_TRUE(CheckNewSettings(gateway, kRead).fatal);
    DeviceSettings mended = found;
    mended.IPAddress = kRead.IPAddress;
    EXPECT_FALSE(CheckNewSettings(mended, found).fatal);
}

// Every device value a write would send back passes its field's rule; the
// first that does not is named with the option that replaces it.
TEST(NewSettings, RefuseADevicesOwnValueThatCannotBeWrittenBack) {
    // Each case spoils one field of otherwise good settings. Values with escape or line-end bytes
    // are quoted raw in the reason, so the expected texts hold those bytes too.
    const struct {
        Field field;
        std::string value;
        const char* refusedAs;  // the start of the reason
    } cases[] = {
        {Field::TelemetryPort, "70000", "telemetry_port '70000' is not a port"},
        {Field::H323Port, "", "h323_port '' is not a port"},
        {Field::ControllerIP, "1.2.3", "controller_ip '1.2.3' is not an IPv4 address"},
        {Field::Gateway, "0.0.0.256", "gateway '0.0.0.256' is not an IPv4 address"},
        {Field::MAC, "a#b", "mac 'a#b' holds '#'"},
        {Field::MAC, "00\x1B[2J", "mac '00\x1B[2J' holds"},
        {Field::MAC, "a\r\nb", "mac 'a\r\nb' holds"},
        {Field::MAC, "", "mac '' is not 1 to 64 characters"},
    };
    for (const auto& c : cases) {
        DeviceSettings s = kRead;
        // Value gives access to the member that belongs to a Field, which lets one loop spoil any
        // of them.
        Value(s, c.field) = c.value;
        const auto fatal = CheckNewSettings(s).fatal;
        ASSERT_TRUE(fatal) << c.value;
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        EXPECT_EQ(fatal->rfind(c.refusedAs, 0), 0u) << *fatal;
        // The advice has to name both ways to replace the value: the command line option and the
        // column for apply. They are looked up from the field, so a renamed option does not break
        // this test.
        EXPECT_NE(fatal->find("give " + std::string(OptionName(c.field)) + " (apply: a " +
                              std::string(ColumnName(c.field)) + " column)"),
                  std::string::npos)
            << *fatal;
    }
}

// What a terminal is shown of any bytes: printable ASCII as is, every other
// byte and the backslash as \xHH, so the escaped text reads back unambiguously.
TEST(SubnetEnds, AreTheNetworkAndBroadcastAddressesOfSubnetsOfThirtyBitsOrFewer) {
    const struct {
        const char* ip;
        const char* mask;
        const char* network;  // nullptr: none
        const char* broadcast;
    } cases[] = {
        {"10.0.0.7", "255.255.255.0", "10.0.0.0", "10.0.0.255"},
        {"10.0.0.255", "255.255.255.0", "10.0.0.0", "10.0.0.255"},
        {"10.0.0.6", "255.255.255.252", "10.0.0.4", "10.0.0.7"},
        {"10.1.2.3", "128.0.0.0", "0.0.0.0", "127.255.255.255"},
        {"10.0.0.6", "255.255.255.254", nullptr, nullptr},
        {"10.0.0.6", "255.255.255.255", nullptr, nullptr},
        {"10.0.0.6", "0.0.0.0", nullptr, nullptr},
        {"10.0.0.6", "255.0.255.0", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + "/" + c.mask);
        const auto ends = SubnetEndsOf(*CheckAddress(c.ip).value, *CheckAddress(c.mask).value);
        ASSERT_EQ(ends.has_value(), c.network != nullptr);
        if (!ends) continue;
        EXPECT_EQ(FormatAddress(ends->network), c.network);
        EXPECT_EQ(FormatAddress(ends->broadcast), c.broadcast);
    }
}

// What a terminal is shown of any bytes: printable ASCII as is, every other
// byte and the backslash as \xHH, so the escaped text reads back unambiguously.
TEST(Printable, EscapesEveryByteOutsidePrintableAsciiAndTheBackslash) {
    // The counter is an int because a char could not hold 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
        // 0x7F is the DEL control character, so the kept range ends at 0x7E. The backslash is
        // printable but starts an escape, so it must be escaped itself.
        const bool kept = b >= 0x20 && b < 0x7F && b != '\\';
        EXPECT_EQ(Printable(byte), kept ? byte : std::string(escaped)) << b;
    }
    // The length of 14 is given because the text holds a NUL byte, at which a plain C string would
    // end. The typed characters \x41 come out as \x5Cx41, which cannot be mistaken for an escaped
    // byte 0x41.
    EXPECT_EQ(Printable(std::string("a\0b\x1B[2J\r\n\\x41\xFF", 14)), "a\\x00b\\x1B[2J\\x0D\\x0A\\x5Cx41\\xFF");
}

}  // namespace
}  // namespace tirv::fleet
