/*
 * Reads the text of a form's number box as a double in two steps: trimBlanks strips the table's
 * blank sequences from both ends until none is left, and isDecimal then accepts only a plain
 * decimal shape before std::from_chars converts it. readNumberText turns every text refused at
 * either step, and every result that is not finite, into 0.
 */
#include "core/forms/number_text.h"

#include <charconv>
#include <cmath>

namespace velmora::forms {

namespace {

// Each entry is matched as a whole byte sequence, so a blank several bytes long is removed
// entirely or not at all.
constexpr std::string_view kBlanks[] = {" ", "\t", "\n", "\r", "\v", "\f", "\xC2\xA0", "\xE3\x80\x80", "\xEF\xBB\xBF"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the whole text is [+-]digits[.digits][e[+-]digits] with a digit before or after the point.
bool isDecimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // The count covers digits on both sides of the point, so "5." and ".5" pass while ".", "+" and
    // "" fail.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++exponentDigits;
        // An exponent mark needs at least one digit: "1e" fails, "1e5" and "1E-3" pass.
        if (exponentDigits == 0) return false;
    }
    // Any leftover character fails the whole text: "1,000" stops at the comma and "12abc" at the
    // "a".
    return i == s.size();
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    // Repeats until a full pass over the table removes nothing, so runs of mixed blanks in any
    // order are all stripped, such as a space, a tab and a space again.
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (const auto blank : kBlanks) {
            if (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                trimmed = true;
            }
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                trimmed = true;
            }
        }
    }
    return text;
}

double readNumberText(std::string_view text) {
    text = trimBlanks(text);
    // Also guarantees a non-empty text, so front() below is always reached with a character.
    if (!isDecimal(text)) return 0;
    // from_chars takes no leading "+", and a leading "." is read after the sign.
    const bool negative = text.front() == '-';
    if (text.front() == '+' || negative) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A huge exponent such as "1e400" ends in an error or a non-finite value, and reads as 0.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

}  // namespace velmora::forms
