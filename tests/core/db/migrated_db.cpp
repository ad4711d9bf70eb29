/*
 * Builds in-memory SQLite databases for the tests and runs SQL on them through the sqlite helpers.
 * openMigrated is openEmpty followed by applyMigration for each entry of migrationList, in list
 * order. query, run and count work on any handle.
 */
#include "core/db/migrated_db.h"

#include "core/db/migrations.h"

namespace velmora::db::testing {

std::string foreignKeysName(const ::testing::TestParamInfo<ForeignKeys>& info) {
    return info.param == ForeignKeys::On ? "ForeignKeysOn" : "ForeignKeysOff";
}

sqlite::Database openEmpty(ForeignKeys foreignKeys) {
    // Each call gets its own new database, since every :memory: connection is separate.
    auto db = sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite::execScript(db.get(),
                       foreignKeys == ForeignKeys::On ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    return db;
}

void applyMigration(sqlite3* db, std::string_view sql) {
    sqlite::execScript(db, "BEGIN");
    try {
        sqlite::execScript(db, sql);
        sqlite::execScript(db, "COMMIT");
    } catch (...) {
        sqlite::execScript(db, "ROLLBACK");
        throw;
    }
}

sqlite::Database openMigrated(ForeignKeys foreignKeys) {
    auto db = openEmpty(foreignKeys);
    for (const auto& migration : migrationList()) applyMigration(db.get(), migration.sql);
    return db;
}

std::vector<Row> query(sqlite3* db, const std::string& sql, const Params& params) {
    const auto statement = sqlite::prepareFirst(db, sql);
    sqlite::bind(db, statement.get(), params);
    return sqlite::readAll(db, statement.get());
}

void run(sqlite3* db, const std::string& sql, const Params& params) { query(db, sql, params); }

std::int64_t count(sqlite3* db, const std::string& table, const std::string& where) {
    // where is inserted as SQL text; its default of 1 counts every row.
    return query(db, "SELECT count(*) AS n FROM " + table + " WHERE " + where).at(0).at("n").get<std::int64_t>();
}

}  // namespace velmora::db::testing
