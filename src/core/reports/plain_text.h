#pragma once

// User text and figures as the export files carry them: never markup, never broken bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::reports {

// The text with ill-formed UTF-8 replaced by U+FFFD and control characters other than tab, line
// feed and carriage return (which no XML document may hold) replaced by U+FFFD as well.
std::string plainText(std::string_view text);

// At most `maxChars` characters: a longer text keeps its first maxChars - 1 and ends with "…".
std::string truncateChars(std::string_view text, std::size_t maxChars);

// The number of characters (code points) of well-formed UTF-8.
std::size_t charCount(std::string_view text);

// 0 for NaN and the infinities, the number otherwise.
double finiteOrZero(double value);

}  // namespace velmora::reports
