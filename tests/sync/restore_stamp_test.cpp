// A JSON restore on one device, carried to another device through the captured changes: the
// restored rows must prevail there over the restore's own deletes and over older edits.

#include <gtest/gtest.h>

#include "core/backup/backups.h"
#include "core/backup/json_backup_text.h"
#include "core/calc/unit_cost.h"
#include "core/data/repository_fixture.h"
#include "core/db/timestamps.h"
#include "core/sync/apply.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_tables.h"
#include "local_db.h"

namespace velmora::sync {
namespace {

using nlohmann::json;
using testing::LocalDb;

// One device: its database, repository and backups as the core wires them.
struct Device {
    explicit Device(const std::string& uuid)
        : repository(local.db(), [] { return db::nowIso(); }),
          store(repository, calc::computeUnitCost),
          backups(local.db(), repository, store, platform, [] { return std::chrono::system_clock::now(); }) {
        writeSyncMetaKey(local.db(), DEVICE_UUID_KEY, uuid);
    }

    // The captured changes as the cloud would hand them to another device; the outbox empties.
    std::vector<RemoteChange> takeOutbox(std::int64_t& nextCloudId) {
        auto changes = testing::outboxChanges(local.db(), nextCloudId);
        nextCloudId += static_cast<std::int64_t>(changes.size());
        local.run("DELETE FROM sync_outbox");
        return changes;
    }

    json rows(const SyncTableSpec& spec) {
        json all = json::array();
        for (const auto& row : local.query("SELECT * FROM " + spec.table + " ORDER BY " + spec.pk)) all.push_back(row);
        return all;
    }

    LocalDb local;
    platform::MemoryPlatform platform{"", [](platform::Download) {}};
    data::Repository repository;
    data::DataStore store;
    backup::Backups backups;
};

class RestoreStampTest : public ::testing::Test {
protected:
    // Hands every change `from` captured to `to`, as a pull would.
    void carry(Device& from, Device& to) {
        const auto report = applyRemoteChanges(to.local.db(), from.takeOutbox(nextCloudId_));
        ASSERT_EQ(report.refused, 0);
        ASSERT_FALSE(report.stopped);
    }

    Id addShop(Device& device) {
        velmora::Product product;
        product.name = "帽子";
        product.costMethod = "per_unit";
        const Id id = device.repository.createProduct(product);
        device.repository.replaceCostItems(id, data::testing::costLines({{"布", 100}, {"糸", 20}}));
        velmora::Order order;
        order.orderNumber = "#1";
        order.orderDate = "2025-01-01";
        order.status = "paid";
        order.items = {{.productId = id, .variant = "", .quantity = 2, .unitPrice = 1000}};
        device.repository.createOrder(order);
        device.repository.setSharedSetting("draw_plan_monthly", "100000");
        return id;
    }

