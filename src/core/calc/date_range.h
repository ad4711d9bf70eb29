#pragma once

// Inclusive ranges of "yyyy-MM-dd" dates, compared as text.

#include <string>
#include <string_view>

#include "core/primitives/text_compare.h"

namespace velmora::calc {

struct DateRange {
    std::string start;
    std::string end;

    friend bool operator==(const DateRange&, const DateRange&) = default;
};

inline constexpr std::string_view ALL_TIME_START = "0000-01-01";
inline constexpr std::string_view ALL_TIME_END = "9999-12-31";

DateRange allTime();

// start <= date <= end by text comparison.
inline bool isDateInRange(std::string_view date, const DateRange& range) {
    return textLessOrEqual(range.start, date) && textLessOrEqual(date, range.end);
}

}  // namespace velmora::calc
