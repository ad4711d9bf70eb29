/*
 * Tests the migration list: its order, that each text is unchanged byte for byte, and what
 * migration 2 does to a version 1 database. Most tests open an in-memory database at version 1,
 * often fill it with fillVersion1, and apply SYNC_MIGRATION_SQL through applyMigration. They then
 * compare rows before and after. rowsAsUpgraded makes pre-upgrade rows comparable by rewriting
 * blank-separated times as the migration does. The upgrade tests run with foreign keys both on and
 * off.
 */
#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "core/db/migrated_db.h"
#include "core/db/migrations.h"

namespace velmora::db {
namespace {

using testing::applyMigration;
using testing::count;
using testing::ForeignKeys;
using testing::query;
using testing::run;

// Hex digest of the exact bytes of text, used to detect any change to a migration text.
std::string sha384(std::string_view text) {
    return QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Sha384)
        .toHex()
        .toStdString();
}

TEST(MigrationList, HoldsBothVersionsInOrder) {
    const auto list = migrationList();
    // Exactly two migrations, versions 1 and 2, each pointing at its constant.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].version, 1);
    EXPECT_EQ(list[0].description, "initial schema");
    EXPECT_EQ(list[0].sql, MIGRATION_SQL);
    EXPECT_EQ(list[1].version, 2);
    EXPECT_EQ(list[1].description, "multi-device sync foundation");
    EXPECT_EQ(list[1].sql, SYNC_MIGRATION_SQL);
}

// Databases record these digests; a changed byte would make every existing database refuse to
// load. Never update these values: add a migration instead.
TEST(MigrationList, TextsAreFrozen) {
    EXPECT_EQ(MIGRATION_SQL.size(), 6965u);
    EXPECT_EQ(sha384(MIGRATION_SQL),
              "3ac44fe41cf9a59a969bec2d80eb9ff6c7f9c1d5af90b57315198e59d179d83cd74042a40e1edd7103d0a4304dd79fc2");
    EXPECT_EQ(SYNC_MIGRATION_SQL.size(), 31375u);
    EXPECT_EQ(sha384(SYNC_MIGRATION_SQL),
              "6dfc447d863e585eddbec3e7767c1fd6da4fd7b855d72104d7885721be0d27b180bf2e33390a299354e856b9fa8a8b81");
}

// A database with only migration 1 applied: the state migration 2 upgrades from.
sqlite::Database openVersion1(ForeignKeys foreignKeys) {
    auto db = testing::openEmpty(foreignKeys);
    applyMigration(db.get(), MIGRATION_SQL);
    return db;
}

TEST(SyncMigration, RewritesSettingsTimestampsToIsoForm) {
    auto db = openVersion1(ForeignKeys::On);
    // One time in each form: blank-separated without a fraction, ISO with milliseconds and Z, and
    // ISO with an offset.
    run(db.get(),
        "INSERT INTO settings (key, value, updated_at) VALUES "
        "('a', '1', '2024-05-01 09:30:00'), ('b', '2', '2024-05-01T09:30:00.123Z'), "
        "('c', '3', '2024-05-01T18:30:00+09:00')");
    applyMigration(db.get(), SYNC_MIGRATION_SQL);
    const auto rows = query(db.get(), "SELECT key, updated_at FROM settings ORDER BY key");
    ASSERT_EQ(rows.size(), 3u);
    // Only the blank-separated form is rewritten, with T in place of the blank and .000Z appended;
    // the other two are kept as they were.
    EXPECT_EQ(rows[0]["updated_at"], "2024-05-01T09:30:00.000Z");
    EXPECT_EQ(rows[1]["updated_at"], "2024-05-01T09:30:00.123Z");
    EXPECT_EQ(rows[2]["updated_at"], "2024-05-01T18:30:00+09:00");
}

TEST(SyncMigration, AFailureLeavesTheDatabaseAsVersionOneLeftIt) {
    auto db = openVersion1(ForeignKeys::On);
    // A time in no recognised form makes the migration throw part way through.
    run(db.get(), "INSERT INTO settings (key, value, updated_at) VALUES ('a', '1', 'not a time')");
    EXPECT_THROW(applyMigration(db.get(), SYNC_MIGRATION_SQL), std::runtime_error);
    // The rollback must remove the sync tables and any temporary objects, and keep the 19 seeded
    // categories and the bad text as they were.
    EXPECT_EQ(count(db.get(), "sqlite_master", "name = 'sync_outbox'"), 0);
    EXPECT_EQ(count(db.get(), "sqlite_temp_master"), 0);
    EXPECT_EQ(count(db.get(), "expense_categories"), 19);
    EXPECT_EQ(query(db.get(), "SELECT updated_at FROM settings").at(0)["updated_at"], "not a time");
}

TEST(SyncMigration, RefusesADatabaseThatAlreadyHasItsTables) {
    auto db = testing::openMigrated(ForeignKeys::On);
    // This insert comes after both migrations, so it is captured into sync_outbox.
    run(db.get(), "INSERT INTO expense_categories (id, name) VALUES (500, 'mine')");
    try {
        applyMigration(db.get(), SYNC_MIGRATION_SQL);
        FAIL() << "a second run must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "migration 2 refused: the database already holds the sync tables but no record of migration 2");
    }
    // 20 = the 19 seeded categories plus the one inserted above; the refusal must not undo work
    // committed before it.
    EXPECT_EQ(count(db.get(), "expense_categories"), 20);
    EXPECT_EQ(count(db.get(), "sync_outbox"), 1) << "only the insert above was captured";
    EXPECT_EQ(count(db.get(), "sqlite_temp_master"), 0);
}

// A database used under version 1: renamed, deleted, re-created and user categories, expenses
// pointing at them, and rows in every business table with default (blank-separated) times.
void fillVersion1(sqlite3* db) {
    // Renames system category 9, changes the kind of 1 and deletes 5. The two new categories then
    // get ids 20 and 21, which the expenses below use.
    run(db, "UPDATE expense_categories SET name = 'SNS広告' WHERE id = 9");
    run(db, "UPDATE expense_categories SET kind = 'fixed' WHERE id = 1");
    run(db, "DELETE FROM expense_categories WHERE id = 5");
    run(db, "INSERT INTO expense_categories (name, kind) VALUES ('タグ', 'fixed'), ('撮影小物', 'variable')");
    run(db, "INSERT INTO settings (key, value) VALUES ('companyName', 'VELMORA')");
    // archived_at is given blank-separated, while orders below carries ISO times that must come
    // through untouched.
    run(db, "INSERT INTO products (name, archived_at) VALUES ('トート', '2024-06-01 10:00:00'), ('ポーチ', NULL)");
    run(db, "INSERT INTO product_cost_items (product_id, label, unit_amount) VALUES (1, '生地', 800)");
    run(db, "INSERT INTO production_batches (product_id, batch_name, quantity) VALUES (1, 'L1', 50)");
    run(db, "INSERT INTO batch_cost_items (batch_id, label, amount) VALUES (1, '版代', 12000)");
    run(db,
        "INSERT INTO orders (order_number, order_date, created_at, updated_at) "
        "VALUES ('#1001', '2024-05-01', '2024-05-01T01:02:03.456Z', '2024-05-01T01:02:03.456Z')");
    run(db,
        "INSERT INTO order_items (order_id, product_id, quantity, unit_price) VALUES (1, 1, 2, 4800), (1, 2, 1, 2000)");
    // Expenses point at a kept category (8), a renamed one (9), the two user ones (20, 21), none
    // (NULL) and one whose kind changed (1).
    run(db,
        "INSERT INTO expenses (expense_date, amount, category_id, product_id) VALUES "
        "('2024-05-01', 100, 8, 1), ('2024-05-02', 200, 9, NULL), ('2024-05-03', 300, 20, NULL), "
        "('2024-05-04', 400, 21, NULL), ('2024-05-05', 500, NULL, NULL), ('2024-05-06', 600, 1, NULL)");
    run(db,
        "INSERT INTO inventory_entries (product_id, entry_date, type, quantity) VALUES (1, '2024-05-01', 'in', 50)");
    run(db, "INSERT INTO audit_log (entity, entity_id, action) VALUES ('orders', 1, 'create')");
    run(db, "INSERT INTO backups (file_name, file_path, kind, size) VALUES ('b1.db', '/x/b1.db', 'db', 4096)");
}

// Every row of a table keyed by id, with blank-separated times shown as the migration writes them.
nlohmann::json rowsAsUpgraded(sqlite3* db, const std::string& table) {
    nlohmann::json rows = nlohmann::json::object();
    for (auto row : query(db, "SELECT * FROM " + table + " ORDER BY id")) {
        for (auto& [column, value] : row.items()) {
            if (!value.is_string()) continue;
            std::string text = value.get<std::string>();
            // Only 19-character blank-separated times in these three columns are rewritten; for
            // example '2024-06-01 10:00:00' becomes '2024-06-01T10:00:00.000Z'. Times of any other
            // length are left alone.
            if ((column == "created_at" || column == "updated_at" || column == "archived_at") && text.size() == 19 &&
                text[10] == ' ') {
                text[10] = 'T';
                value = text + ".000Z";
            }
        }
        // Rows are keyed by their id text, so the comparison also checks that each id kept its own
        // row.
        rows[row["id"].dump()] = row;
    }
    return rows;
}

class UpgradeFromVersion1 : public ::testing::TestWithParam<ForeignKeys> {};

TEST_P(UpgradeFromVersion1, KeepsEveryUserRowAndItsId) {
    auto db = openVersion1(GetParam());
    fillVersion1(db.get());
    const char* tables[] = {"products",    "product_cost_items", "production_batches", "batch_cost_items", "orders",
                            "order_items", "inventory_entries",  "audit_log",          "backups"};
    std::map<std::string, nlohmann::json> before;
    // Snapshot taken before the upgrade, already in the form the migration should produce.
    for (const char* table : tables) before[table] = rowsAsUpgraded(db.get(), table);

    applyMigration(db.get(), SYNC_MIGRATION_SQL);

    for (const char* table : tables) {
        EXPECT_EQ(query(db.get(), std::string("SELECT * FROM ") + table).size(), before[table].size()) << table;
        // Every value must match, times included.
        EXPECT_EQ(rowsAsUpgraded(db.get(), table), before[table]) << table;
    }
    EXPECT_EQ(query(db.get(), "SELECT archived_at FROM products WHERE id = 1").at(0)["archived_at"],
              "2024-06-01T10:00:00.000Z");
    EXPECT_EQ(query(db.get(), "SELECT created_at FROM orders").at(0)["created_at"], "2024-05-01T01:02:03.456Z");
    EXPECT_EQ(count(db.get(), "sync_outbox"), 0) << "nothing the migration writes is captured";
    EXPECT_EQ(count(db.get(), "sqlite_temp_master"), 0);
    // Only the companyName row exists, and its default time must now end in Z.
    EXPECT_EQ(count(db.get(), "settings", "updated_at LIKE '%Z'"), 1);
    // Whether foreign keys are on or off, no row may point at a missing parent after the upgrade.
    EXPECT_EQ(query(db.get(), "PRAGMA foreign_key_check").size(), 0u);

    // Numbering carries on above the kept rows.
    run(db.get(), "INSERT INTO backups (file_name, file_path) VALUES ('b2.db', '/x/b2.db')");
    // The one kept backup has id 1, so the new row gets 2.
    EXPECT_EQ(query(db.get(), "SELECT max(id) AS id FROM backups").at(0)["id"], 2);
}

TEST_P(UpgradeFromVersion1, RenumbersCategoriesAndRepointsExpensesByName) {
    auto db = openVersion1(GetParam());
    fillVersion1(db.get());
    applyMigration(db.get(), SYNC_MIGRATION_SQL);

    const auto categories = query(db.get(), "SELECT id, name, kind, is_system FROM expense_categories ORDER BY id");
    // The 19 system categories sit at ids 1 to 19, and the two user categories at 21 and 22; id 20
    // is not used.
    ASSERT_EQ(categories.size(), 21u);
    for (int id = 1; id <= 19; ++id) EXPECT_EQ(categories[id - 1]["is_system"], 1) << id;
    EXPECT_EQ(categories[0], (nlohmann::json{{"id", 1}, {"name", "商品仕入"}, {"kind", "fixed"}, {"is_system", 1}}))
        << "a system category keeps the kind its owner chose";
    // The user's タグ category takes system id 5, with is_system set and its kind fixed kept.
    EXPECT_EQ(categories[4], (nlohmann::json{{"id", 5}, {"name", "タグ"}, {"kind", "fixed"}, {"is_system", 1}}));
    // Id 9 again holds the system name SNS, with kind variable.
    EXPECT_EQ(categories[8], (nlohmann::json{{"id", 9}, {"name", "SNS"}, {"kind", "variable"}, {"is_system", 1}}));
    EXPECT_EQ(categories[19],
              (nlohmann::json{{"id", 21}, {"name", "撮影小物"}, {"kind", "variable"}, {"is_system", 0}}));
    EXPECT_EQ(categories[20], (nlohmann::json{{"id", 22}, {"name", "SNS広告"}, {"kind", "variable"}, {"is_system", 0}}))
        << "a renamed system category moves above every kept id";

    // Expenses are read by category name, so each must have followed its category to its new id.
    const auto expenses = query(db.get(),
                                "SELECT e.amount, c.name FROM expenses e "
                                "LEFT JOIN expense_categories c ON c.id = e.category_id ORDER BY e.id");
    const std::vector<std::pair<int, nlohmann::json>> expected = {
        {100, "広告"}, {200, "SNS広告"}, {300, "タグ"}, {400, "撮影小物"}, {500, nullptr}, {600, "商品仕入"}};
    ASSERT_EQ(expenses.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expenses[i]["amount"], expected[i].first);
        EXPECT_EQ(expenses[i]["name"], expected[i].second) << expected[i].first;
    }
    for (const auto& c : query(db.get(), "SELECT created_at, updated_at FROM expense_categories")) {
        // Every category time, reseeded rows included, must end in Z.
        EXPECT_EQ(c["created_at"].get<std::string>().back(), 'Z');
        EXPECT_EQ(c["updated_at"].get<std::string>().back(), 'Z');
    }
}

// Runs each upgrade test twice, named ForeignKeysOn and ForeignKeysOff.
INSTANTIATE_TEST_SUITE_P(, UpgradeFromVersion1, ::testing::Values(ForeignKeys::On, ForeignKeys::Off),
                         testing::foreignKeysName);

}  // namespace
}  // namespace velmora::db
