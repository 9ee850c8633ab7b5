// The integer reader, the hexadecimal writer and the field splitter that every
// device message rests on.

#include <cstdint>
#include <limits>
#include <string>

#include "support/ProtocolPrinters.h"

namespace tirv {
namespace {

using test::ExpectConversionError;

// Pins the three text helpers through tables: reading a 32-bit integer from decimal or prefixed
// hexadecimal text, writing one as hexadecimal, and cutting a field off the front of a working
// string. The accepting and rejecting tables for the reader mark its borders from both sides, so a
// change in what it takes should show in one of them. Rejected text must come back in the error
// exactly as it was given.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// An input text and the signed 32-bit value it must give.
struct ParsedCase {
    std::string text;
    std::int32_t value;
};

class ParseIntegerAccepts : public testing::TestWithParam<ParsedCase> {};

TEST_P(ParseIntegerAccepts, GivesTheValue) {
    EXPECT_EQ(ParseInteger(GetParam().text), GetParam().value);
}

// Leading zeros don't count towards the range, so a 20-digit text can still be 42. The negative
// side reaches one further than the positive, hence -2147483648 passes while its positive twin is
// among the rejected texts.
INSTANTIATE_TEST_SUITE_P(Decimal, ParseIntegerAccepts,
                         testing::Values(ParsedCase{"0", 0}, ParsedCase{"6024", 6024},
                                         ParsedCase{"+6024", 6024}, ParsedCase{"-6024", -6024},
                                         ParsedCase{"-0", 0}, ParsedCase{"007", 7},
                                         ParsedCase{"00000000000000000042", 42},
                                         ParsedCase{"2147483647", kMax},
                                         ParsedCase{"+2147483647", kMax},
                                         ParsedCase{"-2147483648", kMin},
                                         ParsedCase{"-2147483647", kMin + 1}));

// Only code 32 counts as a leading space, and any number of them is skipped.
INSTANTIATE_TEST_SUITE_P(LeadingSpaces, ParseIntegerAccepts,
                         testing::Values(ParsedCase{" 6024", 6024}, ParsedCase{"    6024", 6024},
                                         ParsedCase{" -6024", -6024}, ParsedCase{" $1788", 6024},
                                         ParsedCase{"  -0x10", -16}));

// The prefixes "$", "x", "X", "0x" and "0X" are equal, and digits may mix cases. $1788 is 4096 +
// 1792 + 128 + 8 = 6024.
INSTANTIATE_TEST_SUITE_P(HexPrefixes, ParseIntegerAccepts,
                         testing::Values(ParsedCase{"$1788", 6024}, ParsedCase{"x1788", 6024},
                                         ParsedCase{"X1788", 6024}, ParsedCase{"0x1788", 6024},
                                         ParsedCase{"0X1788", 6024}, ParsedCase{"$ff", 255},
                                         ParsedCase{"$fF", 255}, ParsedCase{"0xAbC", 0xABC},
                                         ParsedCase{"$0", 0}, ParsedCase{"0x0", 0}));

// Hex digits are a 32-bit pattern; a sign negates the pattern's value.
INSTANTIATE_TEST_SUITE_P(HexLimits, ParseIntegerAccepts,
                         testing::Values(ParsedCase{"$7FFFFFFF", kMax},
                                         ParsedCase{"$80000000", kMin},
                                         ParsedCase{"$FFFFFFFF", -1},
                                         ParsedCase{"0xffffffff", -1},
                                         ParsedCase{"$12345678", 0x12345678},
                                         ParsedCase{"-$10", -16}, ParsedCase{"+$10", 16},
                                         ParsedCase{"-0x10", -16},
                                         ParsedCase{"-$FFFFFFFF", 1},
                                         ParsedCase{"-$80000000", kMin}));

// Eight significant digits, however many zeros stand before them.
INSTANTIATE_TEST_SUITE_P(HexLeadingZeros, ParseIntegerAccepts,
                         testing::Values(ParsedCase{"$000000001", 1},
                                         ParsedCase{"$00000000FFFFFFFF", -1},
                                         ParsedCase{"0x0000000012345678", 0x12345678},
                                         ParsedCase{"$0000000000000", 0},
                                         ParsedCase{"$00C0", 192}));

class ParseIntegerRejects : public testing::TestWithParam<std::string> {};

TEST_P(ParseIntegerRejects, WithTheWholeUntrimmedText) {
    const std::string& text = GetParam();
    // The same string is input and expected quote, so an error that trimmed the spaces or dropped
    // the sign would fail here.
    ExpectConversionError([&] { (void)ParseInteger(text); }, text);
}

// A sign, a prefix or spaces without a digit after them are no number; they don't read as 0.
INSTANTIATE_TEST_SUITE_P(Empty, ParseIntegerRejects,
                         testing::Values("", " ", "    ", "-", "+", " -", "$", "x", "X", "0x",
                                         "0X", "-$", "+0x", " $"));

// Spaces are skipped only at the very front, not after a sign, after a prefix, between digits or
// at the end. Tabs and line feeds are refused even in front.
INSTANTIATE_TEST_SUITE_P(Spaces, ParseIntegerRejects,
                         testing::Values("6024 ", " 6024 ", "60 24", "- 1", "$ 1", "0x 1", "$1 ",
                                         "\t6024", "6024\t", "\n1"));

// One sign and one prefix are allowed, with the sign first. The last two texts hold a NUL and need
// an explicit length. "\0" and "12" are separate literals because "\012" would be read as one
// octal escape, a line feed.
INSTANTIATE_TEST_SUITE_P(StrayCharacters, ParseIntegerRejects,
                         testing::Values("12a", "a12", "1.5", "1,5", "1e3", "+-1", "--1", "-+1",
                                         "$-1", "$+1", "0x-1", "$$1", "x0x1", "$0x1", "00x1",
                                         "0b1", "$G", "0xFG", "$1.0", std::string("12\0", 3),
                                         std::string("\0" "12", 3)));

// Decimal text is checked against the signed range and isn't taken as a bit pattern: 4294967295
// fails, although $FFFFFFFF gives -1.
INSTANTIATE_TEST_SUITE_P(DecimalOutOfRange, ParseIntegerRejects,
                         testing::Values("2147483648", "+2147483648", "-2147483649",
                                         "4294967295", "4294967296", "99999999999999999999999"));

// The limit counts significant digits, so $0123456789 fails too: without its leading zero it still
// has nine.
INSTANTIATE_TEST_SUITE_P(HexTooManyDigits, ParseIntegerRejects,
                         testing::Values("$123456789", "$1FFFFFFFF", "0x100000000",
                                         "$0123456789", "-$100000000"));

// A handler for Failure must also receive a conversion error with its full message, so the catch
// below names the base type on purpose.
TEST(ConversionError, IsAFailure) {
    try {
        (void)ParseInteger("bad");
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "'bad' is not a valid integer value");
    }
}

// A value and its expected digits, without a prefix.
struct HexCase {
    std::int32_t value;
    std::string hex;
};

class FormatHexTest : public testing::TestWithParam<HexCase> {};

TEST_P(FormatHexTest, UppercaseWithoutLeadingZeros) {
    EXPECT_EQ(FormatHex(GetParam().value), GetParam().hex);
}

// Negative values are written as their 32-bit two's complement pattern, so -16 gives FFFFFFF0, and
// no value gets a minus sign. Nothing is padded: 300 is 12C, and zero still gives one digit.
INSTANTIATE_TEST_SUITE_P(Values, FormatHexTest,
                         testing::Values(HexCase{0, "0"}, HexCase{1, "1"}, HexCase{15, "F"},
                                         HexCase{16, "10"}, HexCase{255, "FF"},
                                         HexCase{300, "12C"}, HexCase{6024, "1788"},
                                         HexCase{70000, "11170"}, HexCase{0xABCDEF, "ABCDEF"},
                                         HexCase{kMax, "7FFFFFFF"}, HexCase{kMin, "80000000"},
                                         HexCase{-16, "FFFFFFF0"}, HexCase{-1, "FFFFFFFF"}));

// working is the text before the call, field the returned part and rest what must be left in the
// caller's string.
struct FieldCase {
    std::string working;
    char separator;
    std::string field;
    std::string rest;
};

class TakeFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(TakeFieldTest, SplitsAtTheFirstSeparator) {
    // TakeField shortens the string it is given, and the parameter is const, so the test works on
    // a copy.
    std::string working = GetParam().working;
    EXPECT_EQ(TakeField(working, GetParam().separator), GetParam().field);
    EXPECT_EQ(working, GetParam().rest);
}

// The separator itself is dropped from both parts, and later ones stay in the rest: "a#b#c" gives
// "a" and "b#c". A separator at the end leaves an empty rest, while a missing one leaves the text
// whole. A caller that loops until the string is empty would therefore never end on "192".
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeFieldTest,
    testing::Values(FieldCase{"1788#1789", '#', "1788", "1789"},
                    FieldCase{"a#b#c", '#', "a", "b#c"}, FieldCase{"#b", '#', "", "b"},
                    FieldCase{"a#", '#', "a", ""}, FieldCase{"##", '#', "", "#"},
                    FieldCase{"C0.A8#1", '.', "C0", "A8#1"},
                    FieldCase{"C0.A8#1", '#', "C0.A8", "1"},
                    FieldCase{"MAC>tail>", '>', "MAC", "tail>"},
                    // Without the separator the whole text comes back and stays.
                    FieldCase{"1789>", '#', "1789>", "1789>"},
                    FieldCase{"192", '.', "192", "192"}, FieldCase{"", '#', "", ""}));

}  // namespace
}  // namespace tirv
