#pragma once

// Calendar dates of the proleptic Gregorian calendar, read and written as "yyyy-MM-dd".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::calc {

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);

// Days since 1970-01-01 (negative before it), and back.
std::int64_t daysFromCivil(CivilDate date);
CivilDate civilFromDays(std::int64_t days);

// 0 for Monday through 6 for Sunday.
int weekdayFromMonday(CivilDate date);

CivilDate addDays(CivilDate date, std::int64_t days);

// The date with the month moved by `months`, the day clamped to the length of the new month.
CivilDate addMonths(CivilDate date, int months);

// Exactly "yyyy-MM-dd" naming a real day of the years 0000 to 9999; anything else gives none.
std::optional<CivilDate> parseIsoDate(std::string_view text);
std::string formatIsoDate(CivilDate date);

// The machine's local calendar date now.
CivilDate todayLocal();

}  // namespace velmora::calc
