#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::db {

// A text borrowed from the caller's buffer, which must outlive the statement's run, so that a
// long text is not copied before the database copies it into the row. When a NUL follows it in
// the buffer, the database also reads it in place where it wants a terminated text (SQL functions
// of texts), which would otherwise copy it.
struct BorrowedText {
    std::string_view text;
    bool terminated = false;  // text.data()[text.size()] is NUL
    bool operator==(const BorrowedText&) const = default;
};

// A positional parameter: a number, a text or null. There is no boolean: flags go in as 1 or 0.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, BorrowedText>;
using Params = std::vector<SqlValue>;

struct SqlStatement {
    std::string sql;  // "?" placeholders
    Params params;
};

// Runs a statement of a transaction. It may run at once, so the caller can reuse the values it
// passed for the next statement.
using StatementSink = std::function<void(const std::string& sql, const Params& params)>;

struct ExecResult {
    std::int64_t rowsAffected = 0;
    std::int64_t lastInsertId = 0;
};

// One result row: a JSON object from column name to value (integer, real, text or null).
using Row = nlohmann::json;

nlohmann::json toJson(const SqlValue& value);
nlohmann::json toJson(const Params& params);

}  // namespace velmora::db
