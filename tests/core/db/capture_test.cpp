/*
 * Checks the change capture that the migrated schema installs. Writes to synced tables add one
 * sync_outbox row per row changed. Each row carries the table, the key as text, an op of upsert or
 * delete, a change id, a timestamp and the device id held in sync_meta, plus a JSON payload of the
 * whole row for upserts and an empty object for deletes. The tests open a migrated database with
 * foreign keys on or off, run plain SQL, and read the outbox back. They also cover the order of
 * rows that cascades produce, the apply gate in sync_meta that silences capture, and the tables
 * that capture leaves alone.
 */
#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "core/db/migrated_db.h"

namespace velmora::db {
namespace {

using testing::count;
using testing::ForeignKeys;
using testing::openMigrated;
using testing::query;
using testing::run;

// Rows come back in ascending id, which the tests treat as the order in which the changes were
// captured.
std::vector<Row> outbox(sqlite3* db) { return query(db, "SELECT * FROM sync_outbox ORDER BY id"); }

// The payload's member names in the order the text holds them.
std::vector<std::string> memberNames(const Row& outboxRow) {
    // nlohmann::json keeps object keys in sorted order, so the order written in the text has to be
    // recovered from the text itself.
    const std::string text = outboxRow["payload"].get<std::string>();
    const auto payload = nlohmann::json::parse(text);
    std::vector<std::pair<std::size_t, std::string>> positions;
    for (const auto& member : payload.items())
        positions.emplace_back(text.find(nlohmann::json(member.key()).dump() + ":"), member.key());
    std::sort(positions.begin(), positions.end());
    std::vector<std::string> names;
    for (const auto& p : positions) names.push_back(p.second);
    return names;
}

struct Captured {
    const char* table;
    const char* insert;  // one row, key 7 (or "k")
    std::vector<std::string> members;
};

// Lists each captured table with a one-row insert and the members its payload must hold, in order.
const std::vector<Captured>& capturedTables() {
    // expense_categories uses key 7000 because ids 1 to 19 are already taken by the seeded system
    // categories.
    static const std::vector<Captured> tables = {
        {"products",
         "INSERT INTO products (id, name) VALUES (7, 'P')",
         {"id", "product_id", "sku", "name", "category", "variation", "size", "color", "price", "image_path", "memo",
          "sale_start_date", "sale_end_date", "is_active", "archived_at", "cost_method", "break_even_initial_cost",
          "created_at", "updated_at"}},
        {"product_cost_items",
         "INSERT INTO product_cost_items (id, product_id, label) VALUES (7, 1, 'x')",
         {"id", "product_id", "label", "unit_amount", "sort_order", "created_at", "updated_at"}},
        {"production_batches",
         "INSERT INTO production_batches (id, product_id, batch_name) VALUES (7, 1, 'x')",
         {"id", "product_id", "batch_name", "quantity", "note", "created_at", "updated_at"}},
        {"batch_cost_items",
         "INSERT INTO batch_cost_items (id, batch_id, label) VALUES (7, 1, 'x')",
         {"id", "batch_id", "label", "amount", "sort_order", "created_at", "updated_at"}},
        {"orders",
         "INSERT INTO orders (id, order_number, order_date) VALUES (7, 'x', '2024-05-01')",
         {"id", "order_number", "order_date", "status", "channel", "payment_method", "customer_name", "shipping_income",
          "discount", "payment_fee", "memo", "created_at", "updated_at"}},
        {"order_items",
         "INSERT INTO order_items (id, order_id, product_id) VALUES (7, 1, 1)",
         {"id", "order_id", "product_id", "variant", "quantity", "unit_price", "created_at", "updated_at"}},
        {"expenses",
         "INSERT INTO expenses (id, expense_date) VALUES (7, '2024-05-01')",
         {"id", "expense_date", "amount", "category_id", "payee", "payment_method", "product_id", "batch_id",
          "is_common", "allocation_method", "allocation_ratios", "receipt_path", "memo", "created_at", "updated_at"}},
        {"expense_categories",
         "INSERT INTO expense_categories (id, name) VALUES (7000, 'x')",
         {"id", "name", "kind", "is_system", "created_at", "updated_at"}},
        {"inventory_entries",
         "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) VALUES (7, 1, '2024-05-01', 'in', "
         "1)",
         {"id", "product_id", "entry_date", "type", "quantity", "note", "created_at", "updated_at"}},
        {"draws",
         "INSERT INTO draws (id, draw_date) VALUES (7, '2024-05-01')",
         {"id", "draw_date", "kind", "amount", "method", "note", "created_at", "updated_at"}},
        {"shared_settings",
         "INSERT INTO shared_settings (key, value) VALUES ('k', 'v')",
         {"key", "value", "updated_at"}},
    };
    return tables;
}

TEST(ChangeCapture, PayloadListsEveryColumnInDeclarationOrder) {
    // Foreign keys are off, so child rows such as an order line for order 1 can be inserted
    // without a parent.
    auto db = openMigrated(ForeignKeys::Off);
    for (const auto& t : capturedTables()) {
        SCOPED_TRACE(t.table);
        // The outbox is emptied before each insert, so exactly one captured row is expected per
        // table.
        run(db.get(), "DELETE FROM sync_outbox");
        run(db.get(), t.insert);
        const auto rows = outbox(db.get());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["entity_table"], t.table);
        EXPECT_EQ(rows[0]["op"], "upsert");
        EXPECT_EQ(memberNames(rows[0]), t.members);
        std::vector<std::string> columns;
        for (const auto& c : query(db.get(), std::string("SELECT name FROM pragma_table_info('") + t.table + "')"))
            columns.push_back(c["name"]);
        EXPECT_EQ(columns, t.members) << "the payload and the table must not drift apart";
    }
}

TEST(ChangeCapture, InsertRecordsTheWholeRowWithNullsAndTypes) {
    auto db = openMigrated(ForeignKeys::On);
    run(db.get(),
        "INSERT INTO products (id, name, price, created_at, updated_at) "
        "VALUES (123456789012345, '帆布トート', 4800, '2024-05-01T00:00:00.000Z', '2024-05-01T00:00:00.000Z')");
    const auto rows = outbox(db.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["entity_id"], "123456789012345");
    EXPECT_EQ(rows[0]["device_uuid"], "") << "no device identity yet";
    // change_uuid is 32 lowercase hex digits with no dashes. changed_at is a UTC time given to the
    // millisecond.
    EXPECT_TRUE(std::regex_match(rows[0]["change_uuid"].get<std::string>(), std::regex("[0-9a-f]{32}")));
    EXPECT_TRUE(std::regex_match(rows[0]["changed_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")));
    const auto payload = nlohmann::json::parse(rows[0]["payload"].get<std::string>());
    // All 19 columns are present, and the unset ones appear as JSON null instead of being left
    // out.
    EXPECT_EQ(payload.size(), 19u);
    EXPECT_EQ(payload["id"], 123456789012345);
    EXPECT_EQ(payload["name"], "帆布トート");
    EXPECT_EQ(payload["price"], 4800);
    EXPECT_TRUE(payload.contains("sale_start_date"));
    EXPECT_TRUE(payload["sale_start_date"].is_null());
    EXPECT_EQ(payload["updated_at"], "2024-05-01T00:00:00.000Z");

    // An update that sets a column to its own value still fires the capture. The delete afterwards
    // records an empty payload and keeps the key in entity_id.
    run(db.get(), "UPDATE products SET price = price");
    run(db.get(), "DELETE FROM products");
    const auto all = outbox(db.get());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]["op"], "upsert") << "an update to the same value is recorded all the same";
    EXPECT_EQ(all[2]["op"], "delete");
    EXPECT_EQ(all[2]["payload"], "{}");
    EXPECT_EQ(all[2]["entity_id"], "123456789012345");
}

