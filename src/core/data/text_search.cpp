/*
 * Prepares text for in-memory substring search. foldCase lower-cases ASCII and full-width Latin
 * capitals byte by byte. searchNeedle strips leading and trailing blanks from typed text before
 * folding it, so containsNeedle compares both sides in the same form.
 */
#include "core/data/text_search.h"

namespace velmora::data {

namespace {

// U+FF21..U+FF3A (full-width A..Z) are EF BC A1..BA; their small letters U+FF41..U+FF5A are
// EF BD 81..9A.
constexpr unsigned char kLead = 0xEF, kCapitalMiddle = 0xBC, kSmallMiddle = 0xBD;

// Sets `length` to the byte span of the blank at `at`, and leaves it untouched when returning
// false; `at` must be below text.size().
bool isBlankAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        length = 1;
        return true;
    }
    if (text.substr(at, 3) == "\xE3\x80\x80") {  // U+3000, the ideographic space
        length = 3;
        return true;
    }
    return false;
}

}  // namespace

std::string foldCase(std::string_view text) {
    std::string folded(text);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        auto& c = reinterpret_cast<unsigned char&>(folded[i]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
        } else if (c == kLead && i + 2 < folded.size() && static_cast<unsigned char>(folded[i + 1]) == kCapitalMiddle) {
            const auto last = static_cast<unsigned char>(folded[i + 2]);
            if (last >= 0xA1 && last <= 0xBA) {
                folded[i + 1] = static_cast<char>(kSmallMiddle);
                folded[i + 2] = static_cast<char>(last - 0xA1 + 0x81);
            }
            // Skips the sequence's two following bytes whether or not they were folded.
            i += 2;
        }
    }
    return folded;
}

std::string searchNeedle(std::string_view typed) {
    std::size_t length = 0;
    while (!typed.empty() && isBlankAt(typed, 0, length)) typed.remove_prefix(length);
    while (!typed.empty()) {
        const std::size_t last = typed.size() - 1;
        // Trims from the end one blank at a time: an ASCII blank as one byte, an ideographic space
        // as its three bytes. For example, " ab\xE3\x80\x80 " becomes "ab".
        if (isBlankAt(typed, last, length) && length == 1) {
            typed.remove_suffix(1);
        } else if (typed.size() >= 3 && isBlankAt(typed, typed.size() - 3, length) && length == 3) {
            typed.remove_suffix(3);
        } else {
            break;
        }
    }
    return foldCase(typed);
}

}  // namespace velmora::data
