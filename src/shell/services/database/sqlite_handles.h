#pragma once

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velmora::shell {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// An SQLite failure: "(code N) message" as the database describes it.
class SqliteError : public std::runtime_error {
public:
    SqliteError(sqlite3* db, int code);
    explicit SqliteError(const std::string& message) : std::runtime_error(message) {}
};

// Runs one or more statements without values; throws SqliteError.
void execScript(sqlite3* db, const std::string& sql);

// Prepares the one statement of `sql`; text holding a second statement is refused, so that no
// part of it is silently left out. Throws SqliteError.
StatementHandle prepareSingle(sqlite3* db, const std::string& sql);

// Steps the statement until it is done, passing over the rows it yields; throws SqliteError.
void runToCompletion(sqlite3_stmt* statement);

}  // namespace velmora::shell
