#pragma once

#include <string>
#include <string_view>

namespace velmora {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart, as browsers and most UTF-8 decoders do.
std::string toValidUtf8(std::string_view bytes);

}  // namespace velmora
