#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <string_view>

// Connections and statements are held in the core's handles (db::sqlite::Database, ::Statement);
// the shell adds errors that carry SQLite's result code and a stricter prepare.
#include "core/db/sqlite.h"

namespace velmora::shell {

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
db::sqlite::Statement prepareSingle(sqlite3* db, std::string_view sql);

// Steps the statement until it is done, passing over the rows it yields; throws SqliteError.
void runToCompletion(sqlite3_stmt* statement);

}  // namespace velmora::shell
