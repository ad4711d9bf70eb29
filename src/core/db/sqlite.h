#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "core/db/result_row.h"
#include "core/db/sql_types.h"

// Small RAII layer over the SQLite C API shared by the in-memory database and the tests.
namespace velmora::db::sqlite {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens (with flags as sqlite3_open_v2 takes them); throws the engine's message on failure.
Database open(const std::string& filename, int flags);

// Runs every statement of the text in order, stopping at the first failure, which it throws.
void execScript(sqlite3* db, std::string_view script);

// Prepares the first statement of the text; anything after it is ignored. Throws when the
// text fails to prepare or holds no statement.
Statement prepareFirst(sqlite3* db, std::string_view sql);

// The first step of a statement. A statement prepared for an earlier schema is prepared again
// by the engine as it steps; when the schema keeps changing under it (other work making and
// dropping tables on another connection) the engine may give up with SQLITE_SCHEMA, and the
// step is tried again a bounded number of times before that result is given. The step before
// the first row is the only one that can meet a schema change: from then on the statement reads
// one unchanging state of the database. Callers take the column count and names after it.
int firstStep(sqlite3_stmt* statement);

// Binds a text to a parameter without copying it: the text must outlive the statement's run.
// A text with no NUL inside is bound as the NUL-terminated string it is, so that SQLite need not
// copy it again to terminate it where a function or a trigger reads it.
int bindText(sqlite3_stmt* statement, int index, const std::string& text);
// A borrowed text has no terminator of its own: it is bound with its length.
int bindText(sqlite3_stmt* statement, int index, BorrowedText text);

// Binds the values to the parameters in order; their texts are not copied, so the values must
// outlive the statement's run.
void bind(sqlite3* db, sqlite3_stmt* statement, const Params& params);
void bind(sqlite3* db, sqlite3_stmt* statement, Params&& params) = delete;

// The current result row as a JSON object keyed by column name.
Row readRow(sqlite3_stmt* statement);

// Steps the statement to its end and returns every row it yields.
std::vector<Row> readAll(sqlite3* db, sqlite3_stmt* statement);

// Steps the statement to its end, visiting each row in place. Answers SQLITE_DONE, or the code of
// the step that failed (the caller reports it as its layer does).
int visitRows(sqlite3_stmt* statement, const RowVisitor& visit);

// Throws std::runtime_error with the connection's last error message.
[[noreturn]] void fail(sqlite3* db);

}  // namespace velmora::db::sqlite
