#include "core/db/sql_types.h"

namespace velmora::db {

nlohmann::json toJson(const SqlValue& value) {
    return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

nlohmann::json toJson(const Params& params) {
    auto array = nlohmann::json::array();
    for (const auto& value : params) array.push_back(toJson(value));
    return array;
}

}  // namespace velmora::db
