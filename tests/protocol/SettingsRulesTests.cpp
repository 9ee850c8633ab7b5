// The address and MAC rules a write must pass.

#include <gtest/gtest.h>

#include <string>

#include "protocol/SettingsRules.h"

namespace tirv {
namespace {

// Pins the checks on address and MAC texts, which give no value for a text that passes and a
// message for one that doesn't. Both kinds share one table row, where an empty problem stands for
// a pass. The address tests also compare the check with the function that returns the octets.
struct RuleCase {
    const char* name;
    std::string text;
    std::string problem;  // empty: the text passes
};

// The text is quoted as given, so spaces and signs must appear in the message.
std::string NotAnAddress(const std::string& text) {
    return "'" + text + "' is not an IPv4 address of four octets 0 to 255";
}

class AddressRule : public testing::TestWithParam<RuleCase> {};

TEST_P(AddressRule, PassesFourDecimalOctetsOnly) {
    const RuleCase& c = GetParam();
    const auto problem = AddressProblem(c.text);
    EXPECT_EQ(problem.value_or(""), c.problem);
    // The two functions must agree: octets come back exactly when no problem is reported.
    EXPECT_EQ(DecimalAddressOctets(c.text).has_value(), c.problem.empty());
}

// An octet has one to three decimal digits, and zeros in front don't make it octal: 010 passes as
// decimal. 0001 fails for its fourth digit, although its value is in range.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressRule,
    testing::Values(RuleCase{"Plain", "192.168.119.141", ""}, RuleCase{"Zero", "0.0.0.0", ""},
                    RuleCase{"Top", "255.255.255.255", ""}, RuleCase{"LeadingZeros", "010.001.000.9", ""},
                    RuleCase{"ThreeParts", "1.2.3", NotAnAddress("1.2.3")},
                    RuleCase{"OnePart", "10", NotAnAddress("10")},
                    RuleCase{"FiveParts", "1.2.3.4.5", NotAnAddress("1.2.3.4.5")},
                    RuleCase{"TrailingDot", "1.2.3.4.", NotAnAddress("1.2.3.4.")},
                    RuleCase{"EmptyPart", "1..3.4", NotAnAddress("1..3.4")},
                    RuleCase{"Empty", "", NotAnAddress("")},
                    RuleCase{"OctetTooLarge", "10.0.0.256", NotAnAddress("10.0.0.256")},
                    RuleCase{"FourDigits", "10.0.0.0001", NotAnAddress("10.0.0.0001")},
                    RuleCase{"Negative", "-1.0.0.0", NotAnAddress("-1.0.0.0")},
                    RuleCase{"Plus", "+1.0.0.0", NotAnAddress("+1.0.0.0")},
                    RuleCase{"Hex", "$C0.0xA8.1.1", NotAnAddress("$C0.0xA8.1.1")},
                    RuleCase{"Space", " 1.2.3.4", NotAnAddress(" 1.2.3.4")},
                    RuleCase{"InnerSpace", "1.2. 3.4", NotAnAddress("1.2. 3.4")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddressRule, GivesTheOctetsInOrder) {
    const auto octets = DecimalAddressOctets("192.168.0.255");
    // Must stop the test, since reading an empty optional on the next line would be undefined.
    ASSERT_TRUE(octets);
    EXPECT_EQ(*octets, (std::array<std::uint8_t, 4>{192, 168, 0, 255}));
}

class MacRule : public testing::TestWithParam<RuleCase> {};

TEST_P(MacRule, PassesWhatTheWriteCommandCanFrame) {
    EXPECT_EQ(MacProblem(GetParam().text).value_or(""), GetParam().problem);
}

// The limit of 64 is inclusive. '#', '<' and '>' are refused because they frame the command, and
// the message names the first one found: "AA>BB#CC" reports '>'. Bytes above 7F pass, but 7F
// itself counts as a control character. The NUL case splits its literal because "\011" would be an
// octal escape for a tab, and its length of 5 keeps the text from ending at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, MacRule,
    testing::Values(
        RuleCase{"DeviceForm", "00-AC-6E-24-18-02", ""}, RuleCase{"Colons", "00:00:00:00:00:00", ""},
        RuleCase{"AnyPrintable", "00:11 22-33_44.55", ""},
        RuleCase{"CodePageLetters", "\xCC\xC0\xCA 1", ""},  // "МАК 1" in the code page
        RuleCase{"OneCharacter", "A", ""}, RuleCase{"Sixty4", std::string(64, 'A'), ""},
        RuleCase{"Sixty5", std::string(65, 'A'), "'" + std::string(65, 'A') + "' is not 1 to 64 characters"},
        RuleCase{"Empty", "", "'' is not 1 to 64 characters"},
        RuleCase{"Hash", "AA#BB", "'AA#BB' holds '#', which would break the write command"},
        RuleCase{"Open", "<AA", "'<AA' holds '<', which would break the write command"},
        RuleCase{"Close", "AA>BB#CC", "'AA>BB#CC' holds '>', which would break the write command"},
        RuleCase{"Tab", "00\t11", "'00\t11' holds a control character"},
        RuleCase{"LineFeed", "00\n", "'00\n' holds a control character"},
        RuleCase{"Nul", std::string("00\0" "11", 5), "'" + std::string("00\0" "11", 5) + "' holds a control character"},
        RuleCase{"Delete", "00\x7F", "'00\x7F' holds a control character"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tirv
