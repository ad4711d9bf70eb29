/*
 * Runs the Backups service end to end over an in-memory platform and database: database image
 * backups and their records, retention pruning, scheduling, deletion, image restore, and the JSON
 * backup's export, check and restore. One fixture wires a single database into the repository, the
 * data store and Backups. It adds a clock the test advances and a progress callback that keeps
 * every report. JsonRestoreTest repeats the JSON cases over the browser opener and over the
 * service opener, which enforces foreign keys. The JsonRestoreWrite tests drive JsonRestore
 * directly, with a statement runner that injects failures. Most refusal cases also assert that the
 * tables are left as they were.
 */
#include "core/backup/backups.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/error_text.h"

#include "core/backup/backup_files.h"
#include "core/backup/database_check.h"
#include "core/backup/json_backup.h"
#include "core/backup/json_backup_text.h"
#include "core/calc/unit_cost.h"
#include "core/data/repository_fixture.h"
#include "core/db/fake_database_service.h"
#include "core/platform/memory_platform.h"
#include "core/sync/sync_tables.h"

using namespace velmora;
using namespace velmora::backup;
using nlohmann::json;
using std::chrono::hours;
using Clock = std::chrono::system_clock;

namespace {

// The fixture's clock starts here; backupTimestamp(kStart) gives the stamp expected in file names
// taken before the clock moves.
const Clock::time_point kStart = Clock::from_time_t(1'735'700'000);  // 2025-01-01 (UTC)

// The core's backups over browser mode's database and files, or over a database with foreign
// keys enforced as the desktop opens it, with a clock the test moves.
class BackupsTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so service_ and platform_ exist before database_
    // takes them, and the repository, store and Backups each take only members above them. The
    // clock lambdas read now_ at each call, so a test that advances now_ moves both the
    // repository's timestamps and Backups' time.
    explicit BackupsTest(bool desktopDatabase = false)
        : platform_("/nonexistent", {}),
          database_(desktopDatabase ? db::serviceDbOpener(service_) : db::browserDbOpener(), platform_),
          repository_(database_, [this] { return isoNow(); }),
          store_(repository_, calc::computeUnitCost),
          backups_(
              database_, repository_, store_, platform_, [this] { return now_; },
              [this](std::string_view task, std::int64_t done, std::int64_t total) {
                  // Every report is kept in call order, so tests can check its task name, its done
                  // count and its total.
                  progress_.push_back({std::string(task), done, total});
              }) {}

    // Renders now_ in UTC, ISO-8601 style, for the repository's timestamps. Milliseconds are
    // divided away to whole seconds, and the fraction is always written as ".000", so the moves of
    // whole hours the tests make change the text.
    std::string isoNow() const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count();
        const std::time_t seconds = ms / 1000;
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
        return text;
    }
    // The table name is pasted into the SQL, so callers pass only the test's own table names; the
    // result is the first row's n read as a 64-bit integer.
    std::int64_t count(const std::string& table) {
        return database_.select("SELECT count(*) AS n FROM " + table).at(0)["n"].get<std::int64_t>();
    }
    // Looks in the memory file system directly rather than through Backups, so a file's removal is
    // seen whatever the records say.
    bool exists(const std::string& path) { return platform_.getMemoryFs().contains(path); }
    // Only the schedule and retention fields of the patch are set.
    void setSettings(const std::string& schedule, int retention) {
        data::SettingsPatch patch;
        patch.backupSchedule = schedule;
        patch.backupRetention = retention;
        repository_.saveSettings(patch);
    }
    // Each call adds one products row with the per_unit cost method and one product_cost_items
    // line; restore tests count both tables on this basis.
    Id addProductWithCostItem(const std::string& name) {
        velmora::Product product;
        product.name = name;
        product.costMethod = "per_unit";
        const auto id = repository_.createProduct(product);
        repository_.replaceCostItems(id, data::testing::costLines({{"布", 100}}));
        return id;
    }
    // Orders are numbered "#firstNumber" upward, and each line is quantity 1 at unit price 1000 of
    // the one product. For example, addOrders(p, 60, 3, 1000) makes "#1000" to "#1059" with 180
    // lines. Tests give distinct first numbers so order numbers never collide.
    void addOrders(Id product, int orders, int linesEach, int firstNumber = 1) {
        for (int i = 0; i < orders; ++i) {
            velmora::Order order;
            order.orderNumber = "#" + std::to_string(firstNumber + i);
            order.orderDate = "2025-01-01";
            order.status = "paid";
            for (int line = 0; line < linesEach; ++line)
                order.items.push_back({.productId = product, .variant = "", .quantity = 1, .unitPrice = 1000});
            repository_.createOrder(order);
        }
    }

    db::testing::FakeDatabaseService service_;
    platform::MemoryPlatform platform_;
    db::Database database_;
    data::Repository repository_;
    data::DataStore store_;
    Backups backups_;
    Clock::time_point now_ = kStart;
    // One progress call as the callback received it.
    struct Step {
        std::string task;
        std::int64_t done, total;
    };
    std::vector<Step> progress_;
};

