/*
 * Turns period keys into DateRange values by formatting dates computed from today, and validates
 * custom ranges. The results are compared as text by isDateInRange, so every date must be in the
 * zero-padded form.
 */
#include "core/calc/period.h"

#include "core/calc/errors.h"

namespace velmora::calc {

namespace {

std::string customDate(const std::optional<std::string>& text, CivilDate today, std::string_view which) {
    // An absent or empty end becomes today, so a custom range with neither end covers only today.
    if (!text || text->empty()) return formatIsoDate(today);
    if (!parseIsoDate(*text)) {
        throw AnalyticsInputError("期間の" + std::string(which) + "が正しくありません: " + *text);
    }
    // The accepted text is returned unchanged; parseIsoDate takes only the exact 10-character
    // form, so it compares like a formatted date.
    return *text;
}

}  // namespace

DateRange resolvePeriod(std::string_view key, const CustomRange& custom, CivilDate today) {
    const std::string todayText = formatIsoDate(today);
    if (key == "today") return {todayText, todayText};
    // Goes back weekdayFromMonday days: a Wednesday (2) starts its week two days earlier, on the
    // Monday.
    if (key == "week") return {formatIsoDate(addDays(today, -weekdayFromMonday(today))), todayText};
    if (key == "month") return {formatIsoDate({today.year, today.month, 1}), todayText};
    if (key == "lastMonth") {
        const CivilDate first = addMonths({today.year, today.month, 1}, -1);
        return {formatIsoDate(first), formatIsoDate({first.year, first.month, daysInMonth(first.year, first.month)})};
    }
    if (key == "year") return {formatIsoDate({today.year, 1, 1}), todayText};
    if (key == "lastYear") {
        // Today 2024-05-10 gives 2023-01-01 to 2023-05-10.
        return {formatIsoDate({today.year - 1, 1, 1}), formatIsoDate(addMonths(today, -12))};
    }
    if (key == "all") return allTime();
    if (key == "custom") {
        return {customDate(custom.start, today, "開始日"), customDate(custom.end, today, "終了日")};
    }
    throw AnalyticsInputError("期間の指定が不明です: " + std::string(key));
}

DateRange fiscalYearToDate(int fiscalStartMonth, CivilDate today) {
    const int startMonth = fiscalStartMonth >= 1 && fiscalStartMonth <= 12 ? fiscalStartMonth : 1;
    // Months before the start month belong to the fiscal year begun last calendar year: start 4
    // and today 2024-02-10 give 2023-04-01.
    const int startYear = today.month < startMonth ? today.year - 1 : today.year;
    return {formatIsoDate({startYear, startMonth, 1}), formatIsoDate(today)};
}

std::string formatMonthLabel(std::string_view month) {
    // Only a 7-character text is tried; appending "-01" lets parseIsoDate check the year and
    // month.
    if (month.size() != 7) return std::string(month);
    const auto firstDay = parseIsoDate(std::string(month) + "-01");
    if (!firstDay) return std::string(month);
    return std::string(month.substr(0, 4)) + "年" + std::to_string(firstDay->month) + "月";
}

}  // namespace velmora::calc
