// Settings, products, cost items and lots.

#include <gtest/gtest.h>

#include "repository_fixture.h"

namespace velmora::data {
namespace {

using testing::productInput;
using testing::RepositoryTest;

using SettingsTest = RepositoryTest;

// With no rows in settings, getSettings takes every field from its default, and these are the
// defaults.
TEST_F(SettingsTest, AnEmptyTableReadsAsTheDefaults) {
    const AppSettings s = repo_.getSettings();
    EXPECT_EQ(s.companyName, "VELMORA");
    EXPECT_EQ(s.currency, "JPY");
    EXPECT_EQ(s.fiscalStartMonth, 1);
    EXPECT_EQ(s.logoPath, "");
    EXPECT_EQ(s.themeMode, "system");
    EXPECT_EQ(s.backupSchedule, "none");
    EXPECT_EQ(s.backupRetention, 30);
    EXPECT_FALSE(s.setupComplete);
}

// The stored empty companyName replaces the default, so the row being present decides, not whether
// its value is empty. The unknown key 'misc' is not read into AppSettings.
TEST_F(SettingsTest, StoredTextsWinEvenWhenEmptyAndOtherKeysAreIgnored) {
    run("INSERT INTO settings (key, value) VALUES ('companyName', ''), ('logoPath', '/a/logo.png'), ('misc', 'x')");
    const AppSettings s = repo_.getSettings();
    EXPECT_EQ(s.companyName, "");
    EXPECT_EQ(s.logoPath, "/a/logo.png");
}

// Only the exact lowercase text "true" reads as true; other casings, "1" and the empty text all
// read as false.
TEST_F(SettingsTest, SetupIsCompleteOnlyForTheTextTrue) {
    const struct {
        const char* stored;
        bool expected;
    } cases[] = {{"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {"", false}, {"false", false}};
    for (const auto& c : cases) {
        // The upsert keeps a single setupComplete row, so each pass reads only its own stored
        // value.
        run("INSERT INTO settings (key, value) VALUES ('setupComplete', ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {std::string(c.stored)});
        EXPECT_EQ(repo_.getSettings().setupComplete, c.expected) << c.stored;
    }
}

// fiscalStartMonth must be a whole number from 1 to 12 and backupRetention one from 1 to 365.
// Zero, values past the bound, decimals, negatives, empty text and non-digits fall back to 1 and
// 30. The " 6 " case reads as 6, so spaces around the number are accepted.
TEST_F(SettingsTest, NumbersOutOfRangeOrUnreadableReadAsTheirDefaults) {
    const struct {
        const char* month;
        int expectedMonth;
        const char* retention;
        int expectedRetention;
    } cases[] = {
        {"4", 4, "7", 7},    {"12", 12, "365", 365}, {"0", 1, "0", 30},   {"13", 1, "366", 30}, {"", 1, "", 30},
        {"abc", 1, "x", 30}, {"3.5", 1, "10.5", 30}, {"-1", 1, "-5", 30}, {" 6 ", 6, "1", 1},
    };
    for (const auto& c : cases) {
        // Cleared on each pass so no row from an earlier case is read.
        run("DELETE FROM settings");
        run("INSERT INTO settings (key, value) VALUES ('fiscalStartMonth', ?), ('backupRetention', ?)",
            {std::string(c.month), std::string(c.retention)});
        const AppSettings s = repo_.getSettings();
        EXPECT_EQ(s.fiscalStartMonth, c.expectedMonth) << "month " << c.month;
        EXPECT_EQ(s.backupRetention, c.expectedRetention) << "retention " << c.retention;
    }
}

// A patch that sets only themeMode still writes all eight known keys. Unset fields take their
// current values: companyName comes from the row inserted here, and the rest, such as month "1",
// retention "30" and setupComplete "false", come from the defaults.
TEST_F(SettingsTest, SavingOneFieldRewritesAllEightKeysAtOneTime) {
    run("INSERT INTO settings (key, value, updated_at) VALUES ('companyName', 'アトリエ', 'old')");
    SettingsPatch patch;
    patch.themeMode = "dark";
    const AppSettings saved = repo_.saveSettings(patch);
    EXPECT_EQ(saved.themeMode, "dark");
    EXPECT_EQ(saved.companyName, "アトリエ");
    // A single clock read serves the whole save, so every row carries the same timestamp.
    EXPECT_EQ(clockReads_, 1);

    const auto stored = rows("SELECT key, value, updated_at FROM settings ORDER BY key");
    ASSERT_EQ(stored.size(), 8u);
    // The pre-existing row's old updated_at is overwritten as well.
    for (const auto& row : stored) EXPECT_EQ(row["updated_at"], kNow) << row["key"];
    const auto value = [&](const char* key) {
        return rows("SELECT value FROM settings WHERE key = ?", {std::string(key)}).at(0)["value"];
    };
    EXPECT_EQ(value("themeMode"), "dark");
    // Numbers and flags are stored as text.
    EXPECT_EQ(value("fiscalStartMonth"), "1");
    EXPECT_EQ(value("backupRetention"), "30");
    EXPECT_EQ(value("setupComplete"), "false");
    EXPECT_EQ(repo_.getSettings().themeMode, "dark");
}

// Entries in otherKeys are added as rows beside the eight known keys, giving nine, and the boolean
// is stored as the text "true".
TEST_F(SettingsTest, FurtherKeysOfThePatchAreWrittenAsText) {
    SettingsPatch patch;
    patch.setupComplete = true;
    patch.otherKeys = {{"note", "x"}};
    repo_.saveSettings(patch);
    EXPECT_EQ(count("settings"), 9);
    EXPECT_EQ(rows("SELECT value FROM settings WHERE key = 'setupComplete'").at(0)["value"], "true");
}

// The failure happens at COMMIT, after every write of the save has run, so the rollback must undo
// all of them; the table still holds only the one light row.
TEST_F(SettingsTest, AFailingSaveLeavesTheSettingsAsTheyWere) {
    run("INSERT INTO settings (key, value) VALUES ('themeMode', 'light')");
    // failOn matches by substring, so only the commit statement throws.
    connection_->failOn = "COMMIT";
    SettingsPatch patch;
    patch.themeMode = "dark";
    EXPECT_THROW(repo_.saveSettings(patch), std::runtime_error);
    connection_->failOn.clear();
    EXPECT_EQ(count("settings"), 1);
    EXPECT_EQ(repo_.getSettings().themeMode, "light");
}

// Two writes to one key leave a single row with the later value. Each write adds a shared_settings
// capture row to sync_outbox, and none is ever filed under 'settings'.
TEST_F(SettingsTest, SharedSettingsAreUpsertedAndCaptured) {
    repo_.setSharedSetting("draw_plan_monthly", "200000");
    repo_.setSharedSetting("draw_plan_monthly", "250000");
    EXPECT_EQ(repo_.listSharedSettings(), (SharedSettings{{"draw_plan_monthly", "250000"}}));
    EXPECT_EQ(captured("shared_settings"), 2);
    EXPECT_EQ(count("sync_outbox", "entity_table = 'settings'"), 0) << "device-local settings are not synchronised";
}

using ProductsTest = RepositoryTest;

// Fields left off the input, such as saleEndDate, come back empty. isActive defaults to true and
// is stored as the integer 1.
TEST_F(ProductsTest, CreateStoresEveryFieldAndActiveWhenNotSaid) {
    Product input = productInput("トートバッグ", "both");
    input.productId = "TB-01";
    input.sku = "SKU1";
    input.saleStartDate = "2025-01-01";
    input.breakEvenInitialCost = 50000;
    const Id id = repo_.createProduct(input);
    // One clock read supplies both createdAt and updatedAt.
    EXPECT_EQ(clockReads_, 1);

    const auto products = repo_.listProducts();
    ASSERT_EQ(products.size(), 1u);
    const Product& p = products[0];
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.productId, "TB-01");
    EXPECT_EQ(p.name, "トートバッグ");
    EXPECT_EQ(p.price, 1000);
    EXPECT_EQ(p.saleStartDate, std::optional<std::string>("2025-01-01"));
    EXPECT_EQ(p.saleEndDate, std::nullopt);
    EXPECT_TRUE(p.isActive);
    EXPECT_EQ(rows("SELECT is_active FROM products").at(0)["is_active"], 1);
    EXPECT_EQ(p.costMethod, "both");
    EXPECT_EQ(p.breakEvenInitialCost, 50000);
    EXPECT_EQ(p.createdAt, kNow);
    EXPECT_EQ(p.updatedAt, kNow);
    EXPECT_EQ(captured("products"), 1);
}

// The clock now returns a later time, yet updatedAt keeps the creation time and the outbox keeps
// one row. So an empty patch issues no UPDATE at all.
TEST_F(ProductsTest, AnEmptyPatchWritesNothingAtAll) {
    const Id id = repo_.createProduct(productInput("A"));
    now_ = "2025-04-01T00:00:00.000Z";
    repo_.updateProduct(id, {});
    EXPECT_EQ(repo_.listProducts().at(0).updatedAt, kNow);
    EXPECT_EQ(count("sync_outbox"), 1) << "only the insert was captured";
}

// Only the three patched columns and updated_at change; memo, name and created_at keep their
// stored values.
TEST_F(ProductsTest, APatchWritesOnlyItsFieldsWithFlagsAsNumbersAndNullsAsNull) {
    Product input = productInput("A");
    input.saleStartDate = "2025-01-01";
    input.memo = "keep";
    const Id id = repo_.createProduct(input);
    now_ = "2025-04-01T00:00:00.000Z";
    Patch<Product> patch;
    patch.set(&Product::isActive, false);
    // Setting an optional to empty writes SQL NULL; it does not leave the column as it was.
    patch.set(&Product::saleStartDate, std::optional<std::string>());
    patch.set(&Product::price, 1500);
    repo_.updateProduct(id, patch);

    const auto row = rows("SELECT * FROM products").at(0);
    EXPECT_EQ(row["is_active"], 0);
    EXPECT_TRUE(row["sale_start_date"].is_null());
    EXPECT_EQ(row["price"], 1500);
    EXPECT_EQ(row["memo"], "keep");
    EXPECT_EQ(row["name"], "A");
    EXPECT_EQ(row["updated_at"], "2025-04-01T00:00:00.000Z");
    EXPECT_EQ(row["created_at"], kNow);
}

// Names are compared as bytes: uppercase ASCII sorts before lowercase, and the multi-byte name
// sorts after all ASCII. The row given an archived_at is not listed.
TEST_F(ProductsTest, ListingLeavesOutArchivedProductsAndSortsByNameBytewise) {
    for (const char* name : {"b", "B", "トート", "a", "Z", "アーカイブ"}) repo_.createProduct(productInput(name));
    run("UPDATE products SET archived_at = '2025-01-01T00:00:00.000Z' WHERE name = 'アーカイブ'");
    std::vector<std::string> names;
    for (const auto& p : repo_.listProducts()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "Z", "a", "b", "トート"}));
}

using CostItemsTest = RepositoryTest;

// A replace affects only the given product's items. sortOrder is each item's position in the
// input, starting at 0, and an empty input clears product a's items while b's single item remains.
TEST_F(CostItemsTest, ReplacingNumbersTheItemsAndTouchesNoOtherProduct) {
    const Id a = repo_.createProduct(productInput("A"));
    const Id b = repo_.createProduct(productInput("B"));
    repo_.replaceCostItems(a, data::testing::costLines({{"old", 1}}));
    repo_.replaceCostItems(b, data::testing::costLines({{"生地", 300}}));
    repo_.replaceCostItems(a, data::testing::costLines({{"生地", 500}, {"縫製", 800}, {"タグ", 30}}));

    const auto items = repo_.listCostItems(a);
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].sortOrder, static_cast<std::int64_t>(i));
        EXPECT_EQ(items[i].productId, a);
    }
    EXPECT_EQ(items[0].label, "生地");
    EXPECT_EQ(items[1].unitAmount, 800);
    EXPECT_EQ(items[2].label, "タグ");
    ASSERT_EQ(repo_.listCostItems(b).size(), 1u);

    repo_.replaceCostItems(a, data::testing::costLines({}));
    EXPECT_TRUE(repo_.listCostItems(a).empty());
    EXPECT_EQ(repo_.listCostItems(b).size(), 1u);
}

