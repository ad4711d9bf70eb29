#pragma once

// The bounds every write command puts on the figures and dates it stores, so that no saved row
// can later vanish from the figures (an impossible date) or overflow them (an absurd amount).
// A value out of bounds is refused with std::invalid_argument carrying the message shown to the user.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::forms {

inline constexpr std::string_view kAmountTooLargeMessage = "金額が大きすぎます";
inline constexpr std::string_view kQuantityTooLargeMessage = "数量が大きすぎます";
inline constexpr std::string_view kDateFormatMessage = "日付の形式が正しくありません";

// Amounts lie within ±10^12 yen, quantities within ±10^6 (an adjustment is negative).
inline constexpr std::int64_t kAmountLimit = 1'000'000'000'000;
inline constexpr std::int64_t kQuantityLimit = 1'000'000;

// Refuses a number whose magnitude exceeds the limit, however large or fractional it is;
// anything that is not a number is left to the caller's type check.
void requireAmountWithinLimit(const nlohmann::json& value);
void requireQuantityWithinLimit(const nlohmann::json& value);

// A date a record must have: empty is refused with `emptyMessage`, any text other than a real
// calendar date "yyyy-MM-dd" with kDateFormatMessage.
void requireDate(std::string_view text, std::string_view emptyMessage);
// A date a record may leave out: none and "" pass, anything else must be a real calendar date.
void requireOptionalDate(const std::optional<std::string>& text);

}  // namespace velmora::forms
