/*
 * Turns SQLite result codes into SqliteError exceptions and wraps three jobs: running a script,
 * preparing exactly one statement and stepping a statement to its end.
 */
#include "shell/services/database/sqlite_handles.h"

#include <string_view>

namespace velmora::shell {

namespace {

std::string describe(sqlite3* db, int code) {
    // With a connection, its latest error message is used; without one, only the code's generic
    // text is available.
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return "(code " + std::to_string(code) + ") " + message;
}

}  // namespace

SqliteError::SqliteError(sqlite3* db, int code) : std::runtime_error(describe(db, code)) {}

void execScript(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        // The message that sqlite3_exec allocates is copied into the text before it is freed.
        std::string text = "(code " + std::to_string(code) + ") " + (message ? message : sqlite3_errstr(code));
        sqlite3_free(message);
        throw SqliteError(text);
    }
}

db::sqlite::Statement prepareSingle(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int code = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &raw, &tail);
    db::sqlite::Statement statement(raw);
    if (code != SQLITE_OK) throw SqliteError(db, code);
    // Empty text, or text of only comments, prepares to no statement without an error.
    if (!statement) throw SqliteError("the text holds no statement");
    // Only blanks, comments or semicolons may follow: they prepare to no statement.
    const std::string_view rest(tail, std::size_t(sql.data() + sql.size() - tail));
    sqlite3_stmt* extra = nullptr;
    code = sqlite3_prepare_v2(db, rest.data(), int(rest.size()), &extra, nullptr);
    db::sqlite::Statement second(extra);
    // "select 1; -- done" passes, while "select 1; select 2" is refused; a tail that fails to
    // prepare is refused with the same message.
    if (code != SQLITE_OK || second) throw SqliteError("only one statement may be sent at a time");
    return statement;
}

void runToCompletion(sqlite3_stmt* statement) {
    for (int code = db::sqlite::firstStep(statement);; code = sqlite3_step(statement)) {
        if (code == SQLITE_DONE) return;
        if (code != SQLITE_ROW) throw SqliteError(sqlite3_db_handle(statement), code);
    }
}

}  // namespace velmora::shell
