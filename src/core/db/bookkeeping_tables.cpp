/*
 * Keeps the CREATE TABLE IF NOT EXISTS texts of the device's sync bookkeeping tables in one static
 * list and runs each of them, in list order, on a connection. Running it again leaves tables that
 * already exist untouched.
 */
#include "core/db/bookkeeping_tables.h"

namespace velmora::db {

// A function-local static, built once; every caller, the file check included, gets the same list.
const std::vector<std::string>& bookkeepingTableStatements() {
    static const std::vector<std::string> statements{
        "CREATE TABLE IF NOT EXISTS sync_apply_retry (change_id INTEGER PRIMARY KEY, change TEXT NOT NULL, "
        "error TEXT NOT NULL, failed_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS sync_parked (entity_table TEXT NOT NULL, entity_id TEXT NOT NULL, "
        "payload TEXT NOT NULL, PRIMARY KEY (entity_table, entity_id))",
        // The key is stored as its table holds it: a number or a text.
        "CREATE TABLE IF NOT EXISTS sync_row_writers (entity_table TEXT NOT NULL, entity_key NOT NULL, "
        "updated_at TEXT, device_uuid TEXT NOT NULL, PRIMARY KEY (entity_table, entity_key)) WITHOUT ROWID",
    };
    return statements;
}

void ensureBookkeepingTables(db::DbConnection& connection) {
    for (const auto& sql : bookkeepingTableStatements()) connection.execute(sql, {});
}

}  // namespace velmora::db
