// The outgoing messages: read request, settings write command, clock command.

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "support/ProtocolPrinters.h"

namespace tirv {
namespace {

using test::ExpectConversionError;

// Pins the exact text of the messages built for the device: the fixed read request, the settings
// write with its two ports turned into hexadecimal, and the clock command with its fixed width.
// Tables of inputs and expected strings drive most checks, and a sweep over about four years of
// dates compares the clock command with the calendar. The last test covers the echo text, which
// quotes a received datagram.
TEST(ReadRequest, IsExactlyTheTwoBytesGO) {
    ASSERT_EQ(kReadRequest.size(), 2u);
    EXPECT_EQ(std::memcmp(kReadRequest.data(), "GO", 2), 0);
}

// The seven inputs stand in the order of the arguments and of the fields in the command. They are
// all strings, so two swapped values would still compile and only the comparison would show it.
struct WriteCase {
    std::string name;
    std::string telemetry, h323, gateway, ip, controller, mask, mac;
    std::string command;
};

class BuildSettingsWriteGives : public testing::TestWithParam<WriteCase> {};

TEST_P(BuildSettingsWriteGives, TheCommand) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(BuildSettingsWrite(c.telemetry, c.h323, c.gateway, c.ip, c.controller, c.mask, c.mac),
              c.command);
}

// The two ports are parsed as integers and written back in hexadecimal, so 6024 becomes 1788,
// 70000 becomes 11170 and -1 becomes its 32-bit pattern FFFFFFFF. The other five texts go in as
// they are, joined by '#' between '<' and '>'.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSettingsWriteGives,
    testing::Values(
        WriteCase{"WorkedExample", "6024", "6025", "C0.A8.77.01", "C0.A8.77.8D", "C0.A8.77.F0",
                  "FF.FF.FF.00", "00-AC-6E-24-18-02",
                  "<1788#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>"},
        WriteCase{"InitialValues", "0", "0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0",
                  "00:00:00:00:00:00",
                  "<0#0#0.0.0.0#0.0.0.0#0.0.0.0#0.0.0.0#00:00:00:00:00:00>"},
        WriteCase{"PortsWithoutRangeLimit", "70000", "-1", "a", "b", "c", "d", "m",
                  "<11170#FFFFFFFF#a#b#c#d#m>"},
        WriteCase{"PortsAsAnyIntegerText", " 6024", "$1789", "a", "b", "c", "d", "m",
                  "<1788#1789#a#b#c#d#m>"},
        WriteCase{"PortsInHexPrefixes", "0x1788", "X1789", "a", "b", "c", "d", "m",
                  "<1788#1789#a#b#c#d#m>"},
        // Forms and MAC are joined unchecked, whatever they hold.
        WriteCase{"UncheckedTexts", "1", "2", "", "1.2.3.4.5", "zz", "0.0.0.0", "a#b>c\xC0",
                  "<1#2##1.2.3.4.5#zz#0.0.0.0#a#b>c\xC0>"}),
    [](const auto& info) { return info.param.name; });

// badText is the port text that the error must quote, spaces included; it is empty when the
// offending port is empty.
struct BadPortsCase {
    std::string telemetry, h323, badText;
};

class BuildSettingsWriteFails : public testing::TestWithParam<BadPortsCase> {};

TEST_P(BuildSettingsWriteFails, NamingTheFirstBadPort) {
    const BadPortsCase& c = GetParam();
    ExpectConversionError(
        [&] {
            // The addresses and the MAC are fixed and harmless here, so only a port can cause the
            // failure.
            const std::string command = BuildSettingsWrite(c.telemetry, c.h323, "0.0.0.0", "0.0.0.0",
                                                           "0.0.0.0", "0.0.0.0", "00:00:00:00:00:00");
            // Reached only if nothing was thrown; it shows the command that was built, and the
            // helper then adds its own failure.
            ADD_FAILURE() << "built a command: " << command;
        },
        c.badText);
}

// A trailing space is refused and stays in the quoted text. "C0" fails because hex digits without
// a prefix are read as decimal.
INSTANTIATE_TEST_SUITE_P(Cases, BuildSettingsWriteFails,
                         testing::Values(BadPortsCase{"6024 ", "6025", "6024 "},
                                         BadPortsCase{"", "6025", ""},
                                         BadPortsCase{"6024", "", ""},
                                         BadPortsCase{"6024", "abc", "abc"},
                                         BadPortsCase{"2147483648", "0", "2147483648"},
                                         // Telemetry is read first.
                                         BadPortsCase{"bad1", "bad2", "bad1"},
                                         BadPortsCase{"C0", " 1.5", "C0"}));