    Device a_{"device-a"};
    Device b_{"device-b"};
    std::int64_t nextCloudId_ = 1;
};

TEST_F(RestoreStampTest, OnlyRowsMissingFromTheFileAreCapturedAsDeletesAndTheRestOnceAsNewerUpserts) {
    addShop(a_);
    const json document = json::parse(velmora::backup::testing::jsonBackupText(a_.backups));
    velmora::Draw draw;
    draw.drawDate = "2025-02-01";
    draw.kind = "draw";
    draw.amount = 1000;
    const Id extra = a_.repository.createDraw(draw);
    a_.local.run("DELETE FROM sync_outbox");

    velmora::backup::testing::restoreJsonText(a_.backups, document.dump());

    std::vector<std::string> deleted;
    std::int64_t latestDelete = 0;
    std::optional<std::string> stamp;
    std::size_t upserts = 0;
    for (const auto& row : a_.local.query("SELECT * FROM sync_outbox ORDER BY id")) {
        if (row["op"] == "delete") {
            deleted.push_back(row["entity_table"].get<std::string>() + "/" + row["entity_id"].get<std::string>());
            latestDelete = std::max(latestDelete, db::parseTimestampMs(row["changed_at"]));
            continue;
        }
        ++upserts;
        const json payload = json::parse(row["payload"].get<std::string>());
        if (!stamp) stamp = payload["updated_at"].get<std::string>();
        EXPECT_EQ(payload["updated_at"], *stamp) << "one restore time for every restored row";
        // Every other value, created_at included, comes from the file.
        const auto& table = document["tables"][row["entity_table"].get<std::string>()];
        const auto original = std::find_if(table.begin(), table.end(), [&](json fileRow) {
            fileRow["updated_at"] = *stamp;
            return fileRow == payload;
        });
        EXPECT_NE(original, table.end()) << row["entity_table"] << "/" << row["entity_id"];
    }
    EXPECT_EQ(deleted, std::vector<std::string>{"draws/" + std::to_string(extra)});
    ASSERT_TRUE(stamp.has_value());
    EXPECT_GT(db::parseTimestampMs(*stamp), latestDelete);
    std::size_t restoredRows = 0;
    for (const auto& spec : SYNC_TABLES()) restoredRows += document["tables"][spec.table].size();
    EXPECT_EQ(upserts, restoredRows);
    // The restore's marks do not stay behind in the sync state.
    EXPECT_EQ(a_.local.count("sync_meta", "key LIKE 'restore%'"), 0);
}

TEST_F(RestoreStampTest, TheRestoreCapturesEachRestoredRowAsItsTriggerWouldAndKeepsLongTextsExact) {
    addShop(a_);
    Expense expense;
    expense.expenseDate = "2025-01-05";
    expense.amount = 1200;
    expense.categoryId = 1;
    expense.allocationMethod = "none";
    a_.repository.createExpense(expense);
    json document = json::parse(velmora::backup::testing::jsonBackupText(a_.backups));
    // A long memo held in place, texts with every kind of escape, a number where a text column
    // is, a text where a number column is (stored as the number), and a second order without
    // some columns (they take their defaults).
    const std::string plain = "メモ " + std::string(3 << 20, 'x');
    const std::string escaped = "行1\n\"引用\" \\ tab\t\x01 é " + std::string(100000, 'y');
    auto& product = document["tables"]["products"][0];
    product["memo"] = escaped;
    product["is_active"] = "1";
    auto& orders = document["tables"]["orders"];
    orders[0]["memo"] = plain;
    orders[0]["customer_name"] = escaped;
    json second = orders[0];
    second["id"] = orders[0]["id"].get<Id>() + 1;
    second["order_number"] = "#2";
    second["memo"] = 12345;
    second.erase("channel");
    second.erase("payment_method");
    orders.push_back(second);
    a_.local.run("DELETE FROM sync_outbox");

    velmora::backup::testing::restoreJsonText(a_.backups, document.dump());

    const auto stored = a_.local.query("SELECT memo, customer_name FROM orders ORDER BY id");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0]["memo"] == plain);
    EXPECT_TRUE(stored[0]["customer_name"] == escaped);
    const auto storedProduct = a_.local.query("SELECT memo, is_active FROM products");
    ASSERT_EQ(storedProduct.size(), 1u);
    EXPECT_TRUE(storedProduct[0]["memo"] == escaped);
    EXPECT_EQ(storedProduct[0]["is_active"], 1);
    // The outbox rows the restore wrote, against what the capture triggers write for the same
    // rows, in the same order.
    const auto captured = [this] {
        return a_.local.query(
            "SELECT entity_table, entity_id, op, payload, device_uuid, length(change_uuid) AS uuid_length, "
            "changed_at LIKE '____-__-__T__:__:__.___Z' AS changed_at_iso FROM sync_outbox WHERE op = 'upsert' "
            "ORDER BY id");
    };
    const auto restored = captured();
    ASSERT_FALSE(restored.empty());
    a_.local.run("DELETE FROM sync_outbox");
    for (const auto& row : restored) {
        const auto* spec = findSyncTable(row["entity_table"].get<std::string>());
        ASSERT_NE(spec, nullptr);
        a_.local.run("UPDATE " + spec->table + " SET updated_at = updated_at WHERE CAST(" + spec->pk + " AS TEXT) = ?",
                     {row["entity_id"].get<std::string>()});
    }
    const auto triggered = captured();
    ASSERT_EQ(restored.size(), triggered.size());
    for (std::size_t i = 0; i < restored.size(); ++i) EXPECT_TRUE(restored[i] == triggered[i]) << i;
    std::size_t restoredRows = 0;
    for (const auto& spec : SYNC_TABLES()) restoredRows += document["tables"][spec.table].size();
    EXPECT_EQ(restored.size(), restoredRows);
    // The triggers capture again once the restore has ended.
    EXPECT_EQ(a_.local.count("sync_meta", "key = 'apply_gate'"), 0);
}

