// Decoding of the device's settings reply: lenient, silent, in device order.

#include <optional>
#include <string>

#include "support/ProtocolPrinters.h"

namespace tirv {
namespace {

// Exercises two ways of reading the same reply text. The lenient one updates existing settings in
// place, keeps the numeric settings read before the first bad one and still takes a MAC text; the
// strict one gives complete settings or nothing. Both are driven by tables built from one sample
// reply and its decoded form. Helpers derive the expected records from these, so a change to the
// sample must be made in the text and the record together.
const std::string kSample =
    "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";

// What the panel shows before the reply; none of these texts is one that a
// decoding could produce by accident, so every setting left alone shows.
const DeviceSettings kBefore{"11", "22", "1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "mac before"};

const DeviceSettings kSampleSettings{"6024",          "6025",          "192.168.119.1",
                                     "192.168.119.141", "192.168.119.240", "255.255.255.0",
                                     "00-AC-6E-24-18-02"};

// kBefore with the first `written` numeric settings taken from the sample and
// the given MAC text.
DeviceSettings SampleUpTo(int written, const std::string& mac) {
    // Starting from kBefore makes a setting that should have been left alone differ from the
    // sample value.
    DeviceSettings s = kBefore;
    // Pointers to the members, in the order of the fields in the reply, so that a count can stand
    // for "the settings up to here". The MAC is not among them because it is set even when the
    // numeric part breaks off.
    std::string DeviceSettings::*const numeric[] = {
        &DeviceSettings::TelemetryPort, &DeviceSettings::H323Port,     &DeviceSettings::Gateway,
        &DeviceSettings::IPAddress,     &DeviceSettings::ControllerIP, &DeviceSettings::NetMask};
    for (int i = 0; i < written; ++i) s.*numeric[i] = kSampleSettings.*numeric[i];
    s.MAC = mac;
    return s;
}

// expected is the whole record after the call, with the settings that must not change included.
struct ReplyCase {
    std::string name;
    std::string text;
    DeviceSettings expected;
};

class DecodeSettingsReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(DecodeSettingsReplyTest, UpdatesTheSettingsInPlace) {
    // The decoder changes its argument, so a fresh copy is needed for each case.
    DeviceSettings settings = kBefore;
    DecodeSettingsReply(GetParam().text, settings);
    EXPECT_EQ(settings, GetParam().expected);
}

const std::string kMac = "00-AC-6E-24-18-02";

// The start mark may be missing or repeated within the first field, and the end mark may be
// missing; text after the first '>' is ignored. An extra field isn't refused but becomes part of
// the MAC. Numbers have no range check beyond eight significant digits: 1FF gives the octet 511,
// and 80000000 gives -2147483648.
INSTANTIATE_TEST_SUITE_P(
    WellFormed, DecodeSettingsReplyTest,
    testing::Values(
        ReplyCase{"WorkedExample", kSample, kSampleSettings},
        ReplyCase{"WithoutStartMark", kSample.substr(1), kSampleSettings},
        ReplyCase{"StartMarkInsideFirstField",
                  "<17<88<#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  kSampleSettings},
        ReplyCase{"WithoutEndMark", kSample.substr(0, kSample.size() - 1), kSampleSettings},
        ReplyCase{"TextAfterEndMarkIgnored", kSample + "junk>#1.2", kSampleSettings},
        ReplyCase{"ExtraField",
                  "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + "#99>",
                  SampleUpTo(6, kMac + "#99")},
        ReplyCase{"Lowercase",
                  "<1788#1789#c0.a8.77.1#c0.a8.77.8d#c0.a8.77.f0#ff.ff.ff.0#" + kMac + ">",
                  kSampleSettings},
        ReplyCase{"LeadingZeros",
                  "<00001788#0001789#00C0.0A8.077.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.000000000000#" +
                      kMac + ">",
                  kSampleSettings},
        ReplyCase{"NoRangeLimit", "<FFFFFFFF#7FFFFFFF#1FF.0.80000000.1#0.0.0.0#0.0.0.0#0.0.0.0#m>",
                  DeviceSettings{"-1", "2147483647", "511.0.-2147483648.1", "0.0.0.0", "0.0.0.0",
                                 "0.0.0.0", "m"}}),
    [](const auto& info) { return info.param.name; });

// A bad number stops the numeric settings at that point, and an address with one bad octet is not
// written in part. Five groups in the gateway thus leave two settings from the sample, while the
// MAC is still taken. In "<1788#1789>" the second port has no '#' after it, so only the first is
// set and "1789" ends up as the MAC.
INSTANTIATE_TEST_SUITE_P(
    Malformed, DecodeSettingsReplyTest,
    testing::Values(
        ReplyCase{"Empty", "", SampleUpTo(0, "")},
        ReplyCase{"NoSeparators", "GO", SampleUpTo(0, "GO")},
        ReplyCase{"OnlyTwoFields", "<1788#1789>", SampleUpTo(1, "1789")},
        ReplyCase{"FiveGroupGateway",
                  "<1788#1789#C0.A8.77.1.9#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(2, kMac)},
        ReplyCase{"TcpPeerInFront", "192.168.1.1" + kSample, SampleUpTo(0, kMac)},
        ReplyCase{"SpaceInPort",
                  "<1788#17 89#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(1, kMac)},
        ReplyCase{"LeadingSpaceInOctet",
                  "<1788#1789#C0.A8.77.1# C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(3, kMac)},
        ReplyCase{"SignInPort",
                  "<+1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(0, kMac)},
        ReplyCase{"SignInOctet",
                  "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.-1#" + kMac + ">",
                  SampleUpTo(5, kMac)},
        ReplyCase{"FractionInPort",
                  "<1788#1789,5#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(1, kMac)},
        ReplyCase{"PointInPort",
                  "<1788#17.89#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(1, kMac)},
        // A missing "." lets the octets run into the next setting's fields.
        ReplyCase{"ThreeGroupGateway",
                  "<1788#1789#C0.A8.77#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(2, kMac)},
        ReplyCase{"EmptyOctet",
                  "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0..77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(4, kMac)},
        ReplyCase{"NineSignificantDigits",
                  "<123456789#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(0, kMac)},
        // The reply is read as bare hex digits: no prefix of its own.
        ReplyCase{"PrefixInPort",
                  "<$1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(0, kMac)},
        ReplyCase{"ZeroXInOctet",
                  "<1788#1789#0xC0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                  SampleUpTo(2, kMac)}),
    [](const auto& info) { return info.param.name; });

// A short reply after a good one must replace only the MAC, and a full reply after that must set
// everything again, so a failed reading leaves no trace in the next.
TEST(DecodeSettingsReply, KeepsNoStateBetweenCalls) {
    DeviceSettings settings = kBefore;
    DecodeSettingsReply(kSample, settings);
    DecodeSettingsReply("GO", settings);
    // "GO" holds no numeric field, so the six numeric settings of the first call stay.
    DeviceSettings expected = kSampleSettings;
    expected.MAC = "GO";
    EXPECT_EQ(settings, expected);

    // Seven new values show that nothing is left over from before; octet 10 is hexadecimal and
    // becomes 16, and A becomes 10.
    DecodeSettingsReply("<1#2#3.4.5.6#7.8.9.A#B.C.D.E#F.10.11.12#x>", settings);
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(settings, (DeviceSettings{"1", "2", "3.4.5.6", "7.8.9.10", "11.12.13.14",
                                        "15.16.17.18", "x"}));
}

}  // namespace
}  // namespace tirv

namespace tirv {
namespace {

// The tools' strict reading: a complete reply or none.
struct StrictCase {
    // expected is empty when the text must be refused as a whole.
    std::string name;
    std::string text;
    std::optional<DeviceSettings> expected;
};

class DecodeCompleteReplyTest : public testing::TestWithParam<StrictCase> {};

TEST_P(DecodeCompleteReplyTest, TakesOnlyACompleteReply) {
    // The optionals are compared as a unit, so a refused reply can't pass with some settings
    // filled in.
    EXPECT_EQ(DecodeCompleteReply(GetParam().text), GetParam().expected);
}

// The sample with another MAC, for replies whose six numeric settings are those of kSampleFront.
DeviceSettings SampleWithMac(const std::string& mac) {
    DeviceSettings s = kSampleSettings;
    s.MAC = mac;
    return s;
}

// The sample up to and including the sixth '#', so a case needs to add only its MAC and end mark.
const std::string kSampleFront = "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#";

// Octets may have one or two digits and either case, so "01" equals "1". Port FFFF gives 65535.
// The MAC isn't checked for printable characters: an escape byte or a line break comes through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Good, DecodeCompleteReplyTest,
    testing::Values(
        StrictCase{"WorkedExample", kSample, kSampleSettings},
        StrictCase{"LowercaseAndPaddedOctets", "<1788#1789#c0.a8.77.01#C0.A8.77.8D#C0.A8.77.F0#ff.ff.ff.00#" + kMac + ">",
                   kSampleSettings},
        StrictCase{"PortsAtTheirEnds", "<0#FFFF#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#m>",
                   DeviceSettings{"0", "65535", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "m"}},
        // The MAC is the device's own text; printing and writing it back are checked elsewhere.
        StrictCase{"MacWithControlBytes", kSampleFront + "\x1b[2J\r\n=1>", SampleWithMac("\x1b[2J\r\n=1")}),
    [](const auto& info) { return info.param.name; });

// Both marks are required here. The sample without its '<' or without its '>' is refused, although
// the lenient reading gets complete settings from either. An empty MAC is refused too.
INSTANTIATE_TEST_SUITE_P(
    CutShort, DecodeCompleteReplyTest,
    testing::Values(StrictCase{"Empty", "", std::nullopt}, StrictCase{"ReadRequest", "GO", std::nullopt},
                    StrictCase{"OnlyMarks", "<>", std::nullopt},
                    StrictCase{"NoMacNoEnd", "<1788#1789#7F.3D.0.FE#7F.3D.0.1#C0.A8.77.F0#FF.FF.FF.0", std::nullopt},
                    StrictCase{"NoMac", kSampleFront + ">", std::nullopt},
                    StrictCase{"NoEndMark", kSample.substr(0, kSample.size() - 1), std::nullopt},
                    StrictCase{"NoStartMark", kSample.substr(1), std::nullopt},
                    StrictCase{"TwoFields", "<1788#1789>", std::nullopt},
                    StrictCase{"ThreeOctets", "<1788#1789#C0.A8.77#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"EmptyOctet", "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0..77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"EmptyPort", "<#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Digits are counted with their leading zeros: 01788 is refused for its fifth digit, although its
// value would be 6024, and octet 100 for its third. Nothing may stand outside the marks, and the
// MAC may not hold '#' or '>'. The NUL is appended as a char because a string made from one
// literal would end there.
INSTANTIATE_TEST_SUITE_P(
    ExtraOrStray, DecodeCompleteReplyTest,
    testing::Values(StrictCase{"ExtraField", kSampleFront + kMac + "#99>", std::nullopt},
                    StrictCase{"FiveOctets", "<1788#1789#C0.A8.77.1.9#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"TextAfterEndMark", kSample + "junk>", std::nullopt},
                    StrictCase{"TextBeforeStartMark", "x" + kSample, std::nullopt},
                    StrictCase{"SecondStartMark", "<<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"FiveDigitPort", "<01788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"ThreeDigitOctet", "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.100#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"SignInPort", "<+788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"SpaceInOctet", "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF. 0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"PrefixInOctet", "<1788#1789#x0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#" + kMac + ">",
                               std::nullopt},
                    StrictCase{"MarkInMac", kSampleFront + "ab>cd>", std::nullopt},
                    StrictCase{"NulInPort", std::string("<17") + '\0' + "8#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#m>",
                               std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tirv
