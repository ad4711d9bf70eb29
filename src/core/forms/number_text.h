#pragma once

#include <string_view>

namespace velmora::forms {

// The text without the blanks a user may leave around a box's value: ASCII white space, the
// no-break and the ideographic (full-width) space, a stray byte-order mark.
std::string_view trimBlanks(std::string_view text);

// The number an entry form's box holds: its text read as a decimal number (optional sign, digits
// with an optional fraction, optional exponent), surrounding blanks ignored. An empty or
// unreadable text, or one too large to be finite, reads as 0.
double readNumberText(std::string_view text);

}  // namespace velmora::forms