TEST(ChangeCapture, DeletingAnOrderRecordsItsLinesFirst) {
    auto db = openMigrated(ForeignKeys::On);
    run(db.get(), "INSERT INTO products (id, name) VALUES (1, 'P')");
    run(db.get(), "INSERT INTO orders (id, order_number, order_date) VALUES (50, 'A-1', '2024-05-01')");
    run(db.get(), "INSERT INTO order_items (id, order_id, product_id) VALUES (60, 50, 1), (61, 50, 1)");
    run(db.get(), "DELETE FROM sync_outbox");
    // With foreign keys on, deleting the order also removes its two lines. The capture writes
    // those line deletes before the order's own delete.
    run(db.get(), "DELETE FROM orders WHERE id = 50");
    const auto rows = outbox(db.get());
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) {
        EXPECT_EQ(r["op"], "delete");
        EXPECT_EQ(r["payload"], "{}");
    }
    EXPECT_EQ(rows[0]["entity_table"], "order_items");
    EXPECT_EQ(rows[1]["entity_table"], "order_items");
    EXPECT_EQ(rows[2]["entity_table"], "orders");
    EXPECT_EQ(rows[2]["entity_id"], "50");
}

TEST(ChangeCapture, DeletingACategoryRecordsTheClearedExpensesFirst) {
    auto db = openMigrated(ForeignKeys::On);
    for (int i = 1; i <= 5; ++i)
        run(db.get(),
            "INSERT INTO expenses (id, expense_date, category_id, updated_at) VALUES (?, '2024-05-01', 8, 'T0')",
            {std::int64_t{i}});
    run(db.get(), "DELETE FROM sync_outbox");
    // All five expenses point to category 8. Deleting the category sets their category_id to null
    // through the foreign key, and each cleared expense is captured as an upsert before the
    // category's delete.
    run(db.get(), "DELETE FROM expense_categories WHERE id = 8");
    const auto rows = outbox(db.get());
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i]["entity_table"], "expenses");
        EXPECT_EQ(rows[i]["op"], "upsert");
        const auto payload = nlohmann::json::parse(rows[i]["payload"].get<std::string>());
        EXPECT_TRUE(payload["category_id"].is_null());
        EXPECT_EQ(payload["updated_at"], "T0") << "capture never touches updated_at";
    }
    EXPECT_EQ(rows[5]["entity_table"], "expense_categories");
    EXPECT_EQ(rows[5]["op"], "delete");
    EXPECT_EQ(rows[5]["entity_id"], "8");
}