// Both backups fall in the same clock second and share a stamp. The second name therefore takes
// "-1", and the test expects the first backup's record at index 1 of the list.
TEST_F(BackupsTest, DatabaseBackupWritesTheImageRecordsItAndKeepsTakenNames) {
    addProductWithCostItem("帽子");
    const auto first = backups_.createDbBackup();
    const auto second = backups_.createDbBackup();  // the same second: a suffixed name
    ASSERT_TRUE(first && second);
    const std::string stamp = backupTimestamp(kStart);
    EXPECT_EQ(first->path, "/mock/appdata/backups/velmora-finance-" + stamp + ".db");
    EXPECT_EQ(second->path, "/mock/appdata/backups/velmora-finance-" + stamp + "-1.db");
    EXPECT_GT(first->size, 0);
    const auto records = repository_.listBackups();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].kind, "db");
    EXPECT_EQ(records[1].size, first->size);
    EXPECT_EQ(store_.data().backups.size(), 2u);
}

// Retention 3 with schedule "none", so pruning here follows only the DB backup this test makes.
TEST_F(BackupsTest, RetentionKeepsTheNewestRecordsOfEitherKind) {
    setSettings("none", 3);
    // A record pointing outside the backup folder loses its record, never its file.
    platform_.writeBinaryFile("/mock/appdata/velmora-finance.db.keep", {1});
    // Its path climbs out through "..", so pruning may drop the record but must leave the file it
    // names.
    repository_.insertBackupRecord({"x", "/mock/appdata/backups/../velmora-finance.db.keep", "db", 1});
    // Each JSON backup is an hour after the last, which orders the records by time; with the
    // record above there are five.
    for (int i = 0; i < 4; ++i) {
        now_ += hours(1);
        ASSERT_TRUE(backups_.createJsonBackup());  // no pruning after a JSON backup
    }
    // Index 3 of the newest-first list is the oldest JSON backup; pruning must cope with its file
    // already being missing.
    platform_.removeFile(repository_.listBackups().at(3).filePath);  // a file already gone
    now_ += hours(1);
    ASSERT_EQ(repository_.listBackups().size(), 5u);

    const auto before = repository_.listBackups();
    // Trace: six records with retention 3 keep the new DB backup and the two newest JSON backups.
    // The third newest JSON backup loses its file. The pre-removed one and the outside record lose
    // only their records.
    ASSERT_TRUE(backups_.createDbBackup());
    const auto kept = repository_.listBackups();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].kind, "db");
    EXPECT_EQ(kept[1].id, before[0].id);
    EXPECT_EQ(kept[2].id, before[1].id);
    for (const auto& record : kept) EXPECT_TRUE(exists(record.filePath)) << record.filePath;
    EXPECT_FALSE(exists(before[2].filePath));
    EXPECT_TRUE(exists("/mock/appdata/velmora-finance.db.keep"));
}

// The file is removed before the delete, so the delete has no file to remove; the record and the
// store's copy must still go.
TEST_F(BackupsTest, DeleteRemovesTheRecordEvenWhenTheFileIsGone) {
    const auto made = backups_.createJsonBackup();
    ASSERT_TRUE(made);
    platform_.removeFile(made->path);
    backups_.deleteBackup(repository_.listBackups().at(0).id, made->path);
    EXPECT_TRUE(repository_.listBackups().empty());
    EXPECT_TRUE(store_.data().backups.empty());
}

// Trace: "none" never backs up. "daily" backs up at once with no history, refuses at 23 hours and
// fires at 24. Switching to "weekly" counts from the last backup, refusing at 167 hours and firing
// at 168.
TEST_F(BackupsTest, ScheduleBacksUpWhenNoneExistsOrTheIntervalHasPassed) {
    setSettings("none", 30);
    EXPECT_FALSE(backups_.runScheduledBackup());
    setSettings("daily", 30);
    EXPECT_TRUE(backups_.runScheduledBackup());  // no backup yet
    now_ += hours(23);
    EXPECT_FALSE(backups_.runScheduledBackup());
    now_ += hours(1);
    EXPECT_TRUE(backups_.runScheduledBackup());
    EXPECT_EQ(repository_.listBackups().size(), 2u);
    setSettings("weekly", 30);
    now_ += hours(167);
    EXPECT_FALSE(backups_.runScheduledBackup());
    now_ += hours(1);
    EXPECT_TRUE(backups_.runScheduledBackup());
}

TEST_F(BackupsTest, BrowserRestoreGoesOnOverTheRestoredImage) {
    addProductWithCostItem("帽子");
    const auto made = backups_.createDbBackup();
    ASSERT_TRUE(made);
    // A second product is added after the image, so the restore should bring products back to one.
    addProductWithCostItem("手袋");
    const auto history = repository_.listBackups();
    ASSERT_EQ(history.size(), 1u);
    // The store is refreshed to show two products, so an unchanged count right after the restore
    // shows the restore did not refresh it.
    store_.refresh();
    ASSERT_EQ(store_.data().products.size(), 2u);
    // The restore leaves the store, which readers may read meanwhile, to its caller's refresh.
    EXPECT_TRUE(backups_.restoreDbBackup(made->path));
    EXPECT_EQ(store_.data().products.size(), 2u);
    store_.refresh();
    // The session keeps the backup's data, its store shows it, and it takes new writes; the
    // backup history, which the image was taken before, still lists the backup.
    EXPECT_EQ(count("products"), 1);
    const auto kept = repository_.listBackups();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filePath, history[0].filePath);
    EXPECT_EQ(kept[0].createdAt, history[0].createdAt);
    ASSERT_EQ(store_.data().products.size(), 1u);
    EXPECT_EQ(store_.data().products[0].name, "帽子");
    // New writes land on the restored image: one product and one cost line each make two in total.
    addProductWithCostItem("靴下");
    EXPECT_EQ(count("products"), 2);
    EXPECT_EQ(count("product_cost_items"), 2);
}

