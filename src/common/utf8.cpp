/*
 * Validates and mends UTF-8 by scanning it sequence by sequence, and converts between UTF-8 and
 * UTF-16 measures: sequenceAt decides every step of both validators, utf16Length and utf16Prefix
 * count lead bytes only and so expect well-formed input, and toUtf8 sizes its output with
 * utf8Length before writing into it, so the two must agree on each code point's length.
 */
#include "common/utf8.h"

#include <cstdint>

namespace velmora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 with `consumed` set to the length of the
// maximal ill-formed subpart to replace.
std::size_t sequenceAt(std::string_view s, std::size_t pos, std::size_t& consumed) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t length;
    // Narrowing the second byte's range rejects overlong forms after E0 and F0, surrogates after
    // ED, and values past U+10FFFF after F4.
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 and above never start a sequence and are replaced one
        // byte at a time.
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= s.size()) return 0;
        const std::uint8_t b = byte(pos + i);
        const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
        // Each accepted byte widens the ill-formed part, so a cut-off E2 82 at the end becomes one
        // replacement, not two.
        consumed = i + 1;
    }
    return length;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at `at`, a lone surrogate as U+FFFD; moves `at` past it.
char32_t codePointAt(std::u16string_view text, std::size_t& at) {
    const char16_t unit = text[at++];
    // High D83D and low DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (isHighSurrogate(unit) && at < text.size() && isLowSurrogate(text[at]))
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[at++]) - 0xDC00);
    return isHighSurrogate(unit) || isLowSurrogate(unit) ? char32_t(0xFFFD) : char32_t(unit);
}

std::size_t utf8Bytes(char32_t point) { return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4; }

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t consumed;
        const std::size_t length = sequenceAt(bytes, pos, consumed);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string toValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t consumed;
        const std::size_t length = sequenceAt(bytes, pos, consumed);
        if (length == 0) {
            out += kReplacement;
            pos += consumed;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

// Every lead byte starts one unit; a four-byte sequence lies outside the BMP and takes a
// surrogate pair.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Each non-continuation byte begins a character; "a" followed by an F0 sequence gives 1 +
        // 2 = 3 units.
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

std::string_view utf16Prefix(std::string_view text, std::size_t units) {
    std::size_t used = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if ((byte & 0xC0) == 0x80) continue;
        used += byte >= 0xF0 ? 2 : 1;
        // The character that would pass the limit is dropped whole: a limit of two units on "a"
        // and a four-byte character keeps only "a".
        if (used > units) return text.substr(0, at);
    }
    return text;
}

std::size_t utf8Length(std::u16string_view text) {
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < text.size();) bytes += utf8Bytes(codePointAt(text, at));
    return bytes;
}

std::string toUtf8(std::u16string_view text) {
    // Made at its final size, so the loop writes through a raw pointer and never grows the string.
    std::string out(utf8Length(text), '\0');
    char* put = out.data();
    for (std::size_t at = 0; at < text.size();) {
        // ASCII, most of what a page sends, goes straight across.
        if (text[at] < 0x80) {
            *put++ = static_cast<char>(text[at++]);
            continue;
        }
        const char32_t point = codePointAt(text, at);
        const std::size_t length = utf8Bytes(point);
        // Indexed by sequence length; for U+20AC, length 3, the lead is E2 and the two
        // continuations, taken six bits at a time, are 82 and AC.
        static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        *put++ = static_cast<char>(kLead[length] | (point >> (6 * (length - 1))));
        for (std::size_t shift = 6 * (length - 1); shift > 0;) {
            shift -= 6;
            *put++ = static_cast<char>(0x80 | ((point >> shift) & 0x3F));
        }
    }
    return out;
}

}  // namespace velmora
