// The one date-time reader: every field its own digits, every range, a real
// date; the device clock's years on top for the clock's time.

#include "fleet/DateTime.h"

#include <gtest/gtest.h>

namespace tirv::fleet {
namespace {

TEST(ReadDateTime, ReadsEveryFieldAndTheWeekday) {
    const auto time = ReadDateTime("2024-02-29 23:59:58", ' ');
    ASSERT_TRUE(time);
    EXPECT_EQ(time->tm_year, 124);
    EXPECT_EQ(time->tm_mon, 1);
    EXPECT_EQ(time->tm_mday, 29);
    EXPECT_EQ(time->tm_hour, 23);
    EXPECT_EQ(time->tm_min, 59);
    EXPECT_EQ(time->tm_sec, 58);
    EXPECT_EQ(time->tm_wday, 4);  // a Thursday
    EXPECT_EQ(ClockTimeText(*time), "2024-02-29 23:59:58");
    EXPECT_TRUE(ReadDateTime("1970-01-01T00:00:00", 'T'));
}

TEST(ReadDateTime, RefusesEveryOtherText) {
    for (const char* bad : {"", "2024-01-01 -1:-5:-9", "2024-01-01 +1:+2:+3", "2024-01-01  1: 2: 3",
                            "2024- 1- 1 01:02:03", "-024-01-01 01:02:03", "2024-01-01 01:02:0x",
                            "2024-00-10 01:02:03", "2024-13-10 01:02:03", "2024-01-00 01:02:03",
                            "2023-02-29 01:02:03", "2024-04-31 01:02:03", "2024-01-01 24:00:00",
                            "2024-01-01 00:60:00", "2024-01-01 00:00:60", "2024-01-01T01:02:03",
                            "2024-01-01 01:02:03 ", "2024-01-01 1:02:03", "2024/01/01 01:02:03"}) {
        EXPECT_FALSE(ReadDateTime(bad, ' ')) << bad;
    }
}

TEST(ReadUtcOffset, ReadsSignedHoursAndMinutes) {
    EXPECT_EQ(ReadUtcOffset("+01:00"), 3600);
    EXPECT_EQ(ReadUtcOffset("-00:30"), -1800);
    for (const char* bad : {"", "01:00", "+1:00", "+ 1:00", "+01:-1", "+24:00", "+01:60", "+01:00x", "Z"}) {
        EXPECT_FALSE(ReadUtcOffset(bad)) << bad;
    }
}

TEST(CheckClockTime, TakesTheDevicesYearsOnly) {
    struct Case {
        const char* text;
        bool taken;
    };
    for (const Case& c : {Case{"2000-01-01 00:00:00", true}, Case{"2099-12-31 23:59:59", true},
                          Case{"1999-12-31 23:59:59", false}, Case{"2100-01-01 00:00:00", false},
                          Case{"2024-01-01 -1:-5:-9", false}}) {
        const auto checked = CheckClockTime(c.text);
        EXPECT_EQ(checked.value.has_value(), c.taken) << c.text;
        if (!c.taken) {
            EXPECT_EQ(checked.error, "'" + std::string(c.text) + "' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099");
        }
    }
}

}  // namespace
}  // namespace tirv::fleet