TEST_F(BackupsTest, DatabaseRestoreRefusesFilesOutsideTheBackupFolderAndForeignFiles) {
    platform_.writeBinaryFile("/mock/appdata/other.db", {1, 2, 3});
    // The ".." path resolves outside the backup folder, so the restore is refused on the path
    // alone.
    EXPECT_EQ(errorOf([&] { backups_.restoreDbBackup("/mock/appdata/backups/../other.db"); }),
              "バックアップフォルダ（backups）の外にあるファイルからは復元できません");
    // A two-byte file inside the folder passes the folder check but fails the database check with
    // FOREIGN_DATABASE_ERROR.
    platform_.writeBinaryFile("/mock/appdata/backups/notes.db", {'h', 'i'});
    EXPECT_EQ(errorOf([&] { backups_.restoreDbBackup("/mock/appdata/backups/notes.db"); }), FOREIGN_DATABASE_ERROR);
    addProductWithCostItem("帽子");
    EXPECT_EQ(count("products"), 1);  // the database was left alone
}

TEST_F(BackupsTest, JsonBackupRestoresEveryOrderAndLine) {
    const auto product = addProductWithCostItem("帽子");
    // 60 orders of 2 lines and 60 of 3 make 120 orders and 60×2 + 60×3 = 300 lines.
    addOrders(product, 60, 2);
    addOrders(product, 60, 3, 1000);
    const json document = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    EXPECT_EQ(document["app"], "VELMORA-FINANCE");
    // The document holds one entry per member of BACKUP_TABLES.
    EXPECT_EQ(document["tables"].size(), BACKUP_TABLES.size());

    database_.exec("DELETE FROM order_items");
    database_.exec("DELETE FROM orders");
    // Orders "#5000" to "#5004" exist only after the export. The restore ending at exactly 120 and
    // 300 shows the restored tables are replaced, not merged.
    addOrders(product, 5, 1, 5000);
    velmora::backup::testing::restoreJsonText(backups_, document.dump());
    EXPECT_EQ(count("orders"), 120);
    EXPECT_EQ(count("order_items"), 300);
    // Every value comes back from the file but the synchronised rows' updated_at, which takes
    // the restore's time (one for all).
    json restored = json::parse(velmora::backup::testing::jsonBackupText(backups_))["tables"];
    json expected = document["tables"];
    // Every synced row's restored updated_at is collected and then erased from both sides before
    // the whole tables are compared; a single distinct stamp means one restore time for all.
    std::set<json> stamps;
    for (const auto& [table, rows] : expected.items()) {
        if (!sync::isSyncedTable(table)) continue;
        for (auto& row : restored[table]) stamps.insert(row.at("updated_at")), row.erase("updated_at");
        for (auto& row : rows) row.erase("updated_at");
    }
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(stamps.size(), 1u);
}

TEST_F(BackupsTest, JsonRestoreReportsItsCheckAndItsRowsByWholePercents) {
    const auto product = addProductWithCostItem("帽子");
    // 300 orders of 2 lines give a restore long enough to report on many percents.
    addOrders(product, 300, 2);
    const std::string document = velmora::backup::testing::jsonBackupText(backups_);

    // The check alone reports under task "check", with the document's byte length as total.
    backups_.checkJsonBackup(document);
    ASSERT_FALSE(progress_.empty());
    for (const auto& step : progress_) EXPECT_EQ(step.task, "check");
    EXPECT_EQ(progress_.back().total, std::int64_t(document.size()));
    // done*100/total is an integer percent, so the last check report must stand above 90.
    EXPECT_GT(progress_.back().done * 100 / progress_.back().total, 90) << "the check reads nearly all the text";

    progress_.clear();
    velmora::backup::testing::restoreJsonText(backups_, document);
    // Over 900 rows on one scale: the check's half, then the rows' half, each percent once.
    ASSERT_GE(progress_.size(), 90u);
    EXPECT_LE(progress_.size(), 101u);
    // The restore's scale is twice the text length: the check fills the first half and the rows
    // the second.
    const std::int64_t total = 2 * std::int64_t(document.size());
    for (std::size_t i = 0; i < progress_.size(); ++i) {
        EXPECT_EQ(progress_[i].task, "restore");
        EXPECT_EQ(progress_[i].total, total);
        if (i > 0) {
            // Each report must reach a higher whole percent than the one before it, so no percent
            // is reported twice.
            EXPECT_GT(progress_[i].done * 100 / total, progress_[i - 1].done * 100 / total) << i;
        }
    }
    EXPECT_EQ(progress_.back().done, total) << "the last row written ends the scale";
}