// One reading of the local clock, as localtime would fill it in.
std::tm Clock(int year, int month, int day, int weekDay, int hour, int minute, int second) {
    // Zeroing first leaves the fields not set below, such as tm_yday and tm_isdst, at 0. Nothing
    // is normalised, so the caller must pass a week day that fits the date, and a leap second of
    // 60 survives.
    std::tm t{};
    // tm counts years from 1900 and, on the next line, months from 0: December 2024 is stored as
    // 124 and 11.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = weekDay;  // Sunday 0
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

struct ClockCase {
    std::string name;
    std::tm time;
    std::string command;
};

class BuildClockCommandGives : public testing::TestWithParam<ClockCase> {};

TEST_P(BuildClockCommandGives, TheCommand) {
    const std::string command = BuildClockCommand(GetParam().time);
    EXPECT_EQ(command, GetParam().command);
    // The length is fixed: 8 characters of "USTTIME<", seven two-digit parts, six '*' and one '>'
    // make 29.
    EXPECT_EQ(command.size(), 29u);
}

// The parts are year, month, day, week day, hour, minute and second. The year keeps its last two
// digits, so 1999 gives 99 and both 2000 and 2100 give 00. Sunday is 0 in tm but 07 in the
// command; the other days keep their number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildClockCommandGives,
    testing::Values(
        ClockCase{"Monday3Jan2000", Clock(2000, 1, 3, 1, 0, 0, 0), "USTTIME<00*01*03*01*00*00*00>"},
        ClockCase{"Sunday29Dec2024", Clock(2024, 12, 29, 0, 9, 41, 7),
                  "USTTIME<24*12*29*07*09*41*07>"},
        ClockCase{"Tuesday", Clock(2025, 1, 7, 2, 23, 59, 59), "USTTIME<25*01*07*02*23*59*59>"},
        ClockCase{"Wednesday", Clock(2025, 1, 8, 3, 12, 0, 1), "USTTIME<25*01*08*03*12*00*01>"},
        ClockCase{"Thursday", Clock(2025, 1, 9, 4, 1, 2, 3), "USTTIME<25*01*09*04*01*02*03>"},
        ClockCase{"Friday", Clock(2025, 1, 10, 5, 10, 20, 30), "USTTIME<25*01*10*05*10*20*30>"},
        ClockCase{"Saturday", Clock(2025, 1, 11, 6, 4, 5, 6), "USTTIME<25*01*11*06*04*05*06>"},
        ClockCase{"Sunday", Clock(2025, 1, 12, 0, 7, 8, 9), "USTTIME<25*01*12*07*07*08*09>"},
        ClockCase{"Year1999", Clock(1999, 12, 31, 5, 23, 59, 59), "USTTIME<99*12*31*05*23*59*59>"},
        ClockCase{"Year2009", Clock(2009, 9, 9, 3, 9, 9, 9), "USTTIME<09*09*09*03*09*09*09>"},
        ClockCase{"Year2100", Clock(2100, 1, 1, 5, 0, 0, 0), "USTTIME<00*01*01*05*00*00*00>"},
        ClockCase{"LeapSecond", Clock(2016, 12, 31, 6, 23, 59, 60),
                  "USTTIME<16*12*31*06*23*59*60>"}),
    [](const auto& info) { return info.param.name; });

// Every day of several years, at a time that moves through the day: the
// command keeps its shape and its week day agrees with the calendar.
TEST(BuildClockCommand, AlwaysTwentyNineCharactersWithIsoWeekDay) {
    const std::time_t start = 946684800;  // 2000-01-01 00:00:00 UTC, a Saturday
    // The 1464 days run from 2000-01-01 to 2004-01-03 and so take in the leap day of 2000.
    for (int day = 0; day < 4 * 366; ++day) {
        // The time of day moves on by 3607 seconds, or 1:00:07, with each date. The remainder
        // keeps it below one day, so it can't push the date forward: day 24 gives 86568 % 86400 =
        // 168, or 00:02:48.
        const std::time_t when = start + day * 86400 + (day * 3607) % 86400;
        std::tm t{};
        // UTC is used so that the time zone of the test machine can't shift the date or the week
        // day.
        ASSERT_NE(gmtime_r(&when, &t), nullptr);
        const std::string command = BuildClockCommand(t);
        SCOPED_TRACE(command);
        // Must stop the test on a wrong length, since the checks below index up to position 27 and
        // take substrings.
        ASSERT_EQ(command.size(), 29u);
        EXPECT_EQ(command.substr(0, 8), "USTTIME<");
        EXPECT_EQ(command.back(), '>');
        for (std::size_t part = 0; part < 7; ++part) {
            // A part takes two digits and one separator, so part 0 starts at 8, the week day (part
            // 3) at 17 and the seconds (part 6) at 26.
            const std::size_t at = 8 + part * 3;
            // The cast matters because isdigit is undefined for a negative char value.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(command[at])));
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(command[at + 1])));
            // The last part is followed by '>', not by '*'.
            if (part < 6) {
                EXPECT_EQ(command[at + 2], '*');
            }
        }
        // Day 0 gives 6 for Saturday, day 1 gives 7 % 7 = 0 and so 7 for Sunday, and day 2 gives 1
        // for Monday.
        const int isoWeekDay = (6 + day) % 7 == 0 ? 7 : (6 + day) % 7;  // day 0 is Saturday
        EXPECT_EQ(command[17], '0');
        EXPECT_EQ(command[18], static_cast<char>('0' + isoWeekDay));
        EXPECT_EQ(std::stoi(command.substr(8, 2)), (t.tm_year + 1900) % 100);
    }
}

TEST(EchoText, WrapsTheDatagramAfterTheHostName) {
    EXPECT_EQ(EchoText("LAB-PC", "GO"), "Replied from LAB-PC to \"GO\"");
    EXPECT_EQ(EchoText("LAB-PC", "GO").size(), 27u);
    const std::string reply = "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
    // The fixed text and "LAB-PC" take 25 characters, and the reply adds 75.
    EXPECT_EQ(EchoText("LAB-PC", reply).size(), 100u);
    EXPECT_EQ(EchoText("LAB-PC", ""), "Replied from LAB-PC to \"\"");
    // The lengths are passed because a string built from a bare literal would end at the NUL. The
    // expected 24 are 20 in front, three of data and the closing quote.
    EXPECT_EQ(EchoText("PC", std::string("A\0B", 3)), std::string("Replied from PC to \"A\0B\"", 24));
}

}  // namespace
}  // namespace tirv
