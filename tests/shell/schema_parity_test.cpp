#include "core/db/browser_db.h"
#include "core/db/database.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace velmora;

// Every schema object but SQLite's own and the migration bookkeeping, as (type, name, sql).
constexpr char kSchemaQuery[] =
    "SELECT type, name, tbl_name, sql FROM sqlite_master "
    "WHERE name NOT LIKE 'sqlite_%' AND name <> '_sqlx_migrations' ORDER BY type, name";

// The desktop program's database (the shell's service applying the registered migrations to a
// file) and browser mode's (every migration text run on an in-memory database) are one schema.
TEST(SchemaParity, DesktopAndBrowserDatabasesHoldTheSameSchema) {
    TempFolder folder;
    shell::DatabaseService service(folder.path(), shell::registeredMigrations());
    const std::string url(db::DB_URL);
    service.load(url);
    const json desktop = service.select(url, kSchemaQuery, json::array());

    const auto browser = db::BrowserDb::load();
    json inMemory = json::array();
    for (const auto& row : browser->select(kSchemaQuery, {})) inMemory.push_back(row);

    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop, inMemory);

    // 11 captured tables, each with its upsert, update and delete trigger.
    const json triggers = service.select(
        url, "SELECT tbl_name, count(*) AS n FROM sqlite_master WHERE type = 'trigger' GROUP BY tbl_name",
        json::array());
    EXPECT_EQ(triggers.size(), 11u);
    for (const auto& table : triggers) EXPECT_EQ(table["n"], 3) << table["tbl_name"];
}

}  // namespace
