// TARGET arguments: every form, its addresses, and the errors of bad ones.

#include <gtest/gtest.h>

#include "fleet/Targets.h"

namespace tirv::fleet {
namespace {

// Names the tests know; nothing goes to a resolver.
Checked<std::uint32_t> FakeLookup(const std::string& name) {
    // The first octet sits in the highest byte: 0x0A, 0x00, 0x01, 0x05 read as 10.0.1.5.
    if (name == "dev-01.site") return {0x0A000105u, {}};  // 10.0.1.5
    // The text has no "TARGET" prefix; ExpandTarget puts it in front, as the UnknownHost row below
    // expects.
    return {{}, "host " + Quote(name) + " not found"};
}

// A row pins the number of addresses and both ends of the list, not those between. The name
// becomes part of the test's name, so it must be unique in its table and hold no spaces or
// hyphens.
struct GoodCase {
    const char* name;
    const char* text;
    std::size_t count;
    const char* first;
    const char* last;
};

class GoodTarget : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodTarget, ExpandsToItsAddresses) {
    const auto& c = GetParam();
    const auto targets = ExpandTarget(c.text, FakeLookup);
    // Both assertions stop the test before a missing value is read or front() and back() are
    // called on an empty list; that works because each row expects at least one address.
    ASSERT_TRUE(targets.value) << targets.error;
    ASSERT_EQ(targets.value->size(), c.count);
    EXPECT_EQ(FormatAddress(targets.value->front().address), c.first);
    EXPECT_EQ(FormatAddress(targets.value->back().address), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodTarget,
    testing::Values(GoodCase{"Address", "10.0.0.5", 1, "10.0.0.5", "10.0.0.5"},
                    GoodCase{"Zeros", "0.0.0.0", 1, "0.0.0.0", "0.0.0.0"},
                    GoodCase{"LastOctetRange", "10.0.0.10-20", 11, "10.0.0.10", "10.0.0.20"},
                    GoodCase{"RangeOfOne", "10.0.0.7-7", 1, "10.0.0.7", "10.0.0.7"},
                    GoodCase{"WholeAddressRange", "10.0.0.250-10.0.1.5", 12, "10.0.0.250", "10.0.1.5"},
                    GoodCase{"Slash24", "10.0.0.0/24", 254, "10.0.0.1", "10.0.0.254"},
                    GoodCase{"HostBitsIgnored", "10.0.0.77/24", 254, "10.0.0.1", "10.0.0.254"},
                    GoodCase{"Slash30", "10.0.0.4/30", 2, "10.0.0.5", "10.0.0.6"},
                    GoodCase{"Slash31KeepsBoth", "10.0.0.4/31", 2, "10.0.0.4", "10.0.0.5"},
                    GoodCase{"Slash32", "10.0.0.4/32", 1, "10.0.0.4", "10.0.0.4"},
                    GoodCase{"Slash16IsTheLargest", "10.1.0.0/16", 65534, "10.1.0.1", "10.1.255.254"},
                    GoodCase{"TopOfTheSpace", "255.255.255.254-255", 2, "255.255.255.254", "255.255.255.255"},
                    GoodCase{"HostName", "dev-01.site", 1, "10.0.1.5", "10.0.1.5"}),
    [](const auto& info) { return std::string(info.param.name); });

// The error is the whole message, compared exactly, so a change of wording in the code under test
// needs the same change here.
struct BadCase {
    const char* name;
    const char* text;
    const char* error;
};

class BadTarget : public testing::TestWithParam<BadCase> {};

TEST_P(BadTarget, IsRefusedWithItsReason) {
    const auto targets = ExpandTarget(GetParam().text, FakeLookup);
    EXPECT_FALSE(targets.value);
    EXPECT_EQ(targets.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadTarget,
    testing::Values(
        BadCase{"Empty", "", "TARGET '': empty"},
        BadCase{"OctetTooLarge", "10.0.0.256",
                "TARGET '10.0.0.256': '10.0.0.256' is not an IPv4 address of four octets 0 to 255"},
        BadCase{"ThreeParts", "10.0.1", "TARGET '10.0.1': '10.0.1' is not an IPv4 address of four octets 0 to 255"},
        BadCase{"FiveParts", "1.2.3.4.5",
                "TARGET '1.2.3.4.5': '1.2.3.4.5' is not an IPv4 address of four octets 0 to 255"},
        BadCase{"EmptyPart", "1..3.4", "TARGET '1..3.4': '1..3.4' is not an IPv4 address of four octets 0 to 255"},
        BadCase{"LeadingZero", "10.0.0.010",
                "TARGET '10.0.0.010': '10.0.0.010' is not an IPv4 address of four octets 0 to 255 (leading zero in "
                "'010')"},
        BadCase{"RangeBackwards", "10.0.0.20-10", "TARGET '10.0.0.20-10': the range ends before it starts"},
        BadCase{"RangeEndTooLarge", "10.0.0.1-256", "TARGET '10.0.0.1-256': last octet '256' is not a number 0 to 255"},
        BadCase{"RangeEndEmpty", "10.0.0.1-", "TARGET '10.0.0.1-': last octet '' is not a number 0 to 255"},
        BadCase{"RangeTooLarge", "10.0.0.0-10.16.0.0",
                "TARGET '10.0.0.0-10.16.0.0': 1048577 addresses, more than 1048576 in one run"},
        BadCase{"NetworkTooLarge", "10.0.0.0/11",
                "TARGET '10.0.0.0/11': 2097150 addresses, more than 1048576 in one run"},
        BadCase{"WholeSpace", "0.0.0.0/0", "TARGET '0.0.0.0/0': 4294967294 addresses, more than 1048576 in one run"},
        BadCase{"PrefixTooLong", "10.0.0.0/33", "TARGET '10.0.0.0/33': prefix length '33' is not a number 0 to 32"},
        BadCase{"UnknownHost", "no-such-host", "TARGET 'no-such-host': host 'no-such-host' not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Targets, AreKeptInOrderGivenEachAddressOnce) {
    const auto targets = ExpandTargets({"10.0.0.3", "10.0.0.1-4", "dev-01.site", "10.0.1.5"}, FakeLookup);
    ASSERT_TRUE(targets.value) << targets.error;
    const std::vector<Target> expected = {{"10.0.0.3", 0x0A000003u}, {"10.0.0.1", 0x0A000001u},
                                          {"10.0.0.2", 0x0A000002u}, {"10.0.0.4", 0x0A000004u},
                                          {"dev-01.site", 0x0A000105u}};
    EXPECT_EQ(*targets.value, expected);
}

TEST(Targets, MoreThanAMillionDistinctAddressesAreRefusedButOverlapsCountOnce) {
    // 10.16.0.0/12 without its two ends holds 1048574 addresses.
    EXPECT_TRUE(ExpandTargets({"10.16.0.0/12", "10.16.0.0/12", "10.2.0.1-2"}, FakeLookup).value);
    const auto refused = ExpandTargets({"10.16.0.0/12", "10.2.0.1-3"}, FakeLookup);
    EXPECT_FALSE(refused.value);
    EXPECT_EQ(refused.error, "the targets cover more than 1048576 addresses; at most that many in one run");
    // A range of exactly that many is one run.
    const auto whole = ExpandTarget("10.0.0.0-10.15.255.255", FakeLookup);
    ASSERT_TRUE(whole.value) << whole.error;
    EXPECT_EQ(whole.value->size(), 1048576u);
}

// This calls SystemLookup itself, not FakeLookup.
TEST(Targets, NumericFormsOfTheResolverAreNoHostNames) {
    // inet_aton reads 0x7f.1 as 127.0.0.1; such a name must not slip past the address checks.
    const auto lookedUp = SystemLookup("0x7f.1");
    EXPECT_FALSE(lookedUp.value);
    EXPECT_EQ(lookedUp.error, "not an address of four decimal octets");
}

// One device a row: an address or a name, never a range or network, which
// is refused without being expanded.
TEST(OneTarget, TakesOneDeviceAndRefusesRangesAndNetworks) {
    // A null address selects the refusal branch below; the error of an accepted row is not looked
    // at. The /8 is far over the address limit, yet its expected error speaks of a network, not of
    // size.
    const struct {
        const char* text;
        const char* address;  // none: refused with error
        const char* error;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5", ""},
        {"dev-01.site", "10.0.1.5", ""},
        {"10.0.0.1-5", nullptr, "host '10.0.0.1-5' is a range, not one device: give one address or host name per row"},
        {"10.0.0.1-10.0.0.9", nullptr,
         "host '10.0.0.1-10.0.0.9' is a range, not one device: give one address or host name per row"},
        {"10.0.0.0/8", nullptr, "host '10.0.0.0/8' is a network, not one device: give one address or host name per row"},
        {"0.0.0.0/0", nullptr, "host '0.0.0.0/0' is a network, not one device: give one address or host name per row"},
        {"", nullptr, "no host: give the device's address or host name"},
        {"nowhere", nullptr, "TARGET 'nowhere': host 'nowhere' not found"},
    };
    for (const auto& c : cases) {
        const auto target = OneTarget(c.text, FakeLookup);
        if (c.address != nullptr) {
            ASSERT_TRUE(target.value) << c.text << ": " << target.error;
            EXPECT_EQ(FormatAddress(target.value->address), c.address);
            // The host stays as typed, so a name is kept beside the address it resolved to.
            EXPECT_EQ(target.value->host, c.text);
        } else {
            EXPECT_FALSE(target.value) << c.text;
            EXPECT_EQ(target.error, c.error);
        }
    }
}

// A "#" cuts the line even straight after a target, as in "cam-1.site#x". Spaces, tabs and the
// carriage return are trimmed from the ends, lines left empty are dropped, and the last line needs
// no newline.
TEST(TargetLines, OneTargetALineWithoutBlankLinesAndComments) {
    const auto lines = TargetLines("# the site's cameras\n10.0.0.5\n\n  10.0.0.10-20\t# the east wing\r\n\t\r\ncam-1.site#x\n#\n10.0.1.0/30");
    ASSERT_TRUE(lines.value) << lines.error;
    EXPECT_EQ(*lines.value, (std::vector<std::string>{"10.0.0.5", "10.0.0.10-20", "cam-1.site", "10.0.1.0/30"}));
    // Text without targets is a success with an empty list, not an error.
    EXPECT_TRUE(TargetLines("").value->empty());
    EXPECT_TRUE(TargetLines("# nothing\n\n").value->empty());
}

TEST(TargetLines, TwoTargetsOnALineNameTheLine) {
    EXPECT_EQ(TargetLines("10.0.0.1\n# two\n10.0.0.2 10.0.0.3\n").error,
              "line 3: '10.0.0.2 10.0.0.3' is more than one target; give one target a line");
    // Only whitespace separates targets here; a comma stays part of the one text.
    EXPECT_EQ(TargetLines("10.0.0.1,10.0.0.2").value->front(), "10.0.0.1,10.0.0.2") << "checked as a target later";
}

}  // namespace
}  // namespace tirv::fleet
