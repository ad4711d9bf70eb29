/*
 * Enforces the header's bounds by throwing std::invalid_argument with their messages.
 * requireWithin compares a JSON number with a symmetric limit, using the number's stored kind, and
 * the date checks hand the text to calc::parseIsoDate.
 */
#include "core/forms/write_limits.h"

#include <cmath>
#include <stdexcept>

#include "core/calc/dates.h"

namespace velmora::forms {

namespace {

void requireWithin(const nlohmann::json& value, std::int64_t limit, std::string_view message) {
    bool beyond = false;
    // Unsigned is tested first because nlohmann's is_number_integer is true for unsigned values
    // too, and reading a large unsigned value as int64 would wrap.
    if (value.is_number_unsigned()) {
        beyond = value.get<std::uint64_t>() > static_cast<std::uint64_t>(limit);
    } else if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        // Negating the limit cannot overflow: both limits lie far below the int64 range.
        beyond = number > limit || number < -limit;
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Infinity fails the comparison as well and is refused.
        beyond = !(std::fabs(number) <= static_cast<double>(limit));  // NaN is beyond as well
    }
    if (beyond) throw std::invalid_argument(std::string(message));
}

}  // namespace

void requireAmountWithinLimit(const nlohmann::json& value) {
    requireWithin(value, kAmountLimit, kAmountTooLargeMessage);
}

void requireQuantityWithinLimit(const nlohmann::json& value) {
    requireWithin(value, kQuantityLimit, kQuantityTooLargeMessage);
}

void requireDate(std::string_view text, std::string_view emptyMessage) {
    // Emptiness is tested first, so an empty date gets its caller's message rather than the format
    // message.
    if (text.empty()) throw std::invalid_argument(std::string(emptyMessage));
    if (!calc::parseIsoDate(text)) throw std::invalid_argument(std::string(kDateFormatMessage));
}

void requireOptionalDate(const std::optional<std::string>& text) {
    if (text && !text->empty() && !calc::parseIsoDate(*text))
        throw std::invalid_argument(std::string(kDateFormatMessage));
}

}  // namespace velmora::forms
