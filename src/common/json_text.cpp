#include "common/json_text.h"

namespace velmora {
namespace {

constexpr std::size_t kEscapeLength = 6;  // \uXXXX

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code unit of a \uXXXX escape starting at `pos`, if one is there.
std::optional<unsigned> unicodeEscapeAt(std::string_view text, std::size_t pos) {
    if (pos + kEscapeLength > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = pos + 2; i < pos + kEscapeLength; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

}  // namespace

std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view json) {
    std::optional<std::string> mended;
    // A backslash appears in valid JSON only inside strings, and every escape is read whole, so
    // an escaped backslash followed by "u" is never taken for an escape.
    for (std::size_t pos = 0; pos < json.size(); ++pos) {
        if (json[pos] != '\\') continue;
        const auto unit = unicodeEscapeAt(json, pos);
        if (!unit) {
            ++pos;  // a two-character escape, or a broken one the parser will refuse
            continue;
        }
        if (isHighSurrogate(*unit)) {
            const auto next = unicodeEscapeAt(json, pos + kEscapeLength);
            if (next && isLowSurrogate(*next)) {
                pos += 2 * kEscapeLength - 1;
                continue;
            }
        } else if (!isLowSurrogate(*unit)) {
            pos += kEscapeLength - 1;
            continue;
        }
        if (!mended) mended.emplace(json);
        mended->replace(pos, kEscapeLength, "\\ufffd");
        pos += kEscapeLength - 1;
    }
    return mended;
}

}  // namespace velmora
