#pragma once

// Helpers the repository's statements share: values for the positional parameters and the
// assignment list of a partial update.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/inputs.h"
#include "core/data/records.h"
#include "core/db/sql_types.h"

namespace velmora::data::sql {

inline db::SqlValue text(const std::string& value) { return value; }
inline db::SqlValue integer(std::int64_t value) { return value; }
inline db::SqlValue flag(bool value) { return std::int64_t{value ? 1 : 0}; }
inline db::SqlValue nullableText(const std::optional<std::string>& value) {
    return value ? db::SqlValue(*value) : db::SqlValue(nullptr);
}
inline db::SqlValue nullableId(const std::optional<Id>& value) {
    return value ? db::SqlValue(*value) : db::SqlValue(nullptr);
}
// Sets the list to exactly these values, in order. A list that already holds values of the same
// kinds keeps its texts' storage, so one list can serve many rows.
template <class... Values>
void assignValues(db::Params& params, const Values&... values) {
    params.resize(sizeof...(Values));
    std::size_t index = 0;
    ((params[index++] = values), ...);
}

// "INSERT INTO <table> (<its columns>) VALUES (?, ...)": the values follow the table's column order.
std::string insertInto(const TableDescription& table);

// The statement that creates the product with the given id.
db::SqlStatement productInsert(Id id, const ProductInput& input, const std::string& now);
// The statements that create the order with the given id and its lines.
void appendOrderInsert(std::vector<db::SqlStatement>& statements, Id id, const OrderInput& input,
                       const std::string& now);

// The JSON text of a manual allocation; "{}" when there is none.
db::SqlValue ratios(const std::optional<AllocationRatios>& value);

// The "column = ?" parts of a partial update. Tables and columns are the repository's own
// literals; a caller's data only ever travels as a parameter value.
class Assignments {
public:
    void set(std::string_view column, db::SqlValue value);

    template <class T, class Convert>
    void setIfPresent(std::string_view column, const std::optional<T>& field, Convert convert) {
        if (field) set(column, convert(*field));
    }

    bool empty() const { return params_.empty(); }
    // "UPDATE <table> SET <parts>, updated_at = ? WHERE id = ?" with now and the id last.
    db::SqlStatement update(std::string_view table, Id id, const std::string& now) const;

private:
    std::string parts_;
    db::Params params_;
};

}  // namespace velmora::data::sql
