/*
 * Turns JSON result rows into cells. cellOf maps one JSON value to the matching cell kind, and
 * JsonRow looks a column up by name and passes its value to cellOf.
 */
#include "core/db/result_row.h"

namespace velmora::db {

Cell cellOf(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
            return {};
        case Type::boolean:
            return Cell::ofInteger(value.get<bool>() ? 1 : 0);
        case Type::number_integer:
            return Cell::ofInteger(value.get<std::int64_t>());
        case Type::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // An unsigned value above INT64_MAX, such as 2^63, cannot be an integer cell, so it
            // becomes a real and may lose its low digits.
            if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
                return Cell::ofInteger(static_cast<std::int64_t>(number));
            }
            return Cell::ofReal(static_cast<double>(number));
        }
        case Type::number_float:
            return Cell::ofReal(value.get<double>());
        case Type::string:
            return Cell::ofText(value.get_ref<const std::string&>());
        default:
            return Cell::ofOther();
    }
}

Cell JsonRow::operator[](const char* column) const {
    // A row that is not an object reads as null in every column.
    if (!row_.is_object()) return {};
    const auto it = row_.find(column);
    return it == row_.end() ? Cell{} : cellOf(*it);
}

}  // namespace velmora::db
