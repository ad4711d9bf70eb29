/*
 * Tests the conversion between calendar dates and day numbers counted from 1970-01-01, the weekday
 * index counted from Monday, month addition that clamps the day, and strict ISO date parsing and
 * formatting.
 */
#include "core/calc/dates.h"

#include <gtest/gtest.h>

namespace velmora::calc {
namespace {

TEST(CivilDays, KnownDaysAndRoundTripOverFourCenturies) {
    EXPECT_EQ(daysFromCivil({1970, 1, 1}), 0);
    EXPECT_EQ(daysFromCivil({2000, 3, 1}), 11017);
    EXPECT_EQ(daysFromCivil({1969, 12, 31}), -1);
    EXPECT_EQ(civilFromDays(daysFromCivil({2024, 2, 29})), (CivilDate{2024, 2, 29}));
    // Every day from 1800 to 2200 follows the one before it.
    CivilDate expected{1800, 1, 1};
    // Each of about 146,000 days is checked both ways against a date stepped by hand with
    // daysInMonth. The walk crosses 1800, 1900 and 2100, which are not leap years, and 2000, which
    // is.
    for (std::int64_t day = daysFromCivil({1800, 1, 1}); day <= daysFromCivil({2200, 12, 31}); ++day) {
        ASSERT_EQ(civilFromDays(day), expected) << day;
        ASSERT_EQ(daysFromCivil(expected), day);
        if (++expected.day > daysInMonth(expected.year, expected.month)) {
            expected.day = 1;
            if (++expected.month > 12) {
                expected.month = 1;
                ++expected.year;
            }
        }
    }
}

TEST(CivilDays, WeekdaysCountFromMonday) {
    EXPECT_EQ(weekdayFromMonday({2024, 6, 10}), 0);  // Monday
    EXPECT_EQ(weekdayFromMonday({2024, 6, 16}), 6);  // Sunday
    // A day before 1970 has a negative day number and must still give a weekday of 0–6.
    EXPECT_EQ(weekdayFromMonday({1969, 12, 29}), 0);
}

TEST(CivilDays, AddMonthsClampsTheDay) {
    // 31 March minus one month clamps to 29 February in leap 2024, and 29 February minus twelve
    // months clamps to 28 February 2023.
    EXPECT_EQ(addMonths({2024, 3, 31}, -1), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(addMonths({2024, 2, 29}, -12), (CivilDate{2023, 2, 28}));
    EXPECT_EQ(addMonths({2024, 1, 15}, -1), (CivilDate{2023, 12, 15}));
    EXPECT_EQ(addMonths({2023, 12, 31}, 2), (CivilDate{2024, 2, 29}));
}

TEST(IsoDateText, ParsesOnlyRealDaysInTheExactForm) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Only a four-digit year, two-digit month and two-digit day joined by hyphens, with nothing
    // after, are accepted, and only for real days. Years 0000 and 9999 are included.
    const Case cases[] = {
        {"2024-02-29", true},  {"2023-02-29", false},  {"2024-13-01", false}, {"2024-00-10", false},
        {"2024-04-31", false}, {"0000-01-01", true},   {"9999-12-31", true},  {"2024-1-01", false},
        {"2024/01/01", false}, {"2024-01-01T", false}, {"", false},           {"abcd-ef-gh", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIsoDate(c.text).has_value(), c.valid) << c.text;
    // Formatting pads the year back to four digits.
    EXPECT_EQ(formatIsoDate(*parseIsoDate("0987-06-05")), "0987-06-05");
}

}  // namespace
}  // namespace velmora::calc