// The JSON restore on both hosts' databases: browser mode's runs without foreign keys, the
// desktop's enforces them; the check and the restore refuse alike on both.
class JsonRestoreTest : public BackupsTest, public ::testing::WithParamInterface<bool> {
protected:
    // GetParam true builds the fixture on the service opener, as the desktop does.
    JsonRestoreTest() : BackupsTest(GetParam()) {}
};

// Instances are named Browser and Desktop, so a failure shows which host's database refused.
INSTANTIATE_TEST_SUITE_P(Hosts, JsonRestoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Desktop" : "Browser"; });

TEST_P(JsonRestoreTest, RefusedDocumentsChangeNothing) {
    const auto product = addProductWithCostItem("帽子");
    addOrders(product, 2, 1);
    json good = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    // without drops whole tables, with sets or overwrites the value at a JSON pointer, and lacking
    // erases a key from one row; each works on a fresh copy of good.
    const auto without = [&](std::initializer_list<const char*> tables) {
        json document = good;
        for (const char* table : tables) document["tables"].erase(table);
        return document;
    };
    const auto with = [&](const std::string& pointer, json value) {
        json document = good;
        document[json::json_pointer(pointer)] = std::move(value);
        return document;
    };
    const auto lacking = [&](const std::string& row, const char* column) {
        json document = good;
        document[json::json_pointer(row)].erase(column);
        return document;
    };
    // Row-level messages begin with the table name and the row's 1-based position, so pointer
    // index 1 reads "2 件目".
    const std::string format(JSON_FORMAT_ERROR);
    const std::vector<std::pair<json, std::string>> cases{
        {json(42), format},
        {json(nullptr), format},
        {json::array(), std::string(FOREIGN_BACKUP_ERROR)},
        {with("/app", "OTHER"), std::string(FOREIGN_BACKUP_ERROR)},
        {without({"product_cost_items"}), format},  // products would take their items along
        {without({"order_items"}), format},
        {with("/tables/orders", json::object()), format},
        {with("/tables", json::array()), format},
        // Rows that are no object of scalars, or name none of the table's columns.
        {with("/tables/orders/0/memo", json::array({1})), "orders の 1 件目: " + format},
        {with("/tables/orders/1/customer_name", json{{"name", "x"}}), "orders の 2 件目: " + format},
        {with("/tables/orders/0", json{{"nothing", 1}}), "orders の 1 件目: " + format},
        {with("/tables/orders/1", "row"), "orders の 2 件目: " + format},
        // Figures and dates as the write commands bound them.
        {with("/tables/orders/1/shipping_income", INT64_MAX), "orders の 2 件目: 金額が大きすぎます"},
        {with("/tables/orders/1/discount", 1e308), "orders の 2 件目: 金額が大きすぎます"},
        {with("/tables/order_items/0/unit_price", -1'000'000'000'001), "order_items の 1 件目: 金額が大きすぎます"},
        {with("/tables/products/0/price", UINT64_MAX), "products の 1 件目: 金額が大きすぎます"},
        {with("/tables/product_cost_items/0/unit_amount", "1e308"), "product_cost_items の 1 件目: " + format},
        {with("/tables/order_items/1/quantity", 1'000'001), "order_items の 2 件目: 数量が大きすぎます"},
        {with("/tables/orders/0/order_date", "2025-02-30"), "orders の 1 件目: 日付の形式が正しくありません"},
        {with("/tables/orders/0/order_date", "2025/01/01"), "orders の 1 件目: 日付の形式が正しくありません"},
        {with("/tables/orders/1/order_date", 20250101), "orders の 2 件目: 日付の形式が正しくありません"},
        {with("/tables/products/0/sale_end_date", "2025-13-01"), "products の 1 件目: 日付の形式が正しくありません"},
        // What the database would refuse.
        {with("/tables/order_items/1/product_id", 999),
         "order_items の 2 件目: product_id が指す products の行がありません（id 999）"},
        {with("/tables/order_items/0/order_id", "x"), "order_items の 1 件目: order_id が指す orders の行がありません"},
        {with("/tables/orders/0/customer_name", nullptr), "orders の 1 件目: customer_name がありません"},
        {lacking("/tables/orders/1", "order_number"), "orders の 2 件目: order_number がありません"},
        {with("/tables/orders/1/order_number", "#1"), "orders の 2 件目: order_number が 1 件目と重複しています"},
        {with("/tables/order_items/1/id", good["tables"]["order_items"][0]["id"]),
         "order_items の 2 件目: id が 1 件目と重複しています"},
        {with("/tables/orders/0/id", "first"), "orders の 1 件目: id の値が正しくありません"},
        {with("/tables/orders/1/status", "shipped"), "orders の 2 件目: status の値が正しくありません"},
        {with("/tables/order_items/0/quantity", 0), "order_items の 1 件目: quantity の値が正しくありません"},
        {with("/tables/products/0/cost_method", 1), "products の 1 件目: cost_method の値が正しくありません"},
        {with("/tables/expense_categories/3/kind", "monthly"),
         "expense_categories の 4 件目: kind の値が正しくありません"},
        {with("/tables/expense_categories/3/name", good["tables"]["expense_categories"][0]["name"]),
         "expense_categories の 4 件目: name が 1 件目と重複しています"},
    };
    // Each document goes through both the check and the full restore with the same message. The
    // counts of 2 orders and 1 cost item afterwards show that neither wrote anything.
    for (const auto& [document, message] : cases) {
        EXPECT_EQ(errorOf([&] { backups_.checkJsonBackup(document.dump()); }), message)
            << document.dump().substr(0, 80);
        EXPECT_EQ(errorOf([&] { velmora::backup::testing::restoreJsonText(backups_, document.dump()); }), message);
        EXPECT_EQ(count("orders"), 2);
        EXPECT_EQ(count("product_cost_items"), 1);
    }
    // At the bounds, a restore goes through; an optional date may be left empty.
    json edge = with("/tables/orders/1/shipping_income", 1'000'000'000'000);
    edge["tables"]["products"][0]["sale_start_date"] = "";
    edge["tables"]["order_items"][0]["quantity"] = 1'000'000;
    EXPECT_EQ(errorOf([&] { velmora::backup::testing::restoreJsonText(backups_, edge.dump()); }), "");
    EXPECT_EQ(database_.select("SELECT max(shipping_income) AS m FROM orders").at(0)["m"], 1'000'000'000'000);
}

// A table the document lacks keeps its rows, and its ids are the ones a restored row may name.
TEST_P(JsonRestoreTest, ATableTheDocumentLacksAnswersForItsIds) {
    const auto product = addProductWithCostItem("帽子");
    addOrders(product, 2, 1);
    json document = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    json lines = document["tables"]["order_items"];
    // tables now holds only order_items, so every other table is absent and keeps its rows; the
    // lines' order_id and product_id name those kept rows.
    document["tables"] = json{{"order_items", lines}};
    EXPECT_EQ(errorOf([&] { velmora::backup::testing::restoreJsonText(backups_, document.dump()); }), "");
    // No kept order has id 77, and the check names the missing id in its message.
    document["tables"]["order_items"][1]["order_id"] = 77;
    EXPECT_EQ(errorOf([&] { backups_.checkJsonBackup(document.dump()); }),
              "order_items の 2 件目: order_id が指す orders の行がありません（id 77）");
}

// A table's columns are every key any of its rows names: a row that lacks one takes the
// column's default, whatever the first row holds.
TEST_P(JsonRestoreTest, ARowLackingAKeyTakesTheColumnsDefault) {
    const auto product = addProductWithCostItem("帽子");
    addOrders(product, 3, 1);
    json document = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    auto& orders = document["tables"]["orders"];
    // The first row lacks memo, channel and created_at while later rows name them. It must take
    // the column defaults rather than drop those columns for the whole table.
    orders[0].erase("memo");
    orders[0].erase("channel");
    orders[0].erase("created_at");
    orders[1]["memo"] = "大事な注文";
    orders[1]["channel"] = "BASE";
    orders[2].erase("channel");
    orders[2]["memo"] = nullptr;  // named but null: the column refuses it
    // The check refuses the null memo before anything is written, so the restore below runs on the
    // fixed document.
    EXPECT_EQ(errorOf([&] { backups_.checkJsonBackup(document.dump()); }), "orders の 3 件目: memo がありません");
    orders[2]["memo"] = "三件目";
    velmora::backup::testing::restoreJsonText(backups_, document.dump());
    // The rows come back in order-number order, "#1" to "#3".
    const auto rows = database_.select("SELECT memo, channel, created_at FROM orders ORDER BY order_number");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["memo"], "");
    EXPECT_EQ(rows[0]["channel"], "Shopify");
    EXPECT_TRUE(rows[0]["created_at"].is_string());
    EXPECT_EQ(rows[1]["memo"], "大事な注文");
    EXPECT_EQ(rows[1]["channel"], "BASE");
    EXPECT_EQ(rows[2]["memo"], "三件目");
    EXPECT_EQ(rows[2]["channel"], "Shopify");
    EXPECT_EQ(count("order_items"), 3);
}

