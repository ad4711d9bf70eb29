/*
 * Makes user text fit to carry in export files. Each function first makes the text well-formed
 * UTF-8 with toValidUtf8, then walks it byte by byte. This byte walk works because control
 * characters are single bytes below 0x80, and no lead or continuation byte of a longer character
 * is below 0x80. plainText replaces the characters it refuses, while workbookText writes them as
 * the workbook escape "_xHHHH_" after first cutting the text with truncateChars.
 */
#include "core/reports/plain_text.h"

#include <cmath>
#include <cstdio>

#include "common/utf8.h"

namespace velmora::reports {

namespace {

// Written by plainText in place of each refused byte or three-byte noncharacter.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "…";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// U+FFFE or U+FFFF when the well-formed text holds one at byte `i`, else 0.
char32_t bmpNonCharacterAt(std::string_view text, std::size_t i) {
    // Needs all three bytes at i, i+1 and i+2 inside the text, so a lone "\xEF\xBF" at the end
    // returns 0.
    if (i + 2 >= text.size() || text[i] != '\xEF' || text[i + 1] != '\xBF') return 0;
    if (text[i + 2] == '\xBE') return 0xFFFE;
    if (text[i + 2] == '\xBF') return 0xFFFF;
    return 0;
}

// "_xHHHH_" with four hexadecimal digits starts at byte `i`: a reader would decode it.
bool startsEscape(std::string_view text, std::size_t i) {
    // Seven bytes are needed ("_x", four digits, "_"), so `i + 7 <= size` keeps every index in
    // range; digits of either case match.
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && isHexDigit(text[i + 2]) &&
           isHexDigit(text[i + 3]) && isHexDigit(text[i + 4]) && isHexDigit(text[i + 5]) && text[i + 6] == '_';
}

std::string escapeCode(char32_t code) {
    // Seven characters plus the terminating NUL; %04X gives exactly four digits for any code up to
    // 0xFFFF, e.g. 0x01 becomes "_x0001_".
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "_x%04X_", static_cast<unsigned>(code));
    return escaped;
}

}  // namespace

std::string plainText(std::string_view text) {
    const std::string valid = toValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) {
            out += kReplacement;
        } else if (bmpNonCharacterAt(valid, i) != 0) {
            out += kReplacement;
            // Together with the loop's ++i, this skips the two remaining bytes of the three-byte
            // noncharacter that was just replaced.
            i += 2;
        } else {
            out += valid[i];
        }
    }
    return out;
}

std::string workbookText(std::string_view text, std::size_t maxChars) {
    // The cut comes before escaping, so escapes do not count toward maxChars: a 3-character
    // "a\x01b" with maxChars 3 leaves as the 9-character "a_x0001_b".
    const std::string valid = truncateChars(toValidUtf8(text), maxChars);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        // Unlike plainText, the carriage return is escaped here too, since it is not in the
        // excluded set.
        if (byte < 0x20 && byte != '\t' && byte != '\n') {
            out += escapeCode(byte);
        } else if (const char32_t nonCharacter = bmpNonCharacterAt(valid, i)) {
            out += escapeCode(nonCharacter);
            i += 2;
        } else if (startsEscape(valid, i)) {
            // Only the leading underscore is escaped and the rest is copied on later passes, so
            // "_x0041_" becomes "_x005F_x0041_".
            out += escapeCode(U'_');
        } else {
            out += valid[i];
        }
    }
    return out;
}

std::size_t charCount(std::string_view text) {
    std::size_t count = 0;
    // Counts lead bytes only, so the result is correct only for well-formed input.
    for (const char c : text) count += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return count;
}

std::string truncateChars(std::string_view text, std::size_t maxChars) {
    // A zero limit gives an empty string, not a lone "…".
    if (maxChars == 0) return {};
    if (charCount(text) <= maxChars) return std::string(text);
    std::size_t kept = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        if (!isContinuation(static_cast<unsigned char>(text[end]))) {
            // Stops at the lead byte of character maxChars, leaving room for the ellipsis:
            // "abcdef" with maxChars 4 keeps "abc" and returns "abc…"; maxChars 1 returns just
            // "…".
            if (kept == maxChars - 1) break;
            ++kept;
        }
        ++end;
    }
    return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace velmora::reports
