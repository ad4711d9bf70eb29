#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Formatting of amounts, percentages and dates for the exports. The UI's display formatting
// (ui/src/app/format.ts) follows the same rules; both are checked against
// tests/fixtures/formatting.json.
namespace velmora {

/** Sign, "¥" (with symbol), the absolute value grouped by threes with at most three decimals,
 *  trailing zeros dropped, rounded half away from zero: -1234 gives "-¥1,234". */
std::string formatYen(double amount, bool withSymbol = true);

/** The value with exactly `digits` decimals (0 to 100) and "%"; "-" when it is not finite. */
std::string formatPct(double value, int digits = 2);

/** As formatPct, with "+" before a value above zero. */
std::string formatSignedPct(double value, int digits = 2);

// The date formatters read an ISO 8601 date or date and time; an empty text gives "-", a text
// that cannot be read is returned unchanged. A text without zone is local wall-clock time, one
// with a zone is shown in local time.

/** "yyyy/MM/dd". */
std::string formatDate(std::string_view text);
/** "yyyy年M月d日". */
std::string formatDateJa(std::string_view text);
/** "yyyy年M月"; a month "yyyy-MM" reads as its first day. */
std::string formatMonthJa(std::string_view text);
/** "yyyy/MM/dd HH:mm". */
std::string formatDateTime(std::string_view text);

/** Today's local date, "yyyy-MM-dd". */
std::string todayIso();
/** The local date of a moment, "yyyy-MM-dd". */
std::string localDateIso(std::chrono::system_clock::time_point moment);

}  // namespace velmora
