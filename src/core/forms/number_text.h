#pragma once

#include <string_view>

namespace velmora::forms {

// The number an entry form's box holds: its text read as a decimal number (optional sign, digits
// with an optional fraction, optional exponent), surrounding blanks ignored. An empty or
// unreadable text, or one too large to be finite, reads as 0.
double readNumberText(std::string_view text);

}  // namespace velmora::forms