// Rows are inserted directly with clashing sort orders. 'a' at sort_order 0 leads, and the tie at
// 1 is broken by smaller id, so 'b' (id 10) comes before 'c' (id 30).
TEST_F(CostItemsTest, ItemsAreListedBySortOrderThenId) {
    const Id a = repo_.createProduct(productInput("A"));
    run("INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order) VALUES "
        "(30, ?, 'c', 1, 1), (10, ?, 'b', 1, 1), (20, ?, 'a', 1, 0)",
        {a, a, a});
    std::vector<std::string> labels;
    for (const auto& item : repo_.listCostItems(a)) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "c"}));
}

// The failing insert runs after the old items were deleted, so the replace must be one transaction
// for the earlier item to survive.
TEST_F(CostItemsTest, AFailingInsertKeepsTheEarlierItems) {
    const Id a = repo_.createProduct(productInput("A"));
    repo_.replaceCostItems(a, data::testing::costLines({{"生地", 500}}));
    connection_->failOn = "INSERT INTO product_cost_items";
    EXPECT_THROW(repo_.replaceCostItems(a, data::testing::costLines({{"x", 1}})), std::runtime_error);
    connection_->failOn.clear();
    ASSERT_EQ(repo_.listCostItems(a).size(), 1u);
    EXPECT_EQ(repo_.listCostItems(a)[0].label, "生地");
}

