/*
 * Converts between calendar dates, day counts since 1970-01-01 and "yyyy-MM-dd" text. addDays
 * converts to a day count, adds and converts back, weekdayFromMonday reads that count modulo 7,
 * and addMonths works on a month index instead. Parsing checks the shape, the digits and the real
 * length of the month; formatting writes fixed-width zero-padded fields.
 */
#include "core/calc/dates.h"

#include <ctime>

namespace velmora::calc {

// Every 4th year leaps except centuries not divisible by 400: 2000 leaps, 1900 does not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil / civil_from_days: eras of 400 years starting on 1 March.
std::int64_t daysFromCivil(CivilDate date) {
    // Counting years from March puts the leap day last, so January and February belong to the
    // previous year.
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t m = date.month;
    const std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Each era spans 146097 days, 400 × 365 plus 97 leap days.
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    // Subtracting 146096 before dividing makes the division round down, so a negative count falls
    // in era -1 or lower rather than era 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

int weekdayFromMonday(CivilDate date) {
    // 1970-01-01 was a Thursday (3 counting from Monday).
    const std::int64_t shifted = (daysFromCivil(date) + 3) % 7;
    // % keeps the sign of a negative count: 1969-12-28 gives -4, and (-4 + 3) % 7 = -1 is raised
    // to 6, Sunday.
    return static_cast<int>(shifted < 0 ? shifted + 7 : shifted);
}

CivilDate addDays(CivilDate date, std::int64_t days) { return civilFromDays(daysFromCivil(date) + days); }

CivilDate addMonths(CivilDate date, int months) {
    const int index = date.year * 12 + (date.month - 1) + months;
    // Floor division for negative indices: index -1 gives year (-1 - 11) / 12 = -1 and month -1 +
    // 12 + 1 = 12.
    const int year = index >= 0 ? index / 12 : (index - 11) / 12;
    const int month = index - year * 12 + 1;
    // 2024-01-31 plus one month reaches February 2024, whose 29 days clamp the day to 29.
    const int lastDay = daysInMonth(year, month);
    return {year, month, date.day > lastDay ? lastDay : date.day};
}

namespace {

// Callers here pass only 2 or 4 characters, so the value stays below 10000; a sign or a space
// gives none.
std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Fills right to left with zero padding; digits beyond the width are dropped.
char* writeDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

std::optional<CivilDate> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digits(text.substr(0, 4));
    const auto month = digits(text.substr(5, 2));
    const auto day = digits(text.substr(8, 2));
    if (!year || !month || !day || *month < 1 || *month > 12) return std::nullopt;
    // The real length of the month rejects days such as 2023-02-29.
    if (*day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    return CivilDate{*year, *month, *day};
}

std::string formatIsoDate(CivilDate date) {
    // Years outside 0000-9999 never come from parsed dates; the digits wrap rather than overflow.
    std::string text(10, '-');
    writeDigits(text.data(), ((date.year % 10000) + 10000) % 10000, 4);
    writeDigits(text.data() + 5, date.month, 2);
    writeDigits(text.data() + 8, date.day, 2);
    return text;
}

CivilDate todayLocal() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace velmora::calc
