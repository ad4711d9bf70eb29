#include "core/data/repository_sql.h"

#include <cmath>

namespace velmora::data::sql {

db::SqlValue ratios(const std::optional<AllocationRatios>& value) {
    auto object = nlohmann::json::object();
    if (value) {
        for (const auto& [key, weight] : *value) {
            // Whole weights are written without a fraction, as the page writes them.
            const bool whole = std::trunc(weight) == weight && std::fabs(weight) < 9.0e15;
            object[key] = whole ? nlohmann::json(static_cast<std::int64_t>(weight)) : nlohmann::json(weight);
        }
    }
    return object.dump();
}

std::string insertInto(const TableDescription& table) {
    std::string columns;
    std::string places;
    for (const auto& column : table.columns) {
        if (!columns.empty()) {
            columns += ", ";
            places += ", ";
        }
        columns += column.name;
        places += '?';
    }
    return "INSERT INTO " + table.name + " (" + columns + ") VALUES (" + places + ")";
}

void Assignments::set(std::string_view column, db::SqlValue value) {
    if (!parts_.empty()) parts_ += ", ";
    parts_.append(column).append(" = ?");
    params_.push_back(std::move(value));
}

db::SqlStatement Assignments::update(std::string_view table, Id id, const std::string& now) const {
    db::SqlStatement statement;
    statement.sql.append("UPDATE ").append(table).append(" SET ").append(parts_).append(
        ", updated_at = ? WHERE id = ?");
    statement.params = params_;
    statement.params.emplace_back(now);
    statement.params.emplace_back(id);
    return statement;
}

}  // namespace velmora::data::sql