TEST(ChangeCapture, SharedSettingsAreKeyedByName) {
    auto db = openMigrated(ForeignKeys::On);
    const std::string upsert =
        "INSERT INTO shared_settings (key, value, updated_at) VALUES ('draw_plan_monthly', ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";
    // The second call takes the ON CONFLICT update path. Each statement still records one change,
    // keyed by the setting name instead of a numeric id.
    run(db.get(), upsert, {std::string("200000"), std::string("t1")});
    run(db.get(), upsert, {std::string("250000"), std::string("t2")});
    const auto rows = outbox(db.get());
    ASSERT_EQ(rows.size(), 2u) << "each upsert statement records one change";
    EXPECT_EQ(rows[1]["entity_id"], "draw_plan_monthly");
    // The payload holds the row as it stands after the update.
    EXPECT_EQ(nlohmann::json::parse(rows[1]["payload"].get<std::string>()),
              (nlohmann::json{{"key", "draw_plan_monthly"}, {"value", "250000"}, {"updated_at", "t2"}}));
}

TEST(ChangeCapture, ApplyGateSilencesOnlyItsOwnTransaction) {
    auto db = openMigrated(ForeignKeys::On);
    // The gate row is inserted and removed inside one transaction. Only the writes between those
    // two steps go uncaptured, and sync_meta itself is never captured.
    run(db.get(), "BEGIN");
    run(db.get(), "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')");
    run(db.get(), "INSERT INTO products (id, name) VALUES (1, 'remote')");
    run(db.get(), "UPDATE products SET name = 'remote 2'");
    run(db.get(), "DELETE FROM sync_meta WHERE key = 'apply_gate'");
    run(db.get(), "COMMIT");
    EXPECT_EQ(count(db.get(), "sync_outbox"), 0);
    EXPECT_EQ(count(db.get(), "sync_meta"), 0);
    // After the commit the gate is gone, so a local update is captured again.
    run(db.get(), "UPDATE products SET name = 'local'");
    EXPECT_EQ(count(db.get(), "sync_outbox"), 1);
    run(db.get(), "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '0')");
    run(db.get(), "UPDATE products SET name = 'local 2'");
    EXPECT_EQ(count(db.get(), "sync_outbox"), 2) << "a gate holding '0' is open";
}

TEST(ChangeCapture, CarriesTheDeviceIdentityOnceItExists) {
    auto db = openMigrated(ForeignKeys::On);
    run(db.get(), "INSERT INTO draws (id, draw_date) VALUES (1, '2024-05-01')");
    // The device id is read from sync_meta when each change is captured. Rows written before it
    // was set keep the empty string.
    run(db.get(), "INSERT INTO sync_meta (key, value) VALUES ('device_uuid', 'dev-1')");
    run(db.get(), "INSERT INTO draws (id, draw_date) VALUES (2, '2024-05-01')");
    const auto rows = outbox(db.get());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["device_uuid"], "");
    EXPECT_EQ(rows[1]["device_uuid"], "dev-1");
}

TEST(ChangeCapture, IgnoresLocalTablesAndRolledBackWrites) {
    auto db = openMigrated(ForeignKeys::On);
    // Writes to the local-only tables settings, audit_log, backups and sync_tombstones add no
    // outbox row.
    run(db.get(), "INSERT INTO settings (key, value) VALUES ('theme', 'dark')");
    run(db.get(), "INSERT INTO audit_log (entity, entity_id, action) VALUES ('x', 1, 'y')");
    run(db.get(), "INSERT INTO backups (file_name, file_path) VALUES ('a', 'b')");
    run(db.get(), "INSERT INTO sync_tombstones VALUES ('orders', '1', 'now')");
    run(db.get(), "BEGIN");
    run(db.get(), "INSERT INTO orders (id, order_number, order_date) VALUES (1, 'A', '2024-05-01')");
    // The rolled-back insert leaves no outbox row, because the trigger's write is rolled back with
    // it.
    run(db.get(), "ROLLBACK");
    EXPECT_EQ(count(db.get(), "sync_outbox"), 0);
    for (int i = 1; i <= 3; ++i)
        run(db.get(), "INSERT INTO draws (id, draw_date) VALUES (?, '2024-05-01')", {std::int64_t{i}});
    run(db.get(), "DELETE FROM sync_outbox");
    run(db.get(), "UPDATE draws SET note = 'n'");
    EXPECT_EQ(count(db.get(), "sync_outbox"), 3) << "one change per row touched";
}

}  // namespace
}  // namespace velmora::db
