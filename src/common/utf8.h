#pragma once

#include <string>
#include <string_view>

namespace velmora {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart, as browsers and most UTF-8 decoders do.
std::string toValidUtf8(std::string_view bytes);

// Length in UTF-16 code units of well-formed UTF-8, as the UI's text boxes count it.
std::size_t utf16Length(std::string_view text);

// The longest start of well-formed UTF-8 text that is at most `units` UTF-16 code units long;
// no character is cut.
std::string_view utf16Prefix(std::string_view text, std::size_t units);

// Length in bytes of UTF-16 text written as UTF-8, a lone surrogate as U+FFFD.
std::size_t utf8Length(std::u16string_view text);

// UTF-16 text as UTF-8, a lone surrogate as U+FFFD, made in one allocation of the exact size.
std::string toUtf8(std::u16string_view text);

}  // namespace velmora
