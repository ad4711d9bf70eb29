#include "core/reports/plain_text.h"

#include <cmath>

#include "common/utf8.h"

namespace velmora::reports {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "…";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string plainText(std::string_view text) {
    std::string valid = toValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
            out += kReplacement;
        } else {
            out += c;
        }
    }
    return out;
}

std::size_t charCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return count;
}

std::string truncateChars(std::string_view text, std::size_t maxChars) {
    if (maxChars == 0) return {};
    if (charCount(text) <= maxChars) return std::string(text);
    std::size_t kept = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        if (!isContinuation(static_cast<unsigned char>(text[end]))) {
            if (kept == maxChars - 1) break;
            ++kept;
        }
        ++end;
    }
    return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace velmora::reports
