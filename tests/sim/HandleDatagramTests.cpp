/*
 * Feeds datagrams straight to HandleDatagram, with no socket, and checks what comes back and what
 * the device state holds afterwards. Most tests start from BusyState, whose values differ from the
 * defaults, so a datagram that wrongly resets or half-writes the state is caught by comparing it
 * with a copy. Tables cover accepted, rejected and ignored datagrams and the rules that alter
 * them; a write gets no reply, so its effect is read back with a following GO. The last test
 * drives one state through random datagrams and holds it against the protocol library's decoder.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>

#include "support/ProtocolPrinters.h"
#include "sim/DeviceState.h"
#include "support/SimPrinters.h"

namespace tirv::sim {
namespace {

using namespace std::string_literals;

// The write form pads octets to two digits, as in 77.01 and FF.00. A device replies without the
// padding, 77.1 and FF.0, so this text never equals the reply to it.
constexpr std::string_view kPaddedSampleWrite =
    "<1788#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>";
// Has no leading zeros to drop, so the same text is both the command and the reply a read gives
// after it.
constexpr std::string_view kInitialValuesWrite = "<0#0#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#00:00:00:00:00:00>";

// Reads the device as the utility would. A missing reply becomes a text no device sends, so the
// caller's comparison fails with a readable message and no empty optional is dereferenced.
std::string ReplyToRead(DeviceState& state) {
    const Outcome outcome = HandleDatagram(state, "GO");
    EXPECT_EQ(outcome.kind, DatagramKind::Read);
    return outcome.reply.value_or("(no reply)");
}

// The settings BusyState holds, in the reply layout.
constexpr std::string_view kBusyReply = "<11#22#1.2.3.4#5.6.7.8#9.A.B.C#D.E.F.10#mac>";

// A state that differs from the default in every setting and has a clock.
DeviceState BusyState() {
    DeviceState state;
    // Goes through the parser under test and dereferences its result unchecked, so kBusyReply must
    // stay well formed. Every test that uses BusyState depends on that.
    state.settings = *ParseSettingsText(kBusyReply).value;
    // The order is that of the clock command: year, month, day, weekday, hour, minute, second. The
    // 7 is Sunday, not an hour.
    state.clock = DeviceClock{24, 12, 29, 7, 9, 41, 7};
    return state;
}

TEST(HandleDatagram, ReadRequestIsAnsweredWithTheSampleReply) {
    // A default state must already hold the sample settings; nothing is written before the read.
    DeviceState state;
    const DeviceState before = state;
    const Outcome outcome = HandleDatagram(state, "GO");
    EXPECT_EQ(outcome.kind, DatagramKind::Read);
    EXPECT_EQ(outcome.reply, std::string(kSampleReply));
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(state, before);
}

TEST(HandleDatagram, SampleSettingsShowAsTheUtilityDecodesThem) {
    // The device keeps numbers that travel as hexadecimal, while the utility shows decimal: 1788
    // is 6024, and the octet 8D is 141.
    const DeviceSettings shown = DisplaySettings(SampleValues());
    EXPECT_EQ(shown, (DeviceSettings{"6024", "6025", "192.168.119.1", "192.168.119.141", "192.168.119.240",
                                     "255.255.255.0", "00-AC-6E-24-18-02"}));
}

struct WriteCase {
    const char* name;
    std::string command;
    std::string reply;  // the answer to the next GO
};

class AcceptedWrite : public testing::TestWithParam<WriteCase> {};

// Starts from BusyState so that a field the write failed to store would still show its old value
// in the reply. The clock is copied first because the write must not touch it.
TEST_P(AcceptedWrite, NextReadShowsTheNewValuesUnpadded) {
    DeviceState state = BusyState();
    const DeviceClock clock = *state.clock;
    const Outcome outcome = HandleDatagram(state, GetParam().command);
    EXPECT_EQ(outcome.kind, DatagramKind::Write);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.log, "result=ok");
    EXPECT_FALSE(outcome.reply.has_value());
    EXPECT_EQ(ReplyToRead(state), GetParam().reply);
    EXPECT_EQ(state.clock, clock) << "a settings write leaves the clock alone";
}

// Values are kept as numbers, so leading zeros and lower case vanish: 0001788 reads back as 1788
// and 00C0 as C0. Ports may take up to eight digits, and an octet may exceed FF, since 1FF comes
// back unchanged. The first six '#' split the fields and the seventh field runs to the closing
// '>', which is why a MAC may itself contain '#' or '<', hold any byte, or be empty. The lambda
// names each test after its row, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedWrite,
    testing::Values(
        WriteCase{"PaddedSample", std::string(kPaddedSampleWrite), std::string(kSampleReply)},
        WriteCase{"InitialValues", std::string(kInitialValuesWrite), std::string(kInitialValuesWrite)},
        WriteCase{"PortsBeyondSixteenBits", "<11170#FFFFFFFF#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#m>",
                  "<11170#FFFFFFFF#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#m>"},
        WriteCase{"LowercaseAndLeadingZeros", "<0001788#01789#c0.a8.77.01#00C0.A8.77.8d#C0.A8.77.F0#ff.FF.ff.00#x>",
                  "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#x>"},
        WriteCase{"OctetsAbove255", "<1#2#1FF.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#m>",
                  "<1#2#1FF.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#m>"},
        WriteCase{"MacIsFreeText", "<1#2#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#00#99<\xC0\xFF\x01 x>",
                  "<1#2#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#00#99<\xC0\xFF\x01 x>"},
        WriteCase{"EmptyMac", "<1#2#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#>", "<1#2#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandleDatagram, WrittenValuesShowAsTheUtilityDecodesThem) {
    DeviceState state;
    // 0x11170 is 65536 + 4464 = 70000, beyond a 16-bit port. FFFFFFFF is shown as a signed 32-bit
    // number, -1, and the octet 1FF as 511.
    HandleDatagram(state, "<11170#FFFFFFFF#c0.A8.1.1FF#0.0.0.0#0.0.0.0#FF.FF.FF.0#AB>");
    EXPECT_EQ(DisplaySettings(state.settings),
              (DeviceSettings{"70000", "-1", "192.168.1.511", "0.0.0.0", "0.0.0.0", "255.255.255.0", "AB"}));
}

// Shared by the write and the clock tables. The reason is the bare text; ExpectRejected adds the
// wrapping that the log puts around it.
struct RejectCase {
    const char* name;
    std::string datagram;
    std::string reason;
};

// Shared check: the datagram is of the given kind, is rejected with the
// reason, gets no reply and changes nothing.
void ExpectRejected(DatagramKind kind, const RejectCase& row) {
    // A busy state makes a partial write visible: had the fields before the bad one been stored,
    // the comparison with the copy would fail.
    DeviceState state = BusyState();
    const DeviceState before = state;
    const Outcome outcome = HandleDatagram(state, row.datagram);
    EXPECT_EQ(outcome.kind, kind);
    EXPECT_FALSE(outcome.changed);
    EXPECT_FALSE(outcome.reply.has_value());
    EXPECT_EQ(outcome.log, "result=error reason=\"" + row.reason + "\"");
    EXPECT_EQ(state, before);
}

// Replaces the first match only, so the pattern must carry enough context to be unique, such as
// \"#1789#\" with its separators. A pattern that is not in the sample makes replace throw
// std::out_of_range, so a typing error cannot pass as an unchanged command.
std::string SampleWith(std::string_view from, std::string_view to) {
    std::string text(kPaddedSampleWrite);
    return text.replace(text.find(from), from.size(), to);
}

class MalformedWrite : public testing::TestWithParam<RejectCase> {};

TEST_P(MalformedWrite, IsReportedAndChangesNothing) {
    ExpectRejected(DatagramKind::Write, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedWrite,
    testing::Values(
        RejectCase{"StartMarkOnly", "<", "does not end with '>'"},
        RejectCase{"NoEndMark", SampleWith("02>", "02"), "does not end with '>'"},
        RejectCase{"TextAfterEndMark", std::string(kPaddedSampleWrite) + "x", "does not end with '>'"},
        RejectCase{"EndMarkInsideMac", SampleWith("-18-", "->-"), "'>' before the end"},
        RejectCase{"EmptyBody", "<>", "fewer than seven fields"},
        RejectCase{"NoMacField", "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0>",
                   "fewer than seven fields"},
        RejectCase{"StartMarkTwice", "<" + std::string(kPaddedSampleWrite), "telemetry port '<1788' is not hexadecimal"},
        RejectCase{"EmptyPort", SampleWith("<1788#", "<#"), "telemetry port '' is not hexadecimal"},
        RejectCase{"SpaceInPort", SampleWith("<1788#", "< 1788#"), "telemetry port ' 1788' is not hexadecimal"},
        RejectCase{"SignedPort", SampleWith("#1789#", "#-1#"), "H323 port '-1' is not hexadecimal"},
        RejectCase{"PrefixedPort", SampleWith("#1789#", "#0x1789#"), "H323 port '0x1789' is not hexadecimal"},
        RejectCase{"NineDigitPort", SampleWith("#1789#", "#123456789#"), "H323 port '123456789' is not hexadecimal"},
        RejectCase{"FiveOctets", SampleWith("C0.A8.77.01", "C0.A8.77.1.9"),
                   "gateway 'C0.A8.77.1.9' is not four hexadecimal octets"},
        RejectCase{"ThreeOctets", SampleWith("C0.A8.77.8D", "C0.A8.77"),
                   "IP address 'C0.A8.77' is not four hexadecimal octets"},
        RejectCase{"EmptyOctet", SampleWith("C0.A8.77.F0", "C0..77.F0"),
                   "controller IP 'C0..77.F0' is not four hexadecimal octets"},
        RejectCase{"NonHexOctet", SampleWith("FF.FF.FF.00", "FF.FF.FG.00"),
                   "net mask 'FF.FF.FG.00' is not four hexadecimal octets"},
        RejectCase{"DecimalTextWithDots", "<6024#6025#192.168.119.1#x#0.0.0.0#0.0.0.0#m>",
                   "IP address 'x' is not four hexadecimal octets"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClockCase {
    std::string command;
    DeviceClock clock;
};

class AcceptedClock : public testing::TestWithParam<ClockCase> {};

TEST_P(AcceptedClock, IsKeptWithItsFields) {
    DeviceState state;
    // Copied before the command, to show that setting the clock leaves the settings as they were.
    const DeviceValues settings = state.settings;
    const Outcome outcome = HandleDatagram(state, GetParam().command);
    EXPECT_EQ(outcome.kind, DatagramKind::Clock);
    EXPECT_TRUE(outcome.changed);
    EXPECT_FALSE(outcome.reply.has_value());
    EXPECT_EQ(state.clock, GetParam().clock);
    // The log repeats the clock that was taken, so the line alone tells what the device now holds.
    EXPECT_EQ(outcome.log, "result=ok clock=" + FormatClock(GetParam().clock));
    EXPECT_EQ(state.settings, settings);
}

// The rows sit on the edges of the ranges: years 00 and 99, midnight and 23:59:59. The year 00
// means 2000, which is a leap year, so its 29 February is taken; the weekday counts from 1 for
// Monday to 7 for Sunday.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedClock,
                         testing::Values(ClockCase{"USTTIME<24*12*29*07*09*41*07>", {24, 12, 29, 7, 9, 41, 7}},
                                         ClockCase{"USTTIME<00*01*03*01*00*00*00>", {0, 1, 3, 1, 0, 0, 0}},
                                         ClockCase{"USTTIME<99*12*31*04*23*59*59>", {99, 12, 31, 4, 23, 59, 59}},
                                         ClockCase{"USTTIME<24*02*29*04*12*00*00>", {24, 2, 29, 4, 12, 0, 0}},
                                         ClockCase{"USTTIME<00*02*29*02*12*00*00>", {0, 2, 29, 2, 12, 0, 0}}));

TEST(HandleDatagram, ClockFormatsAsDateTimeAndWeekday) {
    // The two-digit year gets 2000 added, and the weekday, fourth in the clock, moves to the end
    // of the text.
    EXPECT_EQ(FormatClock({24, 12, 29, 7, 9, 41, 7}), "2024-12-29T09:41:07 weekday=7");
    EXPECT_EQ(FormatClock({0, 1, 3, 1, 0, 0, 0}), "2000-01-03T00:00:00 weekday=1");
}

// The utility's clock commands for a spread of moments are all taken, field for field.
TEST(HandleDatagram, ClockCommandsOfTheProtocolLibraryAreTaken) {
    std::tm moment{};
    // std::tm counts years from 1900, so 124 is 2024. With the day counted up before each use, the
    // loop runs from 2 January 2024 to 11 March 2026 and crosses 29 February 2024.
    moment.tm_year = 124;
    moment.tm_mday = 1;
    for (int day = 0; day < 800; ++day) {
        // Runs far past the end of January; mktime turns it into a real date in the copy below, so
        // day 32 becomes 1 February.
        moment.tm_mday += 1;
        moment.tm_hour = day % 24;
        moment.tm_min = day % 60;
        moment.tm_sec = (day * 7) % 60;
        std::tm normal = moment;
        // Also fills in the weekday, which the clock command needs. The expected clock is built
        // from this same normalized copy, so a shift of the hour by the local time zone would
        // affect both sides alike.
        std::mktime(&normal);
        DeviceState state;
        const std::string command = BuildClockCommand(normal);
        ASSERT_TRUE(HandleDatagram(state, command).changed) << command;
        // Converts from std::tm to the clock's own counting: 124 % 100 gives year 24, months start
        // at 1 instead of 0, and Sunday is 7 instead of 0.
        const DeviceClock expected{normal.tm_year % 100, normal.tm_mon + 1,  normal.tm_mday,
                                   normal.tm_wday == 0 ? 7 : normal.tm_wday, normal.tm_hour,
                                   normal.tm_min,          normal.tm_sec};
        ASSERT_EQ(state.clock, expected) << command;
    }
}

class MalformedClock : public testing::TestWithParam<RejectCase> {};

TEST_P(MalformedClock, IsReportedAndChangesNothing) {
    ExpectRejected(DatagramKind::Clock, GetParam());
}

// The length is checked first: 7 letters, two marks, seven pairs of digits and six '*' make 29
// bytes. Most rows therefore keep that length, as -1 does in SignInPart, so that they reach the
// later check they are meant for. The day limit follows the month and the year: April ends at 30,
// and 29 February is refused in 2023. Weekday 17 has a valid last digit, which shows that both
// digits count. The bare prefix is enough to make a datagram a clock command, though a malformed
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedClock,
    testing::Values(RejectCase{"PrefixOnly", "USTTIME", "7 bytes, not 29"},
                    RejectCase{"OneShort", "USTTIME<24*12*29*07*09*41*7>", "28 bytes, not 29"},
                    RejectCase{"OneLong", "USTTIME<24*12*29*07*09*41*07>>", "30 bytes, not 29"},
                    RejectCase{"NoStartMark", "USTTIME 24*12*29*07*09*41*07>", "not USTTIME<...>"},
                    RejectCase{"NoEndMark", "USTTIME<24*12*29*07*09*41*07 ", "not USTTIME<...>"},
                    RejectCase{"WrongSeparator", "USTTIME<24*12*29*07:09*41*07>", "parts not separated by '*'"},
                    RejectCase{"SignInPart", "USTTIME<24*12*29*07*09*-1*07>", "a part is not two digits"},
                    RejectCase{"MonthZero", "USTTIME<24*00*29*07*09*41*07>", "month out of range"},
                    RejectCase{"Month13", "USTTIME<24*13*29*07*09*41*07>", "month out of range"},
                    RejectCase{"DayZero", "USTTIME<24*12*00*07*09*41*07>", "day out of range"},
                    RejectCase{"April31", "USTTIME<24*04*31*07*09*41*07>", "day out of range"},
                    RejectCase{"February29NotLeap", "USTTIME<23*02*29*07*09*41*07>", "day out of range"},
                    RejectCase{"SundayAsZero", "USTTIME<24*12*29*00*09*41*07>", "weekday not 01 to 07"},
                    RejectCase{"Weekday8", "USTTIME<24*12*29*08*09*41*07>", "weekday not 01 to 07"},
                    RejectCase{"WeekdayTens", "USTTIME<24*12*29*17*09*41*07>", "weekday not 01 to 07"},
                    RejectCase{"Hour24", "USTTIME<24*12*29*07*24*41*07>", "time out of range"},
                    RejectCase{"Minute60", "USTTIME<24*12*29*07*09*60*07>", "time out of range"},
                    RejectCase{"Second60", "USTTIME<24*12*29*07*09*41*60>", "time out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

struct IgnoredCase {
    const char* name;
    std::string datagram;
    DatagramKind kind;
};

class IgnoredDatagram : public testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredDatagram, GetsNoReplyAndChangesNothing) {
    DeviceState state = BusyState();
    const DeviceState before = state;
    const Outcome outcome = HandleDatagram(state, GetParam().datagram);
    EXPECT_EQ(outcome.kind, GetParam().kind);
    EXPECT_FALSE(outcome.changed);
    EXPECT_FALSE(outcome.reply.has_value());
    // An ignored datagram carries no result at all, unlike a malformed command, whose log gives
    // the reason.
    EXPECT_EQ(outcome.log, "");
    EXPECT_EQ(state, before);
}

// A read must be exactly GO: case, spaces, a line end or a second GO all make it unknown.
// RequestWithNul needs the s suffix, because a plain literal would end at the NUL and become a
// valid GO. An echo is known by its opening \"Replied from \" with the final space, whatever it
// quotes, so a command inside the quotes is not carried out.
INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredDatagram,
    testing::Values(
        IgnoredCase{"EchoOfRead", "Replied from LAB-PC to \"GO\"", DatagramKind::Echo},
        IgnoredCase{"EchoOfReply", "Replied from LAB-PC to \"" + std::string(kSampleReply) + "\"", DatagramKind::Echo},
        IgnoredCase{"EchoOfWrite", "Replied from h to \"" + std::string(kInitialValuesWrite) + "\"", DatagramKind::Echo},
        IgnoredCase{"EchoOfClock", "Replied from h to \"USTTIME<24*12*29*07*09*41*07>\"", DatagramKind::Echo},
        IgnoredCase{"EchoWithEmptyHost", "Replied from ", DatagramKind::Echo},
        IgnoredCase{"Empty", "", DatagramKind::Unknown},
        IgnoredCase{"HalfRequest", "G", DatagramKind::Unknown},
        IgnoredCase{"RequestWithLineEnd", "GO\r\n", DatagramKind::Unknown},
        IgnoredCase{"RequestWithNul", "GO\0"s, DatagramKind::Unknown},
        IgnoredCase{"LowercaseRequest", "go", DatagramKind::Unknown},
        IgnoredCase{"RequestTwice", "GOGO", DatagramKind::Unknown},
        IgnoredCase{"RequestAfterSpace", " GO", DatagramKind::Unknown},
        IgnoredCase{"EchoWithoutSpace", "Replied from", DatagramKind::Unknown},
        IgnoredCase{"LowercaseClock", "usttime<24*12*29*07*09*41*07>", DatagramKind::Unknown},
        IgnoredCase{"WriteAfterAddress", "192.168.1.1" + std::string(kPaddedSampleWrite), DatagramKind::Unknown}),
    [](const auto& info) { return std::string(info.param.name); });

struct RulesCase {
    const char* name;
    DeviceRules rules;
    std::string datagram;
    std::string log;
    bool changed;
    std::string settingsAfter;  // in the reply layout
};

class UnderRules : public testing::TestWithParam<RulesCase> {};

TEST_P(UnderRules, DatagramIsTakenAsTheRulesSay) {
    const RulesCase& row = GetParam();
    DeviceState state = BusyState();
    const DeviceState before = state;
    const Outcome outcome = HandleDatagram(state, row.datagram, row.rules);
    // The rules change what is done with a datagram, not its kind, so an ignored write still
    // counts as a write.
    EXPECT_EQ(outcome.kind, ClassifyDatagram(row.datagram));
    EXPECT_EQ(outcome.log, row.log);
    EXPECT_EQ(outcome.changed, row.changed);
    EXPECT_EQ(BuildSettingsReply(state.settings), row.settingsAfter);
    if (!row.changed) {
        EXPECT_EQ(state, before);
    }
    // Reads are answered whatever the rules, with what the device holds.
    EXPECT_EQ(HandleDatagram(state, "GO", row.rules).reply, row.settingsAfter);
}

// Leaves the MAC limit at its default, so only the handling of well-formed writes differs from
// DeviceRules{}.
const DeviceRules kIgnoreWrites{.ignoreWrites = true};

// The initial values' write with the given MAC text.
std::string WriteWithMac(const std::string& mac) {
    // Without padding, so the text serves as the expected reply as well as the command.
    return "<0#0#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#" + mac + ">";
}

// Ignoring writes comes last: a write with too few fields or too long a MAC is reported as an
// error even when writes are ignored. The MAC limit is inclusive, so 64 bytes pass and 65 do not,
// and it counts bytes, not characters: \\xC0\\xC1\\xC2\\xC3 is 4. A limit of 0 still allows the
// empty MAC. Clock commands are outside both rules.
INSTANTIATE_TEST_SUITE_P(
    Table, UnderRules,
    testing::Values(
        RulesCase{"IgnoredWrite", kIgnoreWrites, std::string(kInitialValuesWrite), "result=ignored", false,
                  std::string(kBusyReply)},
        RulesCase{"IgnoredWriteOfTheSameValues", kIgnoreWrites, std::string(kBusyReply), "result=ignored", false,
                  std::string(kBusyReply)},
        RulesCase{"MalformedWriteStillReported", kIgnoreWrites, "<1#2>", "result=error reason=\"fewer than seven fields\"",
                  false, std::string(kBusyReply)},
        RulesCase{"ClockStillTaken", kIgnoreWrites, "USTTIME<25*01*31*05*10*00*00>",
                  "result=ok clock=2025-01-31T10:00:00 weekday=5", true, std::string(kBusyReply)},
        RulesCase{"WriteTakenByDefault", DeviceRules{}, std::string(kInitialValuesWrite), "result=ok", true,
                  std::string(kInitialValuesWrite)},
        RulesCase{"MacOfTheDefaultLimitTaken", DeviceRules{}, WriteWithMac(std::string(64, 'M')), "result=ok", true,
                  WriteWithMac(std::string(64, 'M'))},
        RulesCase{"MacOneByteOverTheDefaultLimitRefused", DeviceRules{}, WriteWithMac(std::string(65, 'M')),
                  "result=error reason=\"MAC of 65 bytes, more than 64\"", false, std::string(kBusyReply)},
        RulesCase{"MacCountedInBytes", DeviceRules{.maxMac = 3}, WriteWithMac("\xC0\xC1\xC2\xC3"),
                  "result=error reason=\"MAC of 4 bytes, more than 3\"", false, std::string(kBusyReply)},
        RulesCase{"LimitZeroTakesAnEmptyMac", DeviceRules{.maxMac = 0}, WriteWithMac(""), "result=ok", true,
                  WriteWithMac("")},
        RulesCase{"LimitZeroRefusesAnyOther", DeviceRules{.maxMac = 0}, WriteWithMac("m"),
                  "result=error reason=\"MAC of 1 bytes, more than 0\"", false, std::string(kBusyReply)},
        RulesCase{"IgnoringWritesStillRefusesALongMac", DeviceRules{.ignoreWrites = true, .maxMac = 2},
                  WriteWithMac("mac"), "result=error reason=\"MAC of 3 bytes, more than 2\"", false,
                  std::string(kBusyReply)}),
    [](const auto& info) { return std::string(info.param.name); });

// A device silent since a move: it keeps taking writes and clocks, and
// answers again only once it is written the settings it awaits, in any of
// their forms.
TEST(HandleDatagram, SilentDeviceAnswersNoReadUntilItsAwaitedSettingsAreWritten) {
    DeviceState state = BusyState();
    // Set by hand here, because HandleDatagram only sees datagrams and the move itself happens
    // elsewhere. Until these settings are written, reads are received but get no reply.
    state.silentUntil = SampleValues();
    // Reads and checks at once what holds in both phases: a silent device still recognizes the
    // read, and reading alone never ends the silence.
    const auto read = [&] {
        const Outcome outcome = HandleDatagram(state, "GO");
        EXPECT_EQ(outcome.kind, DatagramKind::Read);
        EXPECT_FALSE(outcome.changed);
        return outcome;
    };
    Outcome outcome = read();
    EXPECT_EQ(outcome.reply, std::nullopt);
    EXPECT_EQ(outcome.log, "result=silent");

    struct Step {
        std::string datagram;
        bool silentAfter;
    };
    // The steps share one state, so their order matters: only the last may end the silence, after
    // every other kind of datagram has failed to. It is compared by value, not by text, so the
    // padded 77.01 matches the awaited 77.1.
    const Step steps[] = {
        {std::string(kInitialValuesWrite), true},                   // taken, but not the awaited settings
        {SampleWith("00-AC-6E-24-18-02", "00-AC-6E-24-18-03"), true},  // one field off still waits
        {"USTTIME<25*01*31*05*10*00*00>", true},
        {"<1788#1789>", true},                                      // refused
        {std::string(kPaddedSampleWrite), false},                   // the awaited values, padded
    };
    for (const Step& step : steps) {
        HandleDatagram(state, step.datagram);
        EXPECT_EQ(state.silentUntil.has_value(), step.silentAfter) << step.datagram;
        EXPECT_EQ(read().reply.has_value(), !step.silentAfter) << step.datagram;
    }
    // A second read is answered too, so the silence has ended for good and not just for one
    // request.
    EXPECT_EQ(read().reply, std::string(kSampleReply));
    EXPECT_EQ(read().log, "");
}

TEST(HandleDatagram, TakenWriteTellsTheSettingsItReplaced) {
    DeviceState state = BusyState();
    // Compared with a freshly built BusyState, since state already holds the new values by then.
    // The calls after it show that a refused write, an ignored write and a read replace nothing.
    EXPECT_EQ(HandleDatagram(state, kInitialValuesWrite).replaced, BusyState().settings);
    EXPECT_EQ(HandleDatagram(state, "<1#2>").replaced, std::nullopt);
    EXPECT_EQ(HandleDatagram(state, kInitialValuesWrite, kIgnoreWrites).replaced, std::nullopt);
    EXPECT_EQ(HandleDatagram(state, "GO").replaced, std::nullopt);
}

// The utility's read, write and clock in order, as one setup session sends them.
TEST(HandleDatagram, SessionOfReadWriteClockRead) {
    DeviceState state;
    EXPECT_EQ(ReplyToRead(state), kSampleReply);
    EXPECT_TRUE(HandleDatagram(state, kInitialValuesWrite).changed);
    EXPECT_TRUE(HandleDatagram(state, "USTTIME<24*12*29*07*09*41*07>").changed);
    EXPECT_EQ(ReplyToRead(state), kInitialValuesWrite);
    EXPECT_EQ(state.clock, (DeviceClock{24, 12, 29, 7, 9, 41, 7}));
    // Month 13 is refused after a valid clock was taken, so the clock set earlier must survive.
    EXPECT_FALSE(HandleDatagram(state, "USTTIME<24*13*29*07*09*41*07>").changed);
    EXPECT_EQ(state.clock, (DeviceClock{24, 12, 29, 7, 9, 41, 7}));
}

// Random bytes and damaged commands: nothing throws or crashes, only GO is
// answered, and what the device takes is exactly what the utility's decoder reads.
TEST(HandleDatagram, RandomDatagramsKeepTheInvariants) {
    // A fixed seed makes every run send the same datagrams, so a failure comes back in the same
    // round.
    std::mt19937 random(20241229);
    const std::string seeds[] = {std::string(kPaddedSampleWrite), std::string(kInitialValuesWrite),
                                 "USTTIME<24*12*29*07*09*41*07>", "GO", "Replied from h to \"GO\""};
    constexpr std::string_view kAlphabet = "<>#.*0123456789ABCDEFabcdefGOUSTIME \"\\\r\n";
    // Lives through all the rounds, so each datagram meets whatever the earlier ones left, not a
    // fresh device.
    DeviceState state;
    int taken[2] = {0, 0};  // writes, clocks
    for (int round = 0; round < 20000; ++round) {
        std::string datagram;
        switch (round % 4) {
            case 0: {  // any bytes, now and then up to the largest datagram
                const std::size_t size = round % 997 == 0 ? random() % 65536 : random() % 120;
                for (std::size_t i = 0; i < size; ++i) datagram += static_cast<char>(random());
                break;
            }
            case 1: {  // a command with a few bytes changed, dropped or added
                datagram = seeds[random() % std::size(seeds)];
                // One to three edits. The loop stops once the text is empty, because the position
                // below is taken modulo its size and would divide by zero. An edit may put back
                // the same byte, so some commands stay valid.
                for (int edits = 1 + static_cast<int>(random() % 3); edits > 0 && !datagram.empty(); --edits) {
                    const std::size_t at = random() % datagram.size();
                    const char byte = kAlphabet[random() % kAlphabet.size()];
                    switch (random() % 3) {
                        case 0: datagram[at] = byte; break;
                        case 1: datagram.erase(at, 1); break;
                        default: datagram.insert(at, 1, byte); break;
                    }
                }
                break;
            }
            case 2: {  // the clock layout with values just around their ranges
                // Each value is drawn below its limit, so the month is 0 to 13, the day 0 to 32,
                // the weekday 0 to 8 and the hour 0 to 24: one step outside the valid range is
                // always possible, except for the year.
                constexpr unsigned kLimits[] = {100, 14, 33, 9, 25, 61, 61};
                datagram = "USTTIME<";
                for (const unsigned limit : kLimits) {
                    const unsigned value = random() % limit;
                    // Writes two digits whatever the value, 7 as 07, so the length stays right and
                    // only the ranges can fail.
                    datagram += std::to_string(value / 10) + std::to_string(value % 10) + "*";
                }
                // Turns the '*' after the last part into the end mark, which completes the 29
                // bytes.
                datagram.back() = '>';
                break;
            }
            default: {  // protocol characters only
                // The opening makes the datagram a write or a clock command, so the random rest
                // reaches the parsers instead of being dismissed as unknown.
                datagram = random() % 2 ? "<" : "USTTIME<";
                for (std::size_t n = random() % 70; n > 0; --n) datagram += kAlphabet[random() % kAlphabet.size()];
                break;
            }
        }
        const DeviceState before = state;
        const Outcome outcome = HandleDatagram(state, datagram);
        // Holds in both directions only because this state is never silent: each read is answered
        // and nothing else is.
        ASSERT_EQ(outcome.reply.has_value(), outcome.kind == DatagramKind::Read) << datagram;
        if (!outcome.changed) {
            ASSERT_EQ(state, before) << datagram;
        } else if (outcome.kind == DatagramKind::Write) {
            DeviceSettings decoded;
            // The protocol library decodes the same datagram independently. The two sides hold
            // different types, so they are compared in the decimal form the utility shows.
            DecodeSettingsReply(datagram, decoded);
            ASSERT_EQ(DisplaySettings(state.settings), decoded) << datagram;
            ASSERT_EQ(state.clock, before.clock);
            ++taken[0];
        } else {
            // A change that was not a write can only come from a clock command, and that must
            // leave the settings alone.
            ASSERT_EQ(outcome.kind, DatagramKind::Clock) << datagram;
            ASSERT_EQ(state.settings, before.settings);
            ++taken[1];
        }
        // Whatever the device holds, its reply reads back as the same values.
        const std::string reply = BuildSettingsReply(state.settings);
        // Checked after every round, including those that changed nothing. Reply and parser must
        // be exact inverses, even for a MAC of odd bytes, or a device could not be given back the
        // settings it once reported.
        ASSERT_EQ(ParseSettingsText(reply).value, state.settings) << reply;
        DeviceSettings decodedReply;
        DecodeSettingsReply(reply, decodedReply);
        ASSERT_EQ(decodedReply, DisplaySettings(state.settings)) << reply;
    }
    // The damaged commands must reach the accepting paths, or the checks above say little.
    EXPECT_GT(taken[0], 200);
    EXPECT_GT(taken[1], 200);
}

}  // namespace
}  // namespace tirv::sim