using LotsTest = RepositoryTest;

// A lot created with no cost lines still lists, with an empty costItems vector.
TEST_F(LotsTest, AProductWithoutLotsAndALotWithoutCostLines) {
    const Id a = repo_.createProduct(productInput("A"));
    EXPECT_TRUE(repo_.listBatches(a).empty());
    ProductionBatch lot = testing::lot(a, "第1ロット", 50, "", {});
    const Id id = repo_.createBatch(lot);
    const auto lots = repo_.listBatches(a);
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_EQ(lots[0].id, id);
    EXPECT_TRUE(lots[0].costItems.empty());
}

// Product b's lot is not listed under a. Each lot gets only its own lines, in input order, with
// sortOrder counted from 0 and batchId set to that lot.
TEST_F(LotsTest, LotsComeInIdOrderWithTheirOwnCostLines) {
    const Id a = repo_.createProduct(productInput("A"));
    const Id b = repo_.createProduct(productInput("B"));
    const Id first = repo_.createBatch(data::testing::lot(a, "L1", 100, "memo", {{"生地", 30000}, {"縫製", 20000}}));
    repo_.createBatch(data::testing::lot(b, "other", 10, "", {{"x", 1}}));
    const Id second = repo_.createBatch(data::testing::lot(a, "L2", 50, "", {{"加工", 5000}}));

    const auto lots = repo_.listBatches(a);
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_EQ(lots[0].id, first);
    EXPECT_EQ(lots[1].id, second);
    ASSERT_EQ(lots[0].costItems.size(), 2u);
    EXPECT_EQ(lots[0].costItems[0].label, "生地");
    EXPECT_EQ(lots[0].costItems[1].sortOrder, 1);
    EXPECT_EQ(lots[0].costItems[1].batchId, first);
    ASSERT_EQ(lots[1].costItems.size(), 1u);
    EXPECT_EQ(lots[1].costItems[0].amount, 5000);
    EXPECT_EQ(lots[0].note, "memo");
}

