#pragma once

// Result rows read in place: a reader visits each row while the statement sits on it and takes
// the values it needs straight into its records, with no row object built in between.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/db/sql_types.h"

namespace velmora::db {

// One value of a result row as the database gave it. A text views bytes owned by the row: it is
// valid only until the visitor returns.
struct Cell {
    enum class Kind { Null, Integer, Real, Text, Other };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;

    static Cell ofInteger(std::int64_t value) { return {Kind::Integer, value, 0, {}}; }
    static Cell ofReal(double value) { return {Kind::Real, 0, value, {}}; }
    static Cell ofText(std::string_view value) { return {Kind::Text, 0, 0, value}; }
    static Cell ofOther() { return {Kind::Other, 0, 0, {}}; }
};

// The row a statement sits on.
class ResultRow {
public:
    virtual ~ResultRow() = default;
    // The value of the named column; null when the statement has no such column.
    virtual Cell operator[](const char* column) const = 0;
};

using RowVisitor = std::function<void(const ResultRow&)>;

// A JSON value as a cell: numbers and texts as themselves, a flag as 1 or 0, null as null, a list
// or an object as Other.
Cell cellOf(const nlohmann::json& value);

// A row given as a JSON object keyed by column name, for connections that give rows only so.
class JsonRow final : public ResultRow {
public:
    explicit JsonRow(const Row& row) : row_(row) {}
    Cell operator[](const char* column) const override;

private:
    const Row& row_;
};

}  // namespace velmora::db
