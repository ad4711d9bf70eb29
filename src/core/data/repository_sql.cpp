/*
 * Builds the text the repository writes: the JSON stored for a manual allocation's weights, and
 * the INSERT whose placeholders follow a table's column order.
 */
#include "core/data/repository_sql.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora::data::sql {

db::SqlValue value(const AllocationRatios& ratios) {
    auto object = nlohmann::json::object();
    for (const auto& [key, weight] : ratios) {
        // Whole weights are written without a fraction, as the page writes them.
        const bool whole = std::trunc(weight) == weight && std::fabs(weight) < 9.0e15;
        // So 2.0 is stored as 2 and 2.5 stays 2.5; a whole weight of magnitude 9.0e15 or more
        // stays a double.
        object[key] = whole ? nlohmann::json(static_cast<std::int64_t>(weight)) : nlohmann::json(weight);
    }
    return object.dump();
}

std::string insertInto(const TableDescription& table) {
    std::string columns;
    std::string places;
    for (const auto& column : table.columns) {
        // The first column adds no separator, so columns a and b give "(a, b) VALUES (?, ?)".
        if (!columns.empty()) {
            columns += ", ";
            places += ", ";
        }
        columns += column.name;
        places += '?';
    }
    return "INSERT INTO " + table.name + " (" + columns + ") VALUES (" + places + ")";
}

}  // namespace velmora::data::sql