// Texts are written as the file holds them, whatever their length or content: a long one, one
// with escapes, one with a NUL inside (which a NUL-terminated write would cut), an empty one; the
// change captured for sync carries the same text.
TEST_P(JsonRestoreTest, TextsRestoreByteForByte) {
    const auto product = addProductWithCostItem("帽子");
    std::string longText;
    while (longText.size() < (1u << 20)) longText += "長いメモ long memo ";
    // The length 7 is the 3 UTF-8 bytes of each character plus the NUL; giving the length keeps
    // the NUL, where construction from a C string would stop at it.
    const std::vector<std::string> memos{longText, "\"引用\" \\ 改行\n\tタブ", std::string("前\0後", 7), ""};
    addOrders(product, int(memos.size()), 1);
    json document = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    // Order "#k" takes memos[k - 1]; stoul reads the digits after the "#".
    for (auto& order : document["tables"]["orders"])  // "#1" takes the first memo
        order["memo"] = memos.at(std::stoul(order["order_number"].get<std::string>().substr(1)) - 1);
    velmora::backup::testing::restoreJsonText(backups_, document.dump());
    // For each order the subquery picks the newest upsert captured in sync_outbox, by highest
    // outbox id, matching the order's id written as text.
    const auto rows = database_.select(
        "SELECT o.memo, (SELECT payload FROM sync_outbox WHERE entity_table = 'orders' AND "
        "entity_id = CAST(o.id AS TEXT) AND op = 'upsert' ORDER BY id DESC LIMIT 1) AS captured "
        "FROM orders o ORDER BY o.order_number");
    ASSERT_EQ(rows.size(), memos.size());
    for (std::size_t i = 0; i < memos.size(); ++i) {
        EXPECT_EQ(rows[i]["memo"], memos[i]) << "memo " << i;
        // The captured payload is parsed as JSON, and its memo must equal the restored text too.
        EXPECT_EQ(json::parse(rows[i]["captured"].get<std::string>())["memo"], memos[i]) << "memo " << i;
    }
}

