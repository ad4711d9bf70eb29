/*
 * Converts database cells and stored text into the numbers, texts, flags, ids and allocation
 * weights the records hold. parseDecimal is the strict text-to-number step. toNumber builds on it
 * for every cell kind and drops non-finite results, and toInteger, toRefId and
 * parseAllocationRatios build on toNumber. So a text cell such as " 12 " reads as 12 everywhere,
 * while "0x1A" or "nan" falls back.
 */
#include "core/data/value_readers.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora::data {

using nlohmann::json;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The largest magnitude a double may have and still convert to a 64-bit integer.
constexpr double kIntegerLimit = 9.2e18;

}  // namespace

std::optional<double> parseDecimal(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    // A blank or empty text reads as 0 rather than as a failure.
    if (begin == end) return 0.0;
    bool negative = false;
    // The sign is taken here because std::from_chars does not accept a leading '+'.
    if (text[begin] == '+' || text[begin] == '-') {
        negative = text[begin] == '-';
        ++begin;
    }
    // Only plain decimal notation: no hexadecimal, "inf" or "nan" spellings.
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(text[begin])) || text[begin] == '.')) {
        return std::nullopt;
    }
    double number = 0;
    const auto [rest, error] =
        std::from_chars(text.data() + begin, text.data() + end, number, std::chars_format::general);
    // Trailing characters, as in "12abc", fail the whole text, and so does a value out of range,
    // such as "1e400".
    if (error != std::errc() || rest != text.data() + end) return std::nullopt;
    return negative ? -number : number;
}

double toNumber(const db::Cell& value, double fallback) {
    double number = fallback;
    switch (value.kind) {
        case db::Cell::Kind::Integer:
            number = static_cast<double>(value.integer);
            break;
        case db::Cell::Kind::Real:
            number = value.real;
            break;
        case db::Cell::Kind::Text:
            number = parseDecimal(value.text).value_or(fallback);
            break;
        // A null cell reads as 0, not as the fallback; any other kind keeps the fallback.
        case db::Cell::Kind::Null:
            number = 0;
            break;
        case db::Cell::Kind::Other:
            break;
    }
    // An infinite or NaN value in a Real cell gives the fallback too.
    return std::isfinite(number) ? number : fallback;
}

std::int64_t toInteger(const db::Cell& value, std::int64_t fallback) {
    // Integer cells pass through exactly, without a round trip through double.
    if (value.kind == db::Cell::Kind::Integer) return value.integer;
    const double number = toNumber(value, static_cast<double>(fallback));
    if (std::fabs(number) >= kIntegerLimit) return fallback;
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::llround(number);
}

std::string toStr(const db::Cell& value, const std::string& fallback) {
    // Only text cells give text; an integer 42 gives the fallback, not "42".
    return value.kind == db::Cell::Kind::Text ? std::string(value.text) : fallback;
}

std::optional<std::string> toTextOrNull(const db::Cell& value) {
    if (value.kind != db::Cell::Kind::Text) return std::nullopt;
    return std::string(value.text);
}

bool toBool(const db::Cell& value) {
    switch (value.kind) {
        case db::Cell::Kind::Integer:
            // Only exactly 1 counts as true; 2, -1 and the text "true" read as false.
            return value.integer == 1;
        case db::Cell::Kind::Real:
            return value.real == 1;
        case db::Cell::Kind::Text:
            return value.text == "1";
        default:
            return false;
    }
}

std::optional<Id> toRefId(const db::Cell& value) {
    const double number = toNumber(value, 0);
    // Zero, negatives, null and unreadable values give no reference, because unreadable values
    // fall back to 0. The id is then rounded, so 7.4 gives 7.
    if (!(number > 0) || number >= kIntegerLimit) return std::nullopt;
    return toInteger(value);
}

AllocationRatios parseAllocationRatios(const db::Cell& value) {
    AllocationRatios ratios;
    if (value.kind != db::Cell::Kind::Text) return ratios;
    // With exceptions off, bad JSON parses to a discarded value that is neither an object nor an
    // array, so bad text gives empty ratios.
    const json parsed = json::parse(value.text, nullptr, false);
    if (parsed.is_object()) {
        for (const auto& [key, weight] : parsed.items()) ratios[key] = toNumber(db::cellOf(weight));
    } else if (parsed.is_array()) {
        // An array's weights are keyed by their position: [2, 1] gives {"0": 2, "1": 1}.
        for (std::size_t i = 0; i < parsed.size(); ++i) ratios[std::to_string(i)] = toNumber(db::cellOf(parsed[i]));
    }
    return ratios;
}

}  // namespace velmora::data
