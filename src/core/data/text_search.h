#pragma once

// Search of the lists' texts, done in memory: the searched text never reaches SQL, so quotes,
// '%', '_', backslashes and emoji are ordinary characters.

#include <string>
#include <string_view>

namespace velmora::data {

// The text lower-cased as a page lower-cases what it searches: ASCII and full-width Latin capitals
// become small letters; every other character, ill-formed bytes included, stays as it is.
std::string foldCase(std::string_view text);

// Search text as typed: trimmed of ASCII and ideographic blanks, then case-folded. Empty when
// nothing is left, which matches everything.
std::string searchNeedle(std::string_view typed);

// True when `folded` (a text after foldCase) holds `needle` (after searchNeedle).
inline bool containsNeedle(std::string_view folded, std::string_view needle) {
    return needle.empty() || folded.find(needle) != std::string_view::npos;
}

}  // namespace velmora::data