// Lists and objects where a value should be are refused without being built, however deep;
// keys that are no column are skipped with whatever they hold.
TEST_P(JsonRestoreTest, NestedValuesAreRefusedOrSkippedAtAnyDepth) {
    const auto product = addProductWithCostItem("帽子");
    addOrders(product, 1, 1);
    // Parsing and dumping again gives compact text, so the patterns below have no spaces.
    const std::string good = json::parse(velmora::backup::testing::jsonBackupText(backups_)).dump();
    // One array nested 200,000 deep: 200,000 opening brackets, then as many closing ones.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        // Only the first match is replaced. The pattern must be present, since replace at npos
        // throws std::out_of_range.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The first order's exported memo is empty, and it is replaced by the deep array.
    EXPECT_EQ(errorOf([&] { backups_.checkJsonBackup(replaced("\"memo\":\"\"", "\"memo\":" + deep)); }),
              "orders の 1 件目: " + std::string(JSON_FORMAT_ERROR));
    EXPECT_EQ(errorOf([&] {
                  // The first memo holds nested values, but a later "memo" key with a plain string
                  // counts, so the check passes.
                  backups_.checkJsonBackup(replaced("\"memo\":\"\"", "\"memo\":[{},{\"a\":[1]}],\"memo\":\"x\""));
              }),
              "")
        << "a repeated key counts by its last value";
    // The deep array becomes the first row of orders, so the row itself is refused by its
    // position.
    EXPECT_EQ(errorOf([&] { backups_.checkJsonBackup(replaced("\"orders\":[", "\"orders\":[" + deep + ",")); }),
              "orders の 1 件目: " + std::string(JSON_FORMAT_ERROR));
    // A deep value for "app" is refused as a foreign backup, not as a format fault.
    EXPECT_EQ(errorOf([&] { backups_.checkJsonBackup(replaced("\"app\":\"VELMORA-FINANCE\"", "\"app\":" + deep)); }),
              FOREIGN_BACKUP_ERROR);
    // The unknown key "extra" holds the deep array and is skipped, while the memo beside it is
    // still restored.
    const std::string extra = replaced("\"memo\":\"\"", "\"memo\":\"残る\",\"extra\":" + deep);
    EXPECT_EQ(errorOf([&] { velmora::backup::testing::restoreJsonText(backups_, extra); }), "");
    EXPECT_EQ(database_.select("SELECT memo FROM orders").at(0)["memo"], "残る");
}

// What the check lets through and the database still refuses comes back worded as the check's
// refusals, with the table and the record; any other failure stays as it is.
TEST(JsonRestoreWrite, TheDatabasesRefusalsAreWordedWithTheTableAndRecord) {
    platform::MemoryPlatform platform("/nonexistent", {});
    db::Database database(db::browserDbOpener(), platform);
    // The schema is read from a real browser-mode database, while the writes go to the runner each
    // case supplies.
    const SchemaQuery select = [&](const std::string& sql, const db::Params& params) {
        return database.select(sql, params);
    };
    std::string text = R"({"app": "VELMORA-FINANCE", "tables": {"expense_categories": [],
        "products": [{"id": 1, "name": "a"}, {"id": 2, "name": "b"}, {"id": 3, "name": "c"}],
        "product_cost_items": [], "production_batches": [], "batch_cost_items": [], "orders": [],
        "order_items": [], "expenses": [], "inventory_entries": []}})";
    const JsonRestore restore(text, readBackupSchema(select), select);
    // Each database message maps to a worded refusal naming the table and record; the full-disk
    // failure is no constraint and passes through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"statement failed: (code 787) FOREIGN KEY constraint failed", "products の 2 件目: 参照先の行がありません"},
        {"statement failed: (code 1299) NOT NULL constraint failed: products.name",
         "products の 2 件目: name がありません"},
        {"UNIQUE constraint failed: products.sku", "products の 2 件目: sku が重複しています"},
        {"statement failed: (code 275) CHECK constraint failed: cost_method IN ('per_unit')",
         "products の 2 件目: 値が正しくありません"},
        {"statement failed: (code 20) datatype mismatch", "products の 2 件目: 値の型が正しくありません"},
        {"statement failed: (code 13) database or disk is full",
         "statement failed: (code 13) database or disk is full"},
    };
    for (const auto& [failure, message] : cases) {
        // The counter is reset for each case, so the failure always falls on the second products
        // insert, which the message reports as record 2.
        int products = 0;
        const auto run = [&](const std::string& sql, const db::Params&) {
            if (sql.starts_with("INSERT INTO \"products\"") && ++products == 2) throw std::runtime_error(failure);
        };
        EXPECT_EQ(errorOf([&] { restore.write(run, text); }), message);
    }
}

