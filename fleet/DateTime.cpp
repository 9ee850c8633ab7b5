#include "fleet/DateTime.h"

#include <chrono>

#include "fleet/Values.h"

namespace tirv::fleet {

namespace {

// The number written by text[at, at + count), digits only.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::tm> ReadDateTime(std::string_view text, char separator) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
    const auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                           std::chrono::day(static_cast<unsigned>(*d))};
    if (!date.ok()) return std::nullopt;
    std::tm tm{};
    tm.tm_year = *y - 1900;
    tm.tm_mon = *mo - 1;
    tm.tm_mday = *d;
    tm.tm_hour = *h;
    tm.tm_min = *mi;
    tm.tm_sec = *s;
    tm.tm_wday = static_cast<int>(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding());
    return tm;
}

std::optional<long> ReadUtcOffset(std::string_view text) {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    const auto h = Digits(text, 1, 2), m = Digits(text, 4, 2);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    return (*h * 60L + *m) * 60 * (text[0] == '-' ? -1 : 1);
}

Checked<std::tm> CheckClockTime(std::string_view text) {
    const auto time = ReadDateTime(text, ' ');
    const int year = time ? time->tm_year + 1900 : 0;
    if (!time || year < kClockFirstYear || year > kClockLastYear) {
        return {{}, Quote(text) + " is not a time 'YYYY-MM-DD hh:mm:ss' of " + std::to_string(kClockFirstYear) +
                        " to " + std::to_string(kClockLastYear)};
    }
    return {time, {}};
}

std::string ClockTimeText(const std::tm& time) {
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &time);
    return text;
}

}  // namespace tirv::fleet
