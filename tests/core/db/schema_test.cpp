/*
 * Checks the SQLite schema the migrations build: the seeded expense categories, the tables,
 * indexes and capture triggers, the CHECK, NOT NULL, UNIQUE and foreign-key rules, column
 * defaults, what deletes do to dependent rows, and the sales view. Most tests start from
 * openMigrated with foreign keys on or off. The first test instead applies MIGRATION_SQL itself,
 * twice. Statements go through run, query and count, and errorOf turns a failing statement into
 * its message so that expected refusals can be matched by text.
 */
#include <regex>

#include <gtest/gtest.h>

#include "core/db/migrated_db.h"
#include "core/db/migrations.h"

namespace velmora::db {
namespace {

using testing::count;
using testing::ForeignKeys;
using testing::openMigrated;
using testing::query;
using testing::run;

// The message a statement fails with, or "" when it succeeds.
std::string errorOf(sqlite3* db, const std::string& sql) {
    // Any exception derived from std::exception counts as a failure and yields its message, so an
    // empty result means the statement ran, and a find for a constraint name in it gives npos.
    try {
        run(db, sql);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The expected seed in id order: entry i holds the name and kind of the category with id i + 1, so
// category 8 in the link tests is the eighth entry. Its 19 rows match the size asserted in
// expectSeed.
const char* const kSeed[19][2] = {
    {"商品仕入", "variable"},  {"製造", "variable"},   {"印刷", "variable"},   {"刺繍", "variable"},
    {"タグ", "variable"},      {"梱包材", "variable"}, {"送料", "variable"},   {"広告", "variable"},
    {"SNS", "variable"},       {"Shopify", "fixed"},   {"ドメイン", "fixed"},  {"サーバー", "fixed"},
    {"ソフトウェア", "fixed"}, {"撮影", "variable"},   {"カメラ", "fixed"},    {"機材", "fixed"},
    {"交通費", "variable"},    {"外注費", "variable"}, {"その他", "variable"},
};

// Two timestamp shapes the seed can carry: ISO 8601 UTC with milliseconds, which a database from
// openMigrated must hold, and date and time separated by a blank, which the bare migration script
// gives.
const std::regex kIsoMs(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
const std::regex kBlankSeparated(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

// regex_match must match the whole text, so a timestamp with a trailing fraction or zone fails the
// blank-separated shape.
void expectSeed(sqlite3* db, const std::regex& timestampForm) {
    const auto rows = query(db, "SELECT * FROM expense_categories ORDER BY id");
    // ASSERT ends the test on a wrong count before the loop could index kSeed past its 19 rows.
    ASSERT_EQ(rows.size(), 19u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kSeed[i][0]);
        // Ids must run 1 to 19 without gaps.
        EXPECT_EQ(rows[i]["id"], i + 1);
        EXPECT_EQ(rows[i]["name"], kSeed[i][0]);
        EXPECT_EQ(rows[i]["kind"], kSeed[i][1]);
        EXPECT_EQ(rows[i]["is_system"], 1);
        EXPECT_TRUE(std::regex_match(rows[i]["created_at"].get<std::string>(), timestampForm));
        EXPECT_TRUE(std::regex_match(rows[i]["updated_at"].get<std::string>(), timestampForm));
    }
}

TEST(InitialSchema, SeedsNineteenCategoriesAndRunsAgainWithoutChange) {
    auto db = testing::openEmpty(ForeignKeys::On);
    testing::applyMigration(db.get(), MIGRATION_SQL);
    expectSeed(db.get(), kBlankSeparated);
    // Applying the script again must neither fail nor add or alter seed rows.
    testing::applyMigration(db.get(), MIGRATION_SQL);
    expectSeed(db.get(), kBlankSeparated);
    // LIKE 'sqlite_%' drops SQLite's own tables, and 'idx_%' keeps names beginning with idx (the
    // underscore is a LIKE wildcard), which leaves out the sqlite_autoindex_ indexes SQLite makes
    // for keys.
    EXPECT_EQ(count(db.get(), "sqlite_master", "type = 'table' AND name NOT LIKE 'sqlite_%'"), 12);
    EXPECT_EQ(count(db.get(), "sqlite_master", "type = 'index' AND name LIKE 'idx_%'"), 6);
}

// The instantiation below runs every FreshDatabase test once with enforcement on and once off, and
// the same expectations must hold both times.
class FreshDatabase : public ::testing::TestWithParam<ForeignKeys> {};

TEST_P(FreshDatabase, HoldsOnlyTheRenumberedSeed) {
    auto db = openMigrated(GetParam());
    expectSeed(db.get(), kIsoMs);
    // Every other table starts empty; only the category seed is filled.
    for (const char* table : {"settings", "sync_meta", "sync_outbox", "sync_applied", "sync_tombstones", "draws",
                              "shared_settings", "products", "orders", "expenses", "backups", "audit_log"}) {
        EXPECT_EQ(count(db.get(), table), 0) << table;
    }
    // sqlite_temp_master lists the connection's temporary tables, indexes, triggers and views, so
    // a count of zero means none remain after the migration.
    EXPECT_EQ(count(db.get(), "sqlite_temp_master"), 0) << "the migration leaves no temporary objects";
    // The first backup must get id 1, so nothing during migration used up ids of backups.
    run(db.get(), "INSERT INTO backups (file_name, file_path) VALUES ('a.db', '/b/a.db')");
    EXPECT_EQ(query(db.get(), "SELECT id FROM backups").at(0)["id"], 1);
}

TEST_P(FreshDatabase, HasThreeCaptureTriggersOnEachSynchronisedTable) {
    auto db = openMigrated(GetParam());
    const auto triggers =
        query(db.get(), "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    // 33 is 11 tables times upsert, update and delete. Asserting the total first and then finding
    // each expected name once on its own table leaves room for no other trigger;
    // trg_orders_delete, for example, must sit on orders.
    ASSERT_EQ(triggers.size(), 33u);
    for (const char* table :
         {"products", "product_cost_items", "production_batches", "batch_cost_items", "orders", "order_items",
          "expenses", "expense_categories", "inventory_entries", "draws", "shared_settings"}) {
        for (const char* kind : {"upsert", "update", "delete"}) {
            const std::string name = std::string("trg_") + table + "_" + kind;
            EXPECT_EQ(count(db.get(), "sqlite_master",
                            "type = 'trigger' AND name = '" + name + "' AND tbl_name = '" + table + "'"),
                      1)
                << name;
        }
    }
}

// The empty first argument gives the instances no prefix; foreignKeysName names each one after its
// parameter.
INSTANTIATE_TEST_SUITE_P(, FreshDatabase, ::testing::Values(ForeignKeys::On, ForeignKeys::Off),
                         testing::foreignKeysName);

// error is text the message must contain, matched with find, so CHECK matches SQLite's CHECK
// constraint failed message.
struct Refusal {
    const char* what;
    const char* sql;
    const char* error;
};

TEST(Constraints, RefuseOutOfRangeValuesAndDuplicates) {
    auto db = openMigrated(ForeignKeys::On);
    // These rows are what the duplicate and foreign-key cases collide with: product 1, order A-1
    // with id 1, and a tombstone for orders row '1'.
    run(db.get(), "INSERT INTO products (id, name) VALUES (1, 'P')");
    run(db.get(), "INSERT INTO orders (id, order_number, order_date) VALUES (1, 'A-1', '2024-05-01')");
    run(db.get(), "INSERT INTO sync_tombstones VALUES ('orders', '1', '2024-05-01T00:00:00.000Z')");
    // Both draw cases use id 1. The first is refused, so the second meets no key clash and can
    // only fail on its kind.
    const Refusal refusals[] = {
        {"order line of quantity 0", "INSERT INTO order_items (order_id, product_id, quantity) VALUES (1, 1, 0)",
         "CHECK"},
        {"lot of quantity -1", "INSERT INTO production_batches (product_id, batch_name, quantity) VALUES (1, 'L', -1)",
         "CHECK"},
        {"unknown order status",
         "INSERT INTO orders (order_number, order_date, status) VALUES ('A-2', '2024-05-01', 'shipped')", "CHECK"},
        {"unknown inventory type",
         "INSERT INTO inventory_entries (product_id, entry_date, type, quantity) VALUES (1, '2024-05-01', 'lost', 1)",
         "CHECK"},
        {"unknown category kind", "INSERT INTO expense_categories (name, kind) VALUES ('X', 'other')", "CHECK"},
        {"unknown cost method", "INSERT INTO products (name, cost_method) VALUES ('Q', 'fifo')", "CHECK"},
        {"unknown allocation", "INSERT INTO expenses (expense_date, allocation_method) VALUES ('2024-05-01', 'equal')",
         "CHECK"},
        {"negative draw", "INSERT INTO draws (id, draw_date, amount) VALUES (1, '2024-05-01', -1)", "CHECK"},
        {"unknown draw kind", "INSERT INTO draws (id, draw_date, kind) VALUES (1, '2024-05-01', 'loan')", "CHECK"},
        {"unknown outbox op",
         "INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, changed_at) VALUES ('u', 't', '1', "
         "'insert', 'now')",
         "CHECK"},
        {"product without name", "INSERT INTO products (sku) VALUES ('S')", "NOT NULL"},
        {"existing order number", "INSERT INTO orders (order_number, order_date) VALUES ('A-1', '2024-05-02')",
         "UNIQUE"},
        {"existing category name", "INSERT INTO expense_categories (name) VALUES ('広告')", "UNIQUE"},
        {"second tombstone of a row", "INSERT INTO sync_tombstones VALUES ('orders', '1', '2024-06-01T00:00:00.000Z')",
         "UNIQUE"},
        {"line of a missing product", "INSERT INTO order_items (order_id, product_id) VALUES (1, 99)", "FOREIGN KEY"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        // The errorOf after << is evaluated only when the expectation fails, and it runs the
        // statement again to show the actual message.
        EXPECT_NE(errorOf(db.get(), r.sql).find(r.error), std::string::npos) << errorOf(db.get(), r.sql);
    }
    // Refused statements leave nothing behind: no draw is stored, and orders still holds only A-1.
    EXPECT_EQ(count(db.get(), "draws"), 0);
    EXPECT_EQ(count(db.get(), "orders"), 1);
    // A later deletion of the same row updates its marker instead.
    run(db.get(),
        "INSERT INTO sync_tombstones VALUES ('orders', '1', 'later') "
        "ON CONFLICT (entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at");
    // The upsert relies on the UNIQUE pair (entity_table, entity_id) refused above. excluded holds
    // the values of the insert that clashed, so the one existing row gets changed_at 'later'.
    EXPECT_EQ(query(db.get(), "SELECT changed_at FROM sync_tombstones").at(0)["changed_at"], "later");
}

TEST(Constraints, DefaultsFillWhatAnInsertLeavesOut) {
    auto db = openMigrated(ForeignKeys::On);
    run(db.get(), "INSERT INTO products (id, name) VALUES (1, 'P')");
    run(db.get(), "INSERT INTO expenses (id, expense_date) VALUES (1, '2024-05-01')");
    run(db.get(), "INSERT INTO draws (id, draw_date) VALUES (1, '2024-05-01')");
    const auto product = query(db.get(), "SELECT * FROM products").at(0);
    EXPECT_EQ(product["price"], 0);
    EXPECT_EQ(product["is_active"], 1);
    EXPECT_EQ(product["cost_method"], "per_unit");
    // sku must come back as an empty string rather than NULL, while sale_start_date is NULL.
    EXPECT_EQ(product["sku"], "");
    EXPECT_TRUE(product["sale_start_date"].is_null());
    const auto expense = query(db.get(), "SELECT * FROM expenses").at(0);
    // allocation_ratios holds JSON text and starts as an empty object.
    EXPECT_EQ(expense["allocation_ratios"], "{}");
    EXPECT_EQ(expense["allocation_method"], "none");
    EXPECT_TRUE(expense["category_id"].is_null());
    const auto draw = query(db.get(), "SELECT * FROM draws").at(0);
    EXPECT_EQ(draw["kind"], "draw");
    EXPECT_EQ(draw["amount"], 0);
}

// A product with a cost item and a lot (with a cost item), an expense on the product and the
// lot in category 8, an order with two lines and an inventory entry of a second product.
void insertLinkedRows(sqlite3* db) {
    // Product 1 owns the cost item, the lot and the expense links. Product 2 is referenced only by
    // the two order lines and the stock entry, and the delete tests tell these two cases apart.
    run(db, "INSERT INTO products (id, name) VALUES (1, 'P'), (2, 'Q')");
    run(db, "INSERT INTO product_cost_items (id, product_id, label) VALUES (10, 1, 'cloth')");
    run(db, "INSERT INTO production_batches (id, product_id, batch_name) VALUES (20, 1, 'L1')");
    run(db, "INSERT INTO batch_cost_items (id, batch_id, label) VALUES (30, 20, 'print')");
    // Category 8 exists only through the seed of ids 1 to 19.
    run(db,
        "INSERT INTO expenses (id, expense_date, category_id, product_id, batch_id) VALUES (40, '2024-05-01', 8, 1, "
        "20)");
    run(db, "INSERT INTO orders (id, order_number, order_date) VALUES (50, 'A-1', '2024-05-01')");
    run(db, "INSERT INTO order_items (id, order_id, product_id) VALUES (60, 50, 2), (61, 50, 2)");
    run(db,
        "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) VALUES (70, 2, '2024-05-01', 'in', "
        "5)");
}

TEST(ReferenceActions, DeletingAProductCascadesAndClearsExpenseLinks) {
    auto db = openMigrated(ForeignKeys::On);
    insertLinkedRows(db.get());
    // The delete reaches batch_cost_items through production_batches, two levels of cascade. The
    // expense survives with its product and lot links set to NULL and its category kept.
    run(db.get(), "DELETE FROM products WHERE id = 1");
    EXPECT_EQ(count(db.get(), "product_cost_items"), 0);
    EXPECT_EQ(count(db.get(), "production_batches"), 0);
    EXPECT_EQ(count(db.get(), "batch_cost_items"), 0);
    const auto expense = query(db.get(), "SELECT * FROM expenses").at(0);
    EXPECT_TRUE(expense["product_id"].is_null());
    EXPECT_TRUE(expense["batch_id"].is_null());
    EXPECT_EQ(expense["category_id"], 8);
}

TEST(ReferenceActions, AProductInUseByLinesOrStockCannotBeDeleted) {
    auto db = openMigrated(ForeignKeys::On);
    insertLinkedRows(db.get());
    // The order lines block the delete first. Once they are gone, the inventory entry still blocks
    // it, so each reference is enforced on its own.
    EXPECT_NE(errorOf(db.get(), "DELETE FROM products WHERE id = 2").find("FOREIGN KEY"), std::string::npos);
    run(db.get(), "DELETE FROM order_items");
    EXPECT_NE(errorOf(db.get(), "DELETE FROM products WHERE id = 2").find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(count(db.get(), "products"), 2);
    EXPECT_EQ(count(db.get(), "inventory_entries"), 1);
}

TEST(ReferenceActions, OrdersLotsAndCategoriesTakeTheirDependantsAlong) {
    auto db = openMigrated(ForeignKeys::On);
    insertLinkedRows(db.get());
    run(db.get(), "DELETE FROM orders WHERE id = 50");
    EXPECT_EQ(count(db.get(), "order_items"), 0);
    run(db.get(), "DELETE FROM production_batches WHERE id = 20");
    EXPECT_EQ(count(db.get(), "batch_cost_items"), 0);
    run(db.get(), "DELETE FROM expense_categories WHERE id = 8");
    const auto expense = query(db.get(), "SELECT * FROM expenses").at(0);
    EXPECT_TRUE(expense["batch_id"].is_null());
    EXPECT_TRUE(expense["category_id"].is_null());
    EXPECT_EQ(expense["product_id"], 1);
}

TEST(ReferenceActions, WithoutEnforcementDeletesLeaveDependantsBehind) {
    auto db = openMigrated(ForeignKeys::Off);
    insertLinkedRows(db.get());
    // With enforcement off, the delete removes only the order and leaves its two lines behind.
    run(db.get(), "DELETE FROM orders WHERE id = 50");
    EXPECT_EQ(count(db.get(), "order_items"), 2);
    EXPECT_EQ(count(db.get(), "sales"), 0) << "lines of a missing order join no order";
}

TEST(SalesView, OneRowPerLineRepeatingTheOrderFigures) {
    auto db = openMigrated(ForeignKeys::On);
    run(db.get(), "INSERT INTO products (id, name) VALUES (1, 'P')");
    run(db.get(),
        "INSERT INTO orders (id, order_number, order_date, status, discount, shipping_income, payment_fee, "
        "channel, payment_method, customer_name, memo) VALUES "
        "(1, 'A-1', '2024-05-01', 'paid', 300, 800, 120, 'Shopify', 'card', 'Sato', 'gift'), "
        "(2, 'A-2', '2024-05-02', 'cancelled', 0, 0, 0, 'Shopify', '', '', ''), "
        "(3, 'A-3', '2024-05-03', 'refunded', 0, 0, 0, 'Shopify', '', '', ''), "
        "(4, 'A-4', '2024-05-04', 'paid', 0, 0, 0, 'Shopify', '', '', '')");
    run(db.get(),
        "INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES "
        "(11, 1, 1, 2, 1500), (12, 1, 1, 1, 1000), (13, 1, 1, 3, 500), (21, 2, 1, 1, 100), (31, 3, 1, 1, 100)");
    const auto rows = query(db.get(), "SELECT * FROM sales ORDER BY id");
    ASSERT_EQ(rows.size(), 5u) << "lines of cancelled and refunded orders are listed; an order without lines is not";
    // The row is compared as a whole JSON object, so it must hold exactly these keys and values.
    // date comes from order_date, and line_subtotal is quantity times unit_price: 2 × 1500 = 3000.
    const nlohmann::json first = {{"id", 11},
                                  {"order_id", 1},
                                  {"date", "2024-05-01"},
                                  {"order_number", "A-1"},
                                  {"product_id", 1},
                                  {"quantity", 2},
                                  {"unit_price", 1500},
                                  {"line_subtotal", 3000},
                                  {"order_discount", 300},
                                  {"shipping_income", 800},
                                  {"payment_fee", 120},
                                  {"channel", "Shopify"},
                                  {"payment_method", "card"},
                                  {"customer_name", "Sato"},
                                  {"status", "paid"},
                                  {"memo", "gift"}};
    EXPECT_EQ(rows[0], first);
    // Order-level figures are repeated unchanged on each of order 1's three lines, not split among
    // them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]["order_discount"], 300);
        EXPECT_EQ(rows[i]["shipping_income"], 800);
        EXPECT_EQ(rows[i]["payment_fee"], 120);
    }
    // The third row, id 13: 3 × 500 = 1500.
    EXPECT_EQ(rows[2]["line_subtotal"], 1500);
    EXPECT_EQ(rows[3]["status"], "cancelled");
    EXPECT_EQ(rows[4]["status"], "refunded");

    std::vector<std::string> columns;
    for (const auto& c : query(db.get(), "SELECT name FROM pragma_table_info('sales')")) columns.push_back(c["name"]);
    const std::vector<std::string> expected = {
        "id",          "order_id",   "date",           "order_number",   "product_id",
        "quantity",    "unit_price", "line_subtotal",  "order_discount", "shipping_income",
        "payment_fee", "channel",    "payment_method", "customer_name",  "status",
        "memo"};
    EXPECT_EQ(columns, expected);
}

}  // namespace
}  // namespace velmora::db
