/*
 * Upgrades a database written with only migrations 1 and 2 to the full registered list and checks
 * that the new migration adds idx_order_items_order without touching the data. A first service
 * with the trimmed list seeds rows, takes snapshots and closes inside its own scope. A second
 * service then loads the same folder with every registered migration. planOf, as in the
 * lookup-index test, joins the EXPLAIN QUERY PLAN details so the test can check that order-line
 * lookups use the index.
 */
#include "core/db/database.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace velmora;

const std::string kUrl(db::DB_URL);

// Concatenates the detail column of each plan step, one per line, so the caller can search the
// whole plan text.
std::string planOf(shell::DatabaseService& service, const std::string& sql, const json& values) {
    std::string plan;
    for (const auto& step : service.select(kUrl, "EXPLAIN QUERY PLAN " + sql, values))
        plan += step["detail"].get<std::string>() + "\n";
    return plan;
}

// A database file made by the program before the order lines had their index: it records
// migrations 1 and 2 and holds orders. Loaded by this program, it gains the index and nothing else
// changes: not its rows, not the queued changes.
TEST(RegisteredMigrations, ADatabaseOfVersion2GainsTheOrderLinesIndexWithItsDataUntouched) {
    TempFolder folder;
    auto migrations = shell::registeredMigrations();
    auto& list = migrations.at(kUrl);
    // Drops every migration above version 2 from this copy; registeredMigrations is called again
    // below for the full list.
    std::erase_if(list, [](const shell::Migration& m) { return m.version > 2; });
    // The trimmed list must hold exactly two migrations, or the file would not match a version 2
    // database.
    ASSERT_EQ(list.size(), 2u);

    const std::string rowsOfOrders =
        "SELECT o.id, o.order_number, i.id AS line, i.product_id, i.quantity, i.unit_price "
        "FROM orders o JOIN order_items i ON i.order_id = o.id ORDER BY i.id";
    json before;
    json outboxBefore;
    {
        shell::DatabaseService version2(folder.path(), migrations);
        version2.load(kUrl);
        version2.runTransaction(
            kUrl, {{"INSERT INTO products (id, name) VALUES (7, 'トート')", json::array()},
                   {"INSERT INTO orders (id, order_number, order_date) VALUES (11, '#1', '2024-05-01'), "
                    "(12, '#2', '2024-05-02')",
                    json::array()},
                   {"INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES "
                    "(21, 11, 7, 2, 4800), (22, 12, 7, 1, 2000), (23, 11, 7, 3, 1500)",
                    json::array()}});
        // Precondition: at version 2 the index does not exist yet.
        ASSERT_TRUE(version2.select(kUrl, "SELECT name FROM sqlite_master WHERE name = 'idx_order_items_order'",
                                    json::array())
                        .empty());
        before = version2.select(kUrl, rowsOfOrders, json::array());
        outboxBefore = version2.select(kUrl, "SELECT * FROM sync_outbox ORDER BY id", json::array());
        // Closing before the scope ends releases the file so the second service opens it fresh.
        version2.close(std::nullopt);
    }

    shell::DatabaseService current(folder.path(), shell::registeredMigrations());
    current.load(kUrl);
    // Version 3 now appears in the bookkeeping after the reload.
    EXPECT_EQ(current.select(kUrl, "SELECT version FROM _sqlx_migrations ORDER BY version", json::array()),
              json::parse(R"([{"version":1},{"version":2},{"version":3}])"));
    EXPECT_EQ(current.select(kUrl, "SELECT tbl_name FROM sqlite_master WHERE name = 'idx_order_items_order'",
                             json::array()),
              json::parse(R"([{"tbl_name":"order_items"}])"));
    EXPECT_EQ(current.select(kUrl, rowsOfOrders, json::array()), before);
    EXPECT_EQ(current.select(kUrl, "SELECT * FROM sync_outbox ORDER BY id", json::array()), outboxBefore);
    EXPECT_EQ(current.select(kUrl, "PRAGMA integrity_check", json::array()), json::parse(R"([{"integrity_check":"ok"}])"));

    // The reads and writes of one order's lines find them through the index, not by a scan.
    const std::pair<const char*, json> orderLineStatements[] = {
        {"SELECT * FROM order_items WHERE order_id IN (?, ?) ORDER BY order_id, id", json::array({11, 12})},
        {"SELECT * FROM sales WHERE order_id IN (?)", json::array({11})},
        {"DELETE FROM order_items WHERE order_id = ?", json::array({11})},
    };
    for (const auto& [sql, values] : orderLineStatements) {
        const std::string plan = planOf(current, sql, values);
        EXPECT_NE(plan.find("idx_order_items_order"), std::string::npos) << sql << "\n" << plan;
        // Only scans of order_items, by name or by the alias oi, are forbidden; a SCAN of any
        // other table in these statements still passes.
        EXPECT_EQ(plan.find("SCAN oi"), std::string::npos) << sql << "\n" << plan;
        EXPECT_EQ(plan.find("SCAN order_items"), std::string::npos) << sql << "\n" << plan;
    }
}

}  // namespace