// While a row is captured, the texts it takes where the document holds them end there with a NUL;
// the document is as it was once the write ends, whether or not it fails.
TEST(JsonRestoreWrite, TheTextIsGivenBackAsItWasAfterTheWriteAndAfterAFailure) {
    platform::MemoryPlatform platform("/nonexistent", {});
    db::Database database(db::browserDbOpener(), platform);
    const SchemaQuery select = [&](const std::string& sql, const db::Params& params) {
        return database.select(sql, params);
    };
    std::string text = R"({"app": "VELMORA-FINANCE", "tables": {"products": [{"id": 1, "name": "帽子", "memo": "a"},
        {"id": 2, "name": "b\"c", "memo": "d"}], "product_cost_items": [], "production_batches": [],
        "batch_cost_items": [], "orders": [], "order_items": [], "expenses": [], "inventory_entries": []}})";
    // Kept to show that the write gives back the text exactly as it found it.
    const std::string original = text;
    const JsonRestore restore(text, readBackupSchema(select), select);
    // captures starts at 0 and is raised before the comparison, so 0 never fails, 1 fails at the
    // first outbox insert and 2 at the second.
    for (const int failingCapture : {0, 1, 2}) {
        std::vector<std::string> ended;
        int captures = 0;
        const auto run = [&](const std::string& sql, const db::Params& params) {
            // Only outbox captures are inspected; product inserts pass through untouched.
            if (!sql.starts_with("INSERT INTO sync_outbox")) return;
            for (const auto& value : params)
                if (const auto* borrowed = std::get_if<db::BorrowedText>(&value))
                    ended.push_back(std::string(borrowed->text.data()));  // up to the NUL
            if (++captures == failingCapture) throw std::runtime_error("disk full");
        };
        EXPECT_EQ(errorOf([&] { restore.write(run, text); }), failingCapture == 0 ? "" : "disk full");
        EXPECT_EQ(text, original) << failingCapture;
        // The escaped name is read back from the row instead.
        const std::vector<std::string> expected{"帽子", "a", "d"};
        // The failing capture still records its texts before throwing. So failure at 1 leaves "帽子"
        // and "a", and failure at 2 adds "d". The escaped "b\"c" never appears as borrowed text.
        EXPECT_EQ(ended, std::vector<std::string>(expected.begin(), expected.begin() + (failingCapture == 1 ? 2 : 3)))
            << failingCapture;
    }
}

