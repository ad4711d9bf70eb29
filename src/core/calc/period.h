#pragma once

// Named periods and the fiscal year as ranges of local calendar dates.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/calc/date_range.h"
#include "core/calc/dates.h"

namespace velmora::calc {

struct PeriodPreset {
    std::string_view key;
    std::string_view label;
};

// In display order.
inline constexpr std::array<PeriodPreset, 8> PERIOD_PRESETS = {{
    {"today", "今日"},
    {"week", "今週"},
    {"month", "今月"},
    {"lastMonth", "先月"},
    {"year", "今年"},
    {"lastYear", "前年"},
    {"all", "全期間"},
    {"custom", "カスタム"},
}};

// The user's own range; an absent or empty date stands for today.
struct CustomRange {
    std::optional<std::string> start;
    std::optional<std::string> end;
};

// The range of a period key as of `today`. Weeks begin on Monday; "month" and "year" end today;
// "lastYear" ends on today's date one year back (29 February gives 28 February). Throws
// AnalyticsInputError for an unknown key or a custom date that is not a real "yyyy-MM-dd" day.
DateRange resolvePeriod(std::string_view key, const CustomRange& custom = {}, CivilDate today = todayLocal());

// From the first day of the fiscal year that holds `today` to today. A start month outside 1-12
// counts as 1, like the settings reader does.
DateRange fiscalYearToDate(int fiscalStartMonth, CivilDate today = todayLocal());

// "2024-03" gives "2024年3月"; a text that is no valid month is returned unchanged.
std::string formatMonthLabel(std::string_view month);

}  // namespace velmora::calc
