/*
 * Checks how named presets and custom ranges turn into inclusive ISO date ranges as of a given
 * day, and how bad keys and dates are reported with their values. It also checks how a fiscal year
 * to date follows from its start month, how a year-month is labelled in Japanese, and the display
 * order of the presets.
 */
#include "core/calc/period.h"

#include <gtest/gtest.h>

#include "core/calc/errors.h"

namespace velmora::calc {
namespace {

// Dereferences the parse result without checking it, so only well-formed dates are passed in.
CivilDate day(const char* text) { return *parseIsoDate(text); }

TEST(ResolvePeriod, PresetsAsOfAGivenDay) {
    struct Case {
        const char* key;
        const char* today;
        DateRange expected;
    };
    // Weeks start on Monday. 2023-01-01 is a Sunday, so its week starts in 2022. lastMonth from
    // 2024-03-31 ends on 29 February of a leap year. lastYear runs from 1 January of the previous
    // year to the same day a year back, so 2024-02-29 ends on 2023-02-28.
    const Case cases[] = {
        {"today", "2024-06-16", {"2024-06-16", "2024-06-16"}},
        {"week", "2024-06-16", {"2024-06-10", "2024-06-16"}},  // Sunday: back to Monday
        {"week", "2024-06-10", {"2024-06-10", "2024-06-10"}},  // Monday: that day alone
        {"week", "2024-01-03", {"2024-01-01", "2024-01-03"}},
        {"week", "2023-01-01", {"2022-12-26", "2023-01-01"}},
        {"month", "2024-06-16", {"2024-06-01", "2024-06-16"}},
        {"lastMonth", "2024-03-31", {"2024-02-01", "2024-02-29"}},
        {"lastMonth", "2024-01-15", {"2023-12-01", "2023-12-31"}},
        {"year", "2024-06-16", {"2024-01-01", "2024-06-16"}},
        {"lastYear", "2024-02-29", {"2023-01-01", "2023-02-28"}},
        {"lastYear", "2024-06-16", {"2023-01-01", "2023-06-16"}},
        {"all", "2024-06-16", {"0000-01-01", "9999-12-31"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolvePeriod(c.key, {}, day(c.today)), c.expected) << c.key << " on " << c.today;
    }
}

TEST(ResolvePeriod, CustomRangeFallsBackToToday) {
    const CivilDate today = day("2024-06-16");
    // A missing start or end is filled with today's date, and an empty text counts as missing. A
    // start of today with a later end still gives that range.
    EXPECT_EQ(resolvePeriod("custom", {"2024-01-01", std::nullopt}, today), (DateRange{"2024-01-01", "2024-06-16"}));
    EXPECT_EQ(resolvePeriod("custom", {std::nullopt, "2024-07-01"}, today), (DateRange{"2024-06-16", "2024-07-01"}));
    EXPECT_EQ(resolvePeriod("custom", {"", ""}, today), (DateRange{"2024-06-16", "2024-06-16"}));
    EXPECT_EQ(resolvePeriod("custom", {"2023-02-01", "2023-03-01"}, today), (DateRange{"2023-02-01", "2023-03-01"}));
    // Outside "custom" the range given is ignored.
    EXPECT_EQ(resolvePeriod("today", {"bad", "bad"}, today), (DateRange{"2024-06-16", "2024-06-16"}));
}

TEST(ResolvePeriod, BadInputIsReportedWithItsValue) {
    const CivilDate today = day("2024-06-16");
    // Returns the message of the AnalyticsInputError thrown, or "no error", so each check compares
    // the whole text, including the bad value.
    const auto messageOf = [&](const char* key, CustomRange custom) -> std::string {
        try {
            resolvePeriod(key, custom, today);
        } catch (const AnalyticsInputError& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(messageOf("decade", {}), "期間の指定が不明です: decade");
    // 2024-02-30 has the right shape but is not a real day, and it is still refused.
    EXPECT_EQ(messageOf("custom", {"2024-02-30", std::nullopt}), "期間の開始日が正しくありません: 2024-02-30");
    // Only hyphenated dates are read, so the slashed end date is refused.
    EXPECT_EQ(messageOf("custom", {"2024-01-01", "2024/02/01"}), "期間の終了日が正しくありません: 2024/02/01");
    EXPECT_EQ(messageOf("custom", {"abc", std::nullopt}), "期間の開始日が正しくありません: abc");
}

TEST(ResolvePeriod, DefaultsToTheLocalDate) {
    // With no day given the period is resolved as of todayLocal(), and "today" gives a single day.
    const auto range = resolvePeriod("today");
    EXPECT_EQ(range.start, formatIsoDate(todayLocal()));
    EXPECT_EQ(range.start, range.end);
}

TEST(FiscalYearToDate, StartsInThePreviousYearBeforeTheStartMonth) {
    // With an April start, the last day of March still belongs to the fiscal year begun the
    // previous April, while 1 April opens a new one.
    EXPECT_EQ(fiscalYearToDate(4, day("2024-03-31")), (DateRange{"2023-04-01", "2024-03-31"}));
    EXPECT_EQ(fiscalYearToDate(4, day("2024-04-01")), (DateRange{"2024-04-01", "2024-04-01"}));
    EXPECT_EQ(fiscalYearToDate(1, day("2024-01-01")), (DateRange{"2024-01-01", "2024-01-01"}));
    EXPECT_EQ(fiscalYearToDate(12, day("2024-11-30")), (DateRange{"2023-12-01", "2024-11-30"}));
    // A month outside 1-12 counts as January.
    EXPECT_EQ(fiscalYearToDate(0, day("2024-05-05")), (DateRange{"2024-01-01", "2024-05-05"}));
    EXPECT_EQ(fiscalYearToDate(13, day("2024-05-05")), (DateRange{"2024-01-01", "2024-05-05"}));
}

// Only a year followed by a month from 01 to 12 becomes "YYYY年M月", with the leading zero dropped.
// Anything else, a full date included, comes back unchanged.
TEST(FormatMonthLabel, JapaneseMonthOrTheTextUnchanged) {
    EXPECT_EQ(formatMonthLabel("2024-03"), "2024年3月");
    EXPECT_EQ(formatMonthLabel("2024-12"), "2024年12月");
    EXPECT_EQ(formatMonthLabel("abc"), "abc");
    EXPECT_EQ(formatMonthLabel("2024-13"), "2024-13");
    EXPECT_EQ(formatMonthLabel("2024-03-01"), "2024-03-01");
    EXPECT_EQ(formatMonthLabel(""), "");
}

// Checks each preset's key and label by position, in the order the presets are shown.
TEST(PeriodPresets, KeysAndLabelsInDisplayOrder) {
    const char* keys[] = {"today", "week", "month", "lastMonth", "year", "lastYear", "all", "custom"};
    const char* labels[] = {"今日", "今週", "今月", "先月", "今年", "前年", "全期間", "カスタム"};
    for (std::size_t i = 0; i < PERIOD_PRESETS.size(); ++i) {
        EXPECT_EQ(PERIOD_PRESETS[i].key, keys[i]);
        EXPECT_EQ(PERIOD_PRESETS[i].label, labels[i]);
    }
}

}  // namespace
}  // namespace velmora::calc