// The restore reads the file's text itself: members in any order and at any indentation, a
// repeated key counting by its last value (as a parser that builds the whole document reads
// it), and of several faults the one the document's checks meet first: the parser's, then the
// document's own, then the first refused row of the first table restored.
TEST_F(BackupsTest, TheTextIsReadAsAWholeDocumentWouldBe) {
    const auto product = addProductWithCostItem("帽子");
    addOrders(product, 3, 2);
    const json good = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    // nlohmann::json keeps object keys sorted, and indent 2 changes spacing from the compact
    // export.
    const std::string tables = good["tables"].dump(2);  // children before parents, alphabetically
    // Builds a document with members placed before and after "tables", to test order and repeated
    // keys.
    const auto text = [&](const std::string& before, const std::string& after = "") {
        return "{" + before + "\"tables\": " + tables + after + "}";
    };
    const auto orders = [&] {
        std::vector<std::string> numbers;
        for (const auto& row : database_.select("SELECT order_number FROM orders ORDER BY order_number"))
            numbers.push_back(row["order_number"].get<std::string>());
        return numbers;
    };
    const std::vector<std::string> kept{"#1", "#2", "#3"};
    // Both the restore and the check must refuse with the same message, and the orders and their 6
    // lines must stay as they were.
    const auto refuses = [&](const std::string& document, std::string_view message) {
        EXPECT_EQ(errorOf([&] { velmora::backup::testing::restoreJsonText(backups_, document); }), message)
            << document.substr(0, 120);
        EXPECT_EQ(errorOf([&] { backups_.checkJsonBackup(document); }), message);
        EXPECT_EQ(orders(), kept);
        EXPECT_EQ(count("order_items"), 6);
    };

    // Two row faults: products is restored before orders, so the price fault is reported, not the
    // bad order date.
    json bad = good;
    bad["tables"]["orders"][2]["order_date"] = "2025-02-30";
    bad["tables"]["products"][0]["price"] = UINT64_MAX;
    refuses(bad.dump(), "products の 1 件目: 金額が大きすぎます");  // products are restored before orders
    // A document-level fault beats any row fault.
    bad["app"] = "OTHER";
    refuses(bad.dump(), FOREIGN_BACKUP_ERROR);
    // Cutting the last brace leaves the text unfinished, and the parser's error comes first.
    const std::string unfinished = bad.dump().substr(0, bad.dump().size() - 1);
    EXPECT_NE(errorOf([&] { backups_.checkJsonBackup(unfinished); }).find("parse error"), std::string::npos);
    // A second value after the document is also a parse error.
    EXPECT_NE(errorOf([&] { backups_.checkJsonBackup(good.dump() + " {}"); }).find("parse error"), std::string::npos);
    // "app" appears twice; the later "OTHER" counts.
    refuses(text("\"app\": \"VELMORA-FINANCE\", ", ", \"app\": \"OTHER\""), FOREIGN_BACKUP_ERROR);
    // A repeated "tables" holding 1 replaces the real one and is a format fault.
    refuses(text("\"app\": \"VELMORA-FINANCE\", ", ", \"tables\": 1"), JSON_FORMAT_ERROR);

    const auto restores = [&](const std::string& document, const std::vector<std::string>& numbers) {
        // Orders are deleted before each restore, so the resulting order numbers come only from
        // the document.
        database_.exec("DELETE FROM orders");
        EXPECT_EQ(errorOf([&] { velmora::backup::testing::restoreJsonText(backups_, document); }), "")
            << document.substr(0, 120);
        EXPECT_EQ(orders(), numbers);
        EXPECT_EQ(count("order_items"), 2 * std::int64_t(numbers.size()));
    };
    restores(
        text("\"schemaVersion\": {\"tables\": {\"orders\": []}}, ", ", \n \"app\": [1], \"app\": \"VELMORA-FINANCE\""),
        kept);
    // A repeated list of a table: its last one is restored.
    std::string repeated = tables;
    // An earlier "orders" list holding "#9" is inserted before the real one; the real list comes
    // last and wins, so "#9" is never restored.
    repeated.replace(repeated.find("\"orders\""), 0, "\"orders\": [{\"order_number\": \"#9\"}],\n");
    restores("{\"app\": \"VELMORA-FINANCE\", \"tables\": " + repeated + "}", kept);
    // A repeated key of a row: its last value is restored.
    std::string renamed = good["tables"]["orders"][0].dump();
    // The first order row gets a second order_number "#7" before its closing brace, so "#1" is
    // restored as "#7".
    renamed.insert(renamed.size() - 1, ", \"order_number\": \"#7\"");
    json others = good["tables"];
    others.erase("orders");
    std::string rows = "[" + renamed;
    for (std::size_t row = 1; row < 3; ++row) rows += ",\n\t" + good["tables"]["orders"][row].dump();
    // substr(1) drops the opening brace of the other tables' dump so they splice in after the
    // orders list.
    restores("{\"app\": \"VELMORA-FINANCE\", \"tables\": {\"orders\": " + rows + "], " + others.dump().substr(1) + "}",
             {"#2", "#3", "#7"});
}

TEST_F(BackupsTest, MissingTablesKeepTheirRowsAndUnknownMembersAreIgnored) {
    addProductWithCostItem("帽子");
    repository_.setSharedSetting("draw_plan_monthly", "100000");
    velmora::Draw draw;
    draw.drawDate = "2025-01-02";
    draw.amount = 5000;
    draw.kind = "draw";
    repository_.createDraw(draw);
    json document = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    // draws and shared_settings leave the document, so their rows, including the second draw added
    // after the export, must survive the restore.
    document["tables"].erase("draws");
    document["tables"].erase("shared_settings");
    // An unknown column is ignored, while the renamed product name is restored.
    document["tables"]["products"][0]["colour_of_the_box"] = "red";
    document["tables"]["products"][0]["name"] = "帽子（復元）";
    repository_.createDraw(draw);
    velmora::backup::testing::restoreJsonText(backups_, document.dump());
    EXPECT_EQ(count("draws"), 2);
    EXPECT_EQ(repository_.listSharedSettings().at("draw_plan_monthly"), "100000");
    EXPECT_EQ(repository_.listProducts().at(0).name, "帽子（復元）");
}

class DesktopBackupsTest : public BackupsTest {
protected:
    DesktopBackupsTest() : BackupsTest(true) {}
};

// On the service opener foreign keys are enforced. Order "#100", added after the export, must be
// gone. Orders, their lines and the inventory entry must come back as exported, and
// foreign_key_check must find no broken reference.
TEST_F(DesktopBackupsTest, JsonRestoreWorksWithForeignKeysEnforced) {
    const auto product = addProductWithCostItem("帽子");
    addOrders(product, 3, 2);
    velmora::InventoryEntry entry;
    entry.productId = product;
    entry.entryDate = "2025-01-01";
    entry.quantity = 5;
    entry.type = "in";
    repository_.createInventoryEntry(entry);
    const json document = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    addOrders(product, 1, 1, 100);
    velmora::backup::testing::restoreJsonText(backups_, document.dump());
    EXPECT_EQ(count("orders"), 3);
    EXPECT_EQ(count("order_items"), 6);
    EXPECT_EQ(count("inventory_entries"), 1);
    EXPECT_EQ(database_.select("PRAGMA foreign_key_check").size(), 0u);
}

}  // namespace
