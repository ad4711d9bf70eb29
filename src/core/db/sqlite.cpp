/*
 * Wraps the SQLite C API with helpers that throw std::runtime_error carrying SQLite's message.
 * Opening and running scripts raise errors as exceptions, preparation takes only the first
 * statement, and binding maps each SqlValue to its bind call. Results are read one of two ways.
 * readAll copies every row into a JSON object, while visitRows hands the visitor a StatementRow
 * that reads cells in place. Both begin with firstStep, which retries a step that failed because
 * the schema changed.
 */
#include "core/db/sqlite.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::db::sqlite {

// Reads the connection's latest error, so it must be called straight after the failing call.
void fail(sqlite3* db) { throw std::runtime_error(sqlite3_errmsg(db)); }

Database open(const std::string& filename, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(filename.c_str(), &raw, flags, nullptr);
    Database db(raw);
    // SQLite can return a handle even when opening fails. The message is then read from that
    // handle, and only from the return code when no handle came back.
    if (rc != SQLITE_OK) {
        if (!db) throw std::runtime_error(sqlite3_errstr(rc));
        fail(db.get());
    }
    return db;
}

void execScript(sqlite3* db, std::string_view script) {
    const std::string text(script);
    char* message = nullptr;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string error = message != nullptr ? message : sqlite3_errmsg(db);
        // SQLite allocated the message, so it is freed before the throw.
        sqlite3_free(message);
        throw std::runtime_error(error);
    }
}

Statement prepareFirst(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement is prepared: with a null tail pointer, any text after it is
    // ignored.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) fail(db);
    // Text holding only whitespace or comments prepares to no statement without an error, so that
    // case is caught here.
    if (raw == nullptr) throw std::runtime_error("no statement to run");
    return Statement(raw);
}

int firstStep(sqlite3_stmt* statement) {
    // Each step already lets the engine re-prepare many times; a retry starts that anew.
    constexpr int kRetries = 100;
    int rc = sqlite3_step(statement);
    // The low byte is the primary code, so extended codes also match SQLITE_SCHEMA. At most 100
    // reset-and-step retries follow the first step.
    for (int retry = 0; (rc & 0xff) == SQLITE_SCHEMA && retry < kRetries; ++retry) {
        sqlite3_reset(statement);
        rc = sqlite3_step(statement);
    }
    return rc;
}

int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // A std::string always has a NUL after its bytes, so it can be bound as terminated.
    return bindText(statement, index, BorrowedText{text, true});
}

int bindText(sqlite3_stmt* statement, int index, BorrowedText text) {
    // Bound by its terminator, a text is marked as terminated, which the database then relies on.
    if (text.terminated && std::memchr(text.text.data(), '\0', text.text.size()) == nullptr)
        return sqlite3_bind_text(statement, index, text.text.data(), -1, SQLITE_STATIC);
    // Bound by explicit byte length. SQLITE_STATIC makes SQLite use the caller's bytes without
    // copying, so the buffer must outlive the run.
    return sqlite3_bind_text64(statement, index, text.text.data(), text.text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void bind(sqlite3* db, sqlite3_stmt* statement, const Params& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const int rc = std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    return sqlite3_bind_null(statement, index);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return sqlite3_bind_int64(statement, index, v);
                else if constexpr (std::is_same_v<T, double>)
                    return sqlite3_bind_double(statement, index, v);
                else
                    return bindText(statement, index, v);
            },
            params[i]);
        if (rc != SQLITE_OK) fail(db);
    }
}

Row readRow(sqlite3_stmt* statement) {
    Row row = Row::object();
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        // Columns are keyed by name, so a later column with the same name overwrites an earlier
        // one.
        auto& cell = row[sqlite3_column_name(statement, i)];
        switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                cell = static_cast<std::int64_t>(sqlite3_column_int64(statement, i));
                break;
            case SQLITE_FLOAT:
                cell = sqlite3_column_double(statement, i);
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                // The byte count is used, not the terminator, so a text with embedded NULs stays
                // whole.
                cell = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
                break;
            }
            case SQLITE_BLOB: {
                // No column of the schema holds bytes; an expression that yields them reads as
                // the list of byte values.
                const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, i));
                cell = std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(statement, i));
                break;
            }
            default:
                cell = nullptr;
                break;
        }
    }
    return row;
}

namespace {

// The row a statement sits on. Readers ask for the same columns in the same order on every row,
// so the column found for the k-th request of a row is remembered and tried first for the k-th
// request of the next; any other name is looked up among the columns. The names are taken once
// the statement stands on its first row, when they are those of the schema it runs on.
class StatementRow final : public ResultRow {
public:
    explicit StatementRow(sqlite3_stmt* statement) : statement_(statement) {
        const int count = sqlite3_column_count(statement);
        names_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) names_.emplace_back(sqlite3_column_name(statement, i));
    }

    // Must run before each visit, so that the k-th request of the new row is compared with the
    // k-th remembered lookup.
    void startRow() const { request_ = 0; }

    Cell operator[](const char* column) const override {
        const int index = columnIndex(column);
        if (index < 0) return {};
        switch (sqlite3_column_type(statement_, index)) {
            case SQLITE_INTEGER:
                return Cell::ofInteger(sqlite3_column_int64(statement_, index));
            case SQLITE_FLOAT:
                return Cell::ofReal(sqlite3_column_double(statement_, index));
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
                return Cell::ofText(
                    std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))));
            }
            case SQLITE_NULL:
                return {};
            default:
                return Cell::ofOther();
        }
    }

private:
    int columnIndex(const char* column) const {
        const std::size_t k = request_++;
        // Names are compared by pointer, not by text. Example: a reader asks for "id" then
        // "amount" with the same literals on every row. On row two, request 0 gets the same
        // pointer and returns the remembered index without a search.
        if (k < remembered_.size() && remembered_[k].first == column) return remembered_[k].second;
        int index = -1;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == column) {
                index = static_cast<int>(i);
                break;
            }
        }
        // Only the first lookup at each position is remembered. A different name asked for later
        // at that position is searched every time.
        if (k == remembered_.size()) remembered_.emplace_back(column, index);
        return index;
    }

    sqlite3_stmt* statement_;
    std::vector<std::string_view> names_;
    mutable std::size_t request_ = 0;
    mutable std::vector<std::pair<const char*, int>> remembered_;
};

}  // namespace

int visitRows(sqlite3_stmt* statement, const RowVisitor& visit) {
    int rc = firstStep(statement);
    // With no row, the visitor is never called and the step code is returned, e.g. SQLITE_DONE for
    // an empty result.
    if (rc != SQLITE_ROW) return rc;
    const StatementRow row(statement);
    do {
        row.startRow();
        visit(row);
    } while ((rc = sqlite3_step(statement)) == SQLITE_ROW);
    // Returns SQLITE_DONE after a full read, or else the failing code. Unlike readAll, it leaves
    // errors to the caller.
    return rc;
}

std::vector<Row> readAll(sqlite3* db, sqlite3_stmt* statement) {
    std::vector<Row> rows;
    int rc = firstStep(statement);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(statement)) rows.push_back(readRow(statement));
    // Any end other than SQLITE_DONE throws, including a failure on the first step.
    if (rc != SQLITE_DONE) fail(db);
    return rows;
}

}  // namespace velmora::db::sqlite
