/*
 * Checks that opening a database through the core's opener adds four lookup indexes to a file the
 * shell's service has already loaded with the registered migrations. The test asserts the loaded
 * file holds none of the four indexes. It seeds rows through the service and takes snapshots of
 * order lines, the sync outbox and migration versions. It then opens a connection with
 * db::serviceDbOpener over a shell::ServiceDatabase that wraps the same service, and compares
 * everything afterwards. planOf is then used to prove that lookups by parent key use an index.
 */
#include "core/db/database.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace velmora;

// Built from db::DB_URL so the shell service and the core's opener both address the same database
// file.
const std::string kUrl(db::DB_URL);

// Joins the detail column of each EXPLAIN QUERY PLAN row with newlines, so a caller can search the
// whole plan with one find for an index name or the word SCAN.
std::string planOf(shell::DatabaseService& service, const std::string& sql, const json& values) {
    std::string plan;
    for (const auto& step : service.select(kUrl, "EXPLAIN QUERY PLAN " + sql, values))
        plan += step["detail"].get<std::string>() + "\n";
    return plan;
}

// A database file written before the lookup indexes existed, holding orders, cost lines and queued
// changes. Opened by the core, it gains the indexes and nothing else changes: not its rows, not the
// queued changes, not its migration records (the list stays at its two versions).
TEST(LookupIndexes, ADatabaseOpenedByTheCoreGainsThemWithItsDataAndMigrationsUntouched) {
    TempFolder folder;
    shell::DatabaseService service(folder.path(), shell::registeredMigrations());
    service.load(kUrl);
    service.runTransaction(
        kUrl, {{"INSERT INTO products (id, name) VALUES (7, 'トート')", json::array()},
               {"INSERT INTO product_cost_items (product_id, label, unit_amount) VALUES (7, '布', 800)", json::array()},
               {"INSERT INTO orders (id, order_number, order_date) VALUES (11, '#1', '2024-05-01'), "
                "(12, '#2', '2024-05-02')",
                json::array()},
               {"INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES "
                "(21, 11, 7, 2, 4800), (22, 12, 7, 1, 2000), (23, 11, 7, 3, 1500)",
                json::array()}});
    // A lambda rather than a value, so each call re-reads sqlite_master and reflects the schema at
    // that moment.
    const auto indexes = [&] {
        return service.select(kUrl,
                              "SELECT name FROM sqlite_master WHERE type = 'index' AND name IN "
                              "('idx_order_items_order', 'idx_product_cost_items_product', "
                              "'idx_batch_cost_items_batch', 'idx_sync_outbox_entity') ORDER BY name",
                              json::array());
    };
    // Precondition: the four indexes are absent before the core opens the file, so anything found
    // later was added by that open.
    ASSERT_EQ(indexes(), json::array());
    const std::string everyRow =
        "SELECT o.id, o.order_number, i.id AS line, i.product_id, i.quantity, i.unit_price "
        "FROM orders o JOIN order_items i ON i.order_id = o.id ORDER BY i.id";
    // Ordered by i.id so the comparison does not depend on which plan, indexed or not, SQLite
    // picks after the indexes appear.
    const json rowsBefore = service.select(kUrl, everyRow, json::array());
    const json outboxBefore = service.select(kUrl, "SELECT * FROM sync_outbox ORDER BY id", json::array());

    shell::ServiceDatabase adapter(service);
    // Calling the opener is the step that should add the indexes; the returned connection is held
    // for the rest of the test.
    const auto connection = db::serviceDbOpener(adapter)();

    // The expected names are in alphabetical order because the lambda's query sorts by name.
    EXPECT_EQ(indexes(), json::parse(R"([{"name":"idx_batch_cost_items_batch"},{"name":"idx_order_items_order"},
                                         {"name":"idx_product_cost_items_product"},{"name":"idx_sync_outbox_entity"}])"));
    EXPECT_EQ(service.select(kUrl, everyRow, json::array()), rowsBefore);
    EXPECT_EQ(service.select(kUrl, "SELECT * FROM sync_outbox ORDER BY id", json::array()), outboxBefore);
    // Still only versions 1 and 2, so the indexes were added without a new migration record.
    EXPECT_EQ(service.select(kUrl, "SELECT version FROM _sqlx_migrations ORDER BY version", json::array()),
              json::parse(R"([{"version":1},{"version":2}])"));
    EXPECT_EQ(service.select(kUrl, "PRAGMA integrity_check", json::array()),
              json::parse(R"([{"integrity_check":"ok"}])"));

    // The reads and writes of one parent's children find them through an index, not by a scan.
    const std::pair<const char*, json> byParent[] = {
        {"SELECT * FROM order_items WHERE order_id IN (?, ?) ORDER BY order_id, id", json::array({11, 12})},
        {"SELECT * FROM sales WHERE order_id IN (?)", json::array({11})},
        {"DELETE FROM order_items WHERE order_id = ?", json::array({11})},
        {"SELECT * FROM product_cost_items WHERE product_id = ?", json::array({7})},
        {"SELECT * FROM batch_cost_items WHERE batch_id = ?", json::array({3})},
        {"SELECT changed_at FROM sync_outbox WHERE entity_table = ? AND entity_id = ?", json::array({"orders", "11"})},
    };
    // Each statement must name some idx_ index and contain no SCAN step at all, for any table it
    // touches; a failure prints the SQL and its plan.
    for (const auto& [sql, values] : byParent) {
        const std::string plan = planOf(service, sql, values);
        EXPECT_NE(plan.find("INDEX idx_"), std::string::npos) << sql << "\n" << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
    }
}

}  // namespace