// The lot row is written before its cost lines; when a line insert throws, the lot row and its
// outbox capture must both roll back.
TEST_F(LotsTest, AFailingCostLineLeavesNoLotBehind) {
    const Id a = repo_.createProduct(productInput("A"));
    connection_->failOn = "INSERT INTO batch_cost_items";
    EXPECT_THROW(repo_.createBatch(data::testing::lot(a, "L1", 100, "", {{"生地", 30000}})), std::runtime_error);
    connection_->failOn.clear();
    EXPECT_EQ(count("production_batches"), 0);
    EXPECT_EQ(count("batch_cost_items"), 0);
    EXPECT_EQ(captured("production_batches"), 0);
}

// The name, quantity, note and lines come from the input, but the stored productId is kept: the
// input names product b, yet the lot is still listed under a.
TEST_F(LotsTest, UpdateRewritesTheLotAndReplacesItsCostLinesButNeverItsProduct) {
    const Id a = repo_.createProduct(productInput("A"));
    const Id b = repo_.createProduct(productInput("B"));
    const Id lot = repo_.createBatch(data::testing::lot(a, "L1", 100, "", {{"生地", 30000}, {"縫製", 20000}}));
    now_ = "2025-04-01T00:00:00.000Z";
    repo_.updateBatch(lot, data::testing::lot(b, "L1改", 120, "再計算", {{"加工", 7000}}));

    const auto lots = repo_.listBatches(a);
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_EQ(lots[0].batchName, "L1改");
    EXPECT_EQ(lots[0].quantity, 120);
    EXPECT_EQ(lots[0].note, "再計算");
    EXPECT_EQ(lots[0].createdAt, kNow);
    EXPECT_EQ(lots[0].updatedAt, "2025-04-01T00:00:00.000Z");
    ASSERT_EQ(lots[0].costItems.size(), 1u);
    EXPECT_EQ(lots[0].costItems[0].label, "加工");
    // The replaced lines are renumbered from 0.
    EXPECT_EQ(lots[0].costItems[0].sortOrder, 0);

    // A later update that fails on a line insert must leave the previous update's values and its
    // single line in place.
    connection_->failOn = "INSERT INTO batch_cost_items";
    EXPECT_THROW(repo_.updateBatch(lot, data::testing::lot(0, "broken", 1, "", {{"x", 1}})), std::runtime_error);
    connection_->failOn.clear();
    EXPECT_EQ(repo_.listBatches(a).at(0).batchName, "L1改") << "a failed update changes nothing";
    EXPECT_EQ(repo_.listBatches(a).at(0).costItems.size(), 1u);
}

// With foreign keys on, deleting the lot removes its cost lines and sets the expense's batch_id to
// NULL. The delete is captured once with op 'delete'.
TEST_F(LotsTest, DeletingALotCascadesWhereForeignKeysAreEnforced) {
    enforceForeignKeys();
    const Id a = repo_.createProduct(productInput("A"));
    const Id lot = repo_.createBatch(data::testing::lot(a, "L1", 100, "", {{"生地", 30000}}));
    run("INSERT INTO expenses (id, expense_date, amount, batch_id) VALUES (1, '2025-01-01', 100, ?)", {lot});
    repo_.deleteBatch(lot);
    EXPECT_EQ(count("production_batches"), 0);
    EXPECT_EQ(count("batch_cost_items"), 0);
    EXPECT_TRUE(rows("SELECT batch_id FROM expenses").at(0)["batch_id"].is_null());
    EXPECT_EQ(captured("production_batches", "delete"), 1);
}

}  // namespace
}  // namespace velmora::data