TEST_F(RestoreStampTest, RestoredRowsWinOnADeviceThatEditedThemBeforeTheRestore) {
    const Id product = addShop(a_);
    carry(a_, b_);
    const json document = json::parse(velmora::backup::testing::jsonBackupText(a_.backups));

    // The other device edits, deletes and adds before the restore; A learns of it.
    data::Patch<Product> rename;
    rename.set(&Product::name, std::string("帽子（改）"));
    b_.repository.updateProduct(product, rename);
    b_.repository.replaceCostItems(product, data::testing::costLines({{"革", 500}}));
    b_.repository.setSharedSetting("draw_plan_monthly", "5");
    b_.repository.deleteOrder(b_.repository.listOrders().at(0).id);
    carry(b_, a_);
    ASSERT_EQ(a_.local.count("orders"), 0);

    velmora::backup::testing::restoreJsonText(a_.backups, document.dump());
    carry(a_, b_);

    for (const auto& spec : SYNC_TABLES()) EXPECT_EQ(a_.rows(spec), b_.rows(spec)) << spec.table;
    EXPECT_EQ(b_.repository.listProducts().at(0).name, "帽子");
    EXPECT_EQ(b_.local.count("product_cost_items"), 2);
    EXPECT_EQ(b_.local.count("orders"), 1);
    EXPECT_EQ(b_.local.count("order_items"), 1);
    EXPECT_EQ(b_.repository.listSharedSettings().at("draw_plan_monthly"), "100000");
    // The restored rows replaced the tombstones their own deletes left.
    EXPECT_EQ(b_.local.count("sync_tombstones", "entity_table = 'orders'"), 0);
}

TEST_F(RestoreStampTest, ChildrenOnlyTheOtherDeviceKnowsSurviveTheRestoreOfTheirParent) {
    const Id product = addShop(a_);
    carry(a_, b_);
    const json document = json::parse(velmora::backup::testing::jsonBackupText(a_.backups));
    // B adds a lot with its cost line to the product; A restores before hearing of them.
    velmora::ProductionBatch lot;
    lot.productId = product;
    lot.batchName = "B のロット";
    lot.quantity = 10;
    auto& line = lot.costItems.emplace_back();
    line.label = "加工";
    line.amount = 300;
    b_.repository.createBatch(lot);
    velmora::backup::testing::restoreJsonText(a_.backups, document.dump());
    carry(a_, b_);
    carry(b_, a_);

    for (const auto& spec : SYNC_TABLES()) EXPECT_EQ(a_.rows(spec), b_.rows(spec)) << spec.table;
    EXPECT_EQ(b_.local.count("production_batches"), 1);
    EXPECT_EQ(b_.local.count("batch_cost_items"), 1);
}

TEST_F(RestoreStampTest, AnEditMadeAfterTheRestoreStillWinsEverywhere) {
    const Id product = addShop(a_);
    carry(a_, b_);
    const json document = json::parse(velmora::backup::testing::jsonBackupText(a_.backups));
    velmora::backup::testing::restoreJsonText(a_.backups, document.dump());
    // B edits after the restore but before hearing of it.
    while (db::nowIso() <= a_.local.query("SELECT updated_at FROM products").at(0)["updated_at"].get<std::string>()) {
    }
    data::Patch<Product> rename;
    rename.set(&Product::name, std::string("帽子（後）"));
    b_.repository.updateProduct(product, rename);
    carry(a_, b_);
    carry(b_, a_);

    for (const auto& spec : SYNC_TABLES()) EXPECT_EQ(a_.rows(spec), b_.rows(spec)) << spec.table;
    EXPECT_EQ(a_.repository.listProducts().at(0).name, "帽子（後）");
}

}  // namespace
}  // namespace velmora::sync
