/*
 * Converts parameters to JSON for the database service. Each value keeps its type, a borrowed text
 * is copied into a JSON string, and a list becomes an array in the same order.
 */
#include "core/db/sql_types.h"

#include <type_traits>

namespace velmora::db {

nlohmann::json toJson(const SqlValue& value) {
    return std::visit(
        [](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, BorrowedText>)
                return nlohmann::json(v.text);
            else
                return nlohmann::json(v);
        },
        value);
}

nlohmann::json toJson(const Params& params) {
    auto array = nlohmann::json::array();
    for (const auto& value : params) array.push_back(toJson(value));
    return array;
}

}  // namespace velmora::db
