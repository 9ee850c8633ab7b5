// Typed dotted decimal addresses turned into the plain and padded hex forms.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>

#include "support/ProtocolPrinters.h"

namespace tirv {
namespace {

using test::ExpectConversionError;

struct FormsCase {
    std::string text;
    std::string plain;
    std::string padded;
};

// The encoder has three outcomes, each with its own suite here: both forms, nothing when a part is
// empty, and a conversion error when a part is not a number.
class EncodeAddressOctetsGives : public testing::TestWithParam<FormsCase> {};

TEST_P(EncodeAddressOctetsGives, BothForms) {
    const std::optional<AddressForms> forms = EncodeAddressOctets(GetParam().text);
    ASSERT_TRUE(forms.has_value());
    EXPECT_EQ(*forms, (AddressForms{GetParam().plain, GetParam().padded}));
}

// Parts are not limited to 255: 300 gives 12C. The padded form puts a "0" before a part below 16,
// negative ones included: 15 gives 0F, 16 gives 10, and -1, printed as its 32 bits FFFFFFFF, gives
// 0FFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    FourParts, EncodeAddressOctetsGives,
    testing::Values(FormsCase{"192.168.119.1", "C0.A8.77.1", "C0.A8.77.01"},
                    FormsCase{"255.255.255.0", "FF.FF.FF.0", "FF.FF.FF.00"},
                    FormsCase{"10.0.0.16", "A.0.0.10", "0A.00.00.10"},
                    FormsCase{"10.0.0.15", "A.0.0.F", "0A.00.00.0F"},
                    FormsCase{"0.0.0.0", "0.0.0.0", "00.00.00.00"},
                    FormsCase{"300.1.1.1", "12C.1.1.1", "12C.01.01.01"},
                    FormsCase{"-1.0.0.0", "FFFFFFFF.0.0.0", "0FFFFFFFF.00.00.00"},
                    FormsCase{"1.2.3.-16", "1.2.3.FFFFFFF0", "01.02.03.0FFFFFFF0"},
                    FormsCase{" 192.168.119.1", "C0.A8.77.1", "C0.A8.77.01"},
                    // Each part is read as any integer text: spaces, signs, prefixes.
                    FormsCase{"$C0.0xA8.+119. 1", "C0.A8.77.1", "C0.A8.77.01"}));

// A missing "." makes the following parts repeat the rest of the text.
INSTANTIATE_TEST_SUITE_P(
    FewerParts, EncodeAddressOctetsGives,
    testing::Values(FormsCase{"192", "C0.C0.C0.C0", "C0.C0.C0.C0"},
                    FormsCase{"192.168", "C0.A8.A8.A8", "C0.A8.A8.A8"},
                    FormsCase{"192.168.1", "C0.A8.1.1", "C0.A8.01.01"}));

// An empty part is the normal state of an address still being typed, so it gives no value instead
// of an error.
class EncodeAddressOctetsGivesNothing : public testing::TestWithParam<std::string> {};

TEST_P(EncodeAddressOctetsGivesNothing, WhenAPartIsEmpty) {
    EXPECT_EQ(EncodeAddressOctets(GetParam()), std::nullopt);
}

// The emptiness check comes before any part is read, so "x.1.2." is no error.
INSTANTIATE_TEST_SUITE_P(Typing, EncodeAddressOctetsGivesNothing,
                         testing::Values("", "192.", "192.168.", "192.168.1.", ".1.2.3", "1..2.3",
                                         "...", "x.1.2."));

struct BadPartCase {
    std::string text;
    // The part exactly as the error names it, spaces and prefix included.
    std::string badPart;
};

class EncodeAddressOctetsFails : public testing::TestWithParam<BadPartCase> {};

TEST_P(EncodeAddressOctetsFails, NamingTheFirstBadPart) {
    ExpectConversionError([&] { (void)EncodeAddressOctets(GetParam().text); },
                          GetParam().badPart);
}

// The text is split at its first three dots and the fourth part keeps the rest, so "1.2.3.4.5"
// fails on "4.5". Parts are read from the left, so "a.b.c.d" names "a". 4294967296 is 2 to the
// power 32, one more than 32 bits hold, and $123456789 has nine hex digits where eight fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeAddressOctetsFails,
    testing::Values(BadPartCase{"1.2.3.4.5", "4.5"}, BadPartCase{"1.2.3.4 ", "4 "},
                    BadPartCase{"192.168.119.1.", "1."}, BadPartCase{"192.168.1a.1", "1a"},
                    BadPartCase{"a", "a"}, BadPartCase{"a.b.c.d", "a"},
                    BadPartCase{"1.b.c.d", "b"}, BadPartCase{"1 .2.3.4", "1 "},
                    BadPartCase{"1.2.3.x", "x"}, BadPartCase{"1.2.3.-", "-"},
                    BadPartCase{"1.2.3. ", " "}, BadPartCase{"4294967296.0.0.0", "4294967296"},
                    BadPartCase{"1.2.$123456789.4", "$123456789"}));

// The one contiguous-mask rule: tirvctl's subnet checks read its prefix
// length, the window's mask check only whether there is one.
TEST(PrefixLength, OnlyOnesBeforeZerosHaveOne) {
    // A mask of zero has the length 0, which is not the same as having none. 0x00FFFFFF fails
    // because its zeros come first, 0xFFFFFF01 because a one follows the zeros.
    const std::pair<std::uint32_t, std::optional<int>> cases[] = {
        {0x00000000u, 0},  {0x80000000u, 1},           {0xFFFFFF00u, 24},          {0xFFFFFFFEu, 31},
        {0xFFFFFFFFu, 32}, {0xFF00FF00u, std::nullopt}, {0x00FFFFFFu, std::nullopt}, {0xFFFFFF01u, std::nullopt}};
    for (const auto& [mask, length] : cases) {
        EXPECT_EQ(PrefixLength(mask), length) << std::hex << mask;
        // The shift binds tighter than the &, so each octet is shifted down first and then cut to
        // 8 bits: 0xFFFFFF00 becomes 255, 255, 255, 0.
        const std::array<std::int32_t, 4> octets{static_cast<std::int32_t>(mask >> 24), static_cast<std::int32_t>(mask >> 16 & 0xFF),
                                                 static_cast<std::int32_t>(mask >> 8 & 0xFF), static_cast<std::int32_t>(mask & 0xFF)};
        // Both functions must agree on each mask, although one takes the whole number and the
        // other its four octets.
        EXPECT_EQ(IsContiguousNetMask(octets), length.has_value()) << std::hex << mask;
    }
}

}  // namespace
}  // namespace tirv
