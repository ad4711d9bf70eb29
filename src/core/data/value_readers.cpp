#include "core/data/value_readers.h"

#include <charconv>
#include <cmath>

namespace velmora::data {

using nlohmann::json;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The largest magnitude a double may have and still convert to a 64-bit integer.
constexpr double kIntegerLimit = 9.2e18;

}  // namespace

std::optional<double> parseDecimal(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    if (begin == end) return 0.0;
    bool negative = false;
    if (text[begin] == '+' || text[begin] == '-') {
        negative = text[begin] == '-';
        ++begin;
    }
    // Only plain decimal notation: no hexadecimal, "inf" or "nan" spellings.
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(text[begin])) || text[begin] == '.')) {
        return std::nullopt;
    }
    double number = 0;
    const auto [rest, error] = std::from_chars(text.data() + begin, text.data() + end, number,
                                               std::chars_format::general);
    if (error != std::errc() || rest != text.data() + end) return std::nullopt;
    return negative ? -number : number;
}

double toNumber(const json& value, double fallback) {
    double number = fallback;
    switch (value.type()) {
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: number = value.get<double>(); break;
        case json::value_t::string: number = parseDecimal(value.get_ref<const std::string&>()).value_or(fallback); break;
        case json::value_t::null: number = 0; break;
        case json::value_t::boolean: number = value.get<bool>() ? 1 : 0; break;
        default: break;
    }
    return std::isfinite(number) ? number : fallback;
}

std::int64_t toInteger(const json& value, std::int64_t fallback) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(INT64_MAX) ? fallback : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const double number = toNumber(value, static_cast<double>(fallback));
    if (std::fabs(number) >= kIntegerLimit) return fallback;
    return std::llround(number);
}

std::string toStr(const json& value, const std::string& fallback) {
    return value.is_string() ? value.get<std::string>() : fallback;
}

std::optional<std::string> toTextOrNull(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

bool toBool(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1;
    return value.is_string() && value.get_ref<const std::string&>() == "1";
}

std::optional<Id> toRefId(const json& value) {
    const double number = toNumber(value, 0);
    if (!(number > 0) || number >= kIntegerLimit) return std::nullopt;
    return toInteger(value);
}

AllocationRatios parseAllocationRatios(const json& value) {
    AllocationRatios ratios;
    if (!value.is_string()) return ratios;
    const json parsed = json::parse(value.get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_object()) {
        for (const auto& [key, weight] : parsed.items()) ratios[key] = toNumber(weight);
    } else if (parsed.is_array()) {
        for (std::size_t i = 0; i < parsed.size(); ++i) ratios[std::to_string(i)] = toNumber(parsed[i]);
    }
    return ratios;
}

}  // namespace velmora::data
