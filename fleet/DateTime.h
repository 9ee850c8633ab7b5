#pragma once
// The date-time texts the tools take: the device clock's 'YYYY-MM-DD hh:mm:ss'
// (tirvctl clock --time, the collection's clock module) and the journal's
// 'YYYY-MM-DDThh:mm:ss+hh:mm'. One strict reader for both: every field has
// its own digits (no sign, no space), the date is a real one, hours 0 to 23,
// minutes and seconds 0 to 59.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Checked.h"

namespace tirv::fleet {

// "YYYY-MM-DD<separator>hh:mm:ss" exactly: the broken-down time with its
// weekday, none for any other text.
std::optional<std::tm> ReadDateTime(std::string_view text, char separator);

// "+hh:mm" or "-hh:mm" exactly: the offset from UTC in seconds.
std::optional<long> ReadUtcOffset(std::string_view text);

// The years the device's clock holds.
inline constexpr int kClockFirstYear = 2000;
inline constexpr int kClockLastYear = 2099;

// A time the device's clock takes: 'YYYY-MM-DD hh:mm:ss' of kClockFirstYear
// to kClockLastYear.
Checked<std::tm> CheckClockTime(std::string_view text);

// The clock's time in the form CheckClockTime() reads.
std::string ClockTimeText(const std::tm& time);

}  // namespace tirv::fleet
