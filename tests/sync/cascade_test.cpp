// Children of a deleted parent end alike on every device, whatever order the changes of the
// devices arrive in: a parent's delete ends every descendant written before it (also where a
// later version of the parent wins), and descendants written after it come back with the parent.
// References that a delete clears (an expense's category, product and lot) follow the same measure.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/db/timestamps.h"
#include "core/sync/apply.h"
#include "core/sync/sync_meta.h"
#include "local_db.h"

namespace velmora::sync {
namespace {

using nlohmann::json;
using testing::LocalDb;
using testing::outboxChanges;

const std::string HERE = "device-here";
const std::string T0 = "2024-05-01T09:00:00.000Z";
const std::string T1 = "2024-05-01T10:00:00.000Z";
const std::string T2 = "2024-05-01T11:00:00.000Z";
const std::string T3 = "2024-05-01T12:00:00.000Z";

RemoteChange upsert(const std::string& device, const std::string& table, const json& payload) {
    const json& key = payload.at("id");
    return {0, "", device, table, key.dump(), "upsert", payload, payload.at("updated_at")};
}
RemoteChange remove(const std::string& device, const std::string& table, std::int64_t id, const std::string& at) {
    return {0, "", device, table, std::to_string(id), "delete", json::object(), at};
}

json product(const std::string& name, const std::string& at) {
    return {{"id", 1},
            {"product_id", ""},
            {"sku", ""},
            {"name", name},
            {"category", ""},
            {"variation", ""},
            {"size", ""},
            {"color", ""},
            {"price", 1200},
            {"image_path", ""},
            {"memo", ""},
            {"is_active", 1},
            {"cost_method", "per_unit"},
            {"break_even_initial_cost", 0},
            {"created_at", T0},
            {"updated_at", at}};
}
json order(const std::string& customer, const std::string& at) {
    return {{"id", 10},
            {"order_number", "#10"},
            {"order_date", "2024-05-01"},
            {"customer_name", customer},
            {"status", "paid"},
            {"channel", "Shopify"},
            {"payment_method", ""},
            {"shipping_income", 0},
            {"discount", 0},
            {"payment_fee", 0},
            {"memo", ""},
            {"created_at", T0},
            {"updated_at", at}};
}
json line(std::int64_t id, const std::string& at) {
    return {{"id", id},      {"order_id", 10},    {"product_id", 1},  {"variant", ""},
            {"quantity", 1}, {"unit_price", 500}, {"created_at", at}, {"updated_at", at}};
}
json batch(const std::string& name, const std::string& at) {
    return {{"id", 20},   {"product_id", 1},  {"batch_name", name}, {"quantity", 5},
            {"note", ""}, {"created_at", T0}, {"updated_at", at}};
}
json batchItem(std::int64_t id, const std::string& at) {
    return {{"id", id},        {"batch_id", 20},   {"label", "item"}, {"amount", 100},
            {"sort_order", 0}, {"created_at", at}, {"updated_at", at}};
}
json costItem(std::int64_t id, const std::string& at) {
    return {{"id", id},        {"product_id", 1},  {"label", "cost"}, {"unit_amount", 10},
            {"sort_order", 0}, {"created_at", at}, {"updated_at", at}};
}
json category(const std::string& name, const std::string& at) {
    return {{"id", 900},      {"name", name},     {"kind", "variable"},
            {"is_system", 0}, {"created_at", T0}, {"updated_at", at}};
}
// An expense referring to the category, the product and the lot where asked.
json expense(std::int64_t id, const std::string& at, bool toCategory, bool toProduct, bool toBatch,
             const std::string& memo = "") {
    const auto ref = [](bool wanted, std::int64_t parent) { return wanted ? json(parent) : json(); };
    return {{"id", id},
            {"expense_date", "2024-05-01"},
            {"amount", 3000},
            {"category_id", ref(toCategory, 900)},
            {"payee", ""},
            {"payment_method", ""},
            {"product_id", ref(toProduct, 1)},
            {"batch_id", ref(toBatch, 20)},
            {"is_common", 0},
            {"allocation_method", "none"},
            {"allocation_ratios", "{}"},
            {"receipt_path", ""},
            {"memo", memo},
            {"created_at", T0},
            {"updated_at", at}};
}
const std::string EXPENSE_REFERENCES = "SELECT id, category_id, product_id, batch_id FROM expenses ORDER BY id";
json references(std::int64_t id, const json& category, const json& product, const json& batch) {
    return {{"id", id}, {"category_id", category}, {"product_id", product}, {"batch_id", batch}};
}

// What one device made: its changes arrive together, in the order it made them.
using Group = std::vector<RemoteChange>;

// A device that starts from `start` and receives the groups in the order given, as the pull
// hands them over, then retries what it refused (as the engine does after a pass).
struct Device {
    explicit Device(const std::vector<RemoteChange>& start, const std::string& uuid = HERE) {
        writeSyncMetaKey(local.db(), DEVICE_UUID_KEY, uuid);
        receive(start);
    }
    // The changes take ascending cloud ids, as pulled.
    void receive(std::vector<RemoteChange> changes) {
        for (auto& change : changes) change.id = ++lastId;
        const auto report = applyRemoteChanges(local.db(), changes);
        ASSERT_FALSE(report.stopped);
    }
    std::vector<db::Row> rows(const std::string& sql) { return local.query(sql); }

    LocalDb local;
    std::int64_t lastId = 0;
};

// Every order of arrival of the groups on a device starting from `start` ends in the rows that
// `state` reads as `wanted`, with nothing refused and `waiting` rows set aside for a parent.
void expectSameEndInEveryOrder(const std::vector<RemoteChange>& start, std::vector<Group> groups,
                               const std::string& state, const json& wanted, std::int64_t waiting = 0) {
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
        std::string arrival;
        for (auto i : order) arrival += std::to_string(i) + " ";
        SCOPED_TRACE("groups arriving in the order " + arrival);
        Device device(start);
        for (auto i : order) ASSERT_NO_FATAL_FAILURE(device.receive(groups[i]));
        retryRefusedChanges(device.local.db());
        EXPECT_EQ(json(device.rows(state)), wanted);
        EXPECT_EQ(countRetryList(device.local.db()), 0);
        EXPECT_EQ(device.local.count("sync_parked"), waiting);
        EXPECT_EQ(device.local.count("sync_outbox"), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(CascadeConvergence, LinesReplacedBeforeTheOrdersDeleteStayGoneWhenALaterEditBringsTheOrderBack) {
    // Everyone knows the order with one line. B replaces the line (t1); A, not knowing, deletes
    // the order (t2, its delete taking the line it knew); C, knowing neither, edits the order (t3).
    const std::vector<RemoteChange> start = {upsert("x", "products", product("p", T0)),
                                             upsert("x", "orders", order("first", T0)),
                                             upsert("x", "order_items", line(100, T0))};
    const Group b = {remove("b", "order_items", 100, T1), upsert("b", "order_items", line(101, T1))};
    const Group a = {remove("a", "order_items", 100, T2), remove("a", "orders", 10, T2)};
    const Group c = {upsert("c", "orders", order("edited", T3))};
    expectSameEndInEveryOrder(start, {b, a, c},
                              "SELECT o.customer_name, (SELECT COUNT(*) FROM order_items) AS lines FROM orders o",
                              json::array({{{"customer_name", "edited"}, {"lines", 0}}}));
}

TEST(CascadeConvergence, LinesWrittenAfterTheOrdersDeleteComeBackWithTheOrder) {
    // C's edit adds a line; it may arrive before the delete while C's order waits (a late commit).
    const std::vector<RemoteChange> start = {upsert("x", "products", product("p", T0)),
                                             upsert("x", "orders", order("first", T0)),
                                             upsert("x", "order_items", line(100, T0))};
    const Group a = {remove("a", "order_items", 100, T1), remove("a", "orders", 10, T1)};
    const Group cLine = {upsert("c", "order_items", line(102, T2))};
    const Group cOrder = {upsert("c", "orders", order("edited", T2))};
    expectSameEndInEveryOrder(start, {a, cLine, cOrder}, "SELECT id FROM order_items ORDER BY id",
                              json::array({{{"id", 102}}}));
}

TEST(CascadeConvergence, AProductsDeleteEndsOlderLotsAndTheirItemsEvenWhereTheProductComesBack) {
    // A deletes the product (t1). C, not knowing, edits it (t2), rewrites the lot and adds an item
    // to it: the lot and the new item stay; the lot's older item and the product's older cost
    // item ended with the delete, although their parents are back.
    const std::vector<RemoteChange> start = {
        upsert("x", "products", product("p", T0)), upsert("x", "product_cost_items", costItem(300, T0)),
        upsert("x", "production_batches", batch("lot", T0)), upsert("x", "batch_cost_items", batchItem(200, T0))};
    const Group a = {remove("a", "products", 1, T1)};
    const Group cProduct = {upsert("c", "products", product("edited", T2))};
    const Group cBatch = {upsert("c", "production_batches", batch("lot edited", T2))};
    const Group cItem = {upsert("c", "batch_cost_items", batchItem(201, T2))};
    expectSameEndInEveryOrder(start, {a, cProduct, cBatch, cItem},
                              "SELECT 'product' AS row, name AS what FROM products UNION ALL "
                              "SELECT 'lot', batch_name FROM production_batches UNION ALL "
                              "SELECT 'lot item', CAST(id AS TEXT) FROM batch_cost_items UNION ALL "
                              "SELECT 'cost item', CAST(id AS TEXT) FROM product_cost_items ORDER BY 1, 2",
                              json::array({{{"row", "lot"}, {"what", "lot edited"}},
                                           {{"row", "lot item"}, {"what", "201"}},
                                           {{"row", "product"}, {"what", "edited"}}}));
}

TEST(CascadeConvergence, ALotsDeleteEndsItsItemsOnlyWhereTheyAreOlder) {
    const std::vector<RemoteChange> start = {upsert("x", "products", product("p", T0)),
                                             upsert("x", "production_batches", batch("lot", T0)),
                                             upsert("x", "batch_cost_items", batchItem(200, T0))};
    const Group a = {remove("a", "production_batches", 20, T1)};
    const Group cBatch = {upsert("c", "production_batches", batch("lot edited", T3))};
    const Group older = {upsert("d", "batch_cost_items", batchItem(202, T0))};
    const Group newer = {upsert("e", "batch_cost_items", batchItem(203, T2))};
    expectSameEndInEveryOrder(start, {a, cBatch, older, newer}, "SELECT id FROM batch_cost_items ORDER BY id",
                              json::array({{{"id", 203}}}));
}

TEST(CascadeConvergence, ThisDevicesOwnDeleteNotYetSentEndsOlderChildrenArrivingMeanwhile) {
    Device device({upsert("x", "products", product("p", T0)), upsert("x", "orders", order("o", T0))});
    device.local.run("DELETE FROM orders WHERE id = 10");  // captured, waiting in the outbox
    // A line another device wrote before this delete, and the order brought back later.
    device.receive(
        {upsert("b", "order_items", line(101, T1)), upsert("c", "orders", order("o", "2099-01-01T00:00:00.000Z"))});
    retryRefusedChanges(device.local.db());
    EXPECT_EQ(device.local.count("orders"), 1);
    EXPECT_EQ(device.local.count("order_items"), 0);
}

TEST(ClearedReferenceConvergence, ACategorysDeleteClearsOlderReferencesEvenWhereTheCategoryComesBack) {
    // A deletes the category (t1); C, not knowing, renames it (t3), so it stays. The expense known
    // before the delete and one written at the delete's very time lose it; one written after it
    // (t2, by a device that still had the category) keeps it.
    const std::vector<RemoteChange> start = {upsert("x", "expense_categories", category("supplies", T0)),
                                             upsert("x", "expenses", expense(40, T0, true, false, false))};
    const Group a = {remove("a", "expense_categories", 900, T1)};
    const Group c = {upsert("c", "expense_categories", category("renamed", T3))};
    const Group sameTime = {upsert("d", "expenses", expense(41, T1, true, false, false))};
    const Group later = {upsert("e", "expenses", expense(42, T2, true, false, false))};
    expectSameEndInEveryOrder(
        start, {a, c, sameTime, later}, EXPENSE_REFERENCES,
        json::array({references(40, nullptr, nullptr, nullptr), references(41, nullptr, nullptr, nullptr),
                     references(42, 900, nullptr, nullptr)}));
}

TEST(ClearedReferenceConvergence, AReferenceWrittenAfterTheDeleteWaitsForAParentThatNeverReturns) {
    // The category and the product (with its lot) are deleted at t1; an expense written at t2 on
    // a device that still had them arrives before or after: it is kept everywhere, its references
    // cleared, and it waits for parents that may still come back.
    const std::vector<RemoteChange> start = {upsert("x", "products", product("p", T0)),
                                             upsert("x", "production_batches", batch("lot", T0)),
                                             upsert("x", "expense_categories", category("supplies", T0))};
    const Group a = {remove("a", "expense_categories", 900, T1)};
    const Group b = {remove("b", "products", 1, T1)};
    const Group e = {upsert("e", "expenses", expense(41, T2, true, true, true))};
    expectSameEndInEveryOrder(start, {a, b, e}, EXPENSE_REFERENCES,
                              json::array({references(41, nullptr, nullptr, nullptr)}), 1);
}

TEST(ClearedReferenceConvergence, ReferencesWrittenAfterAProductsDeleteComeBackWithTheProductAndItsLot) {
    // A deletes the product (t1, taking its lot). E's expense (t2) refers to both; C, not knowing
    // of the delete, edits the product and the lot (t3), which brings them back; F's later version
    // of another expense (t4) drops the lot. The expense from before the delete loses both.
    const std::vector<RemoteChange> start = {upsert("x", "products", product("p", T0)),
                                             upsert("x", "production_batches", batch("lot", T0)),
                                             upsert("x", "expenses", expense(40, T0, false, true, true)),
                                             upsert("x", "expenses", expense(43, T0, false, true, true))};
    const std::string T4 = "2024-05-01T13:00:00.000Z";
    const Group a = {remove("a", "products", 1, T1)};
    const Group e = {upsert("e", "expenses", expense(41, T2, false, true, true)),
                     upsert("e", "expenses", expense(43, T2, false, true, true))};
    const Group cProduct = {upsert("c", "products", product("edited", T3))};
    const Group cBatch = {upsert("c", "production_batches", batch("lot edited", T3))};
    const Group f = {upsert("f", "expenses", expense(43, T4, false, true, false, "later"))};
    expectSameEndInEveryOrder(start, {a, e, cProduct, cBatch, f}, EXPENSE_REFERENCES,
                              json::array({references(40, nullptr, nullptr, nullptr), references(41, nullptr, 1, 20),
                                           references(43, nullptr, 1, nullptr)}));
}

TEST(ClearedReferenceConvergence, AnExpenseArrivingBeforeItsCategoryGetsItWhenTheCategoryArrives) {
    // A late commit: the expense is read before the category it refers to.
    expectSameEndInEveryOrder({},
                              {{upsert("e", "expenses", expense(41, T2, true, false, false))},
                               {upsert("c", "expense_categories", category("supplies", T1))}},
                              EXPENSE_REFERENCES, json::array({references(41, 900, nullptr, nullptr)}));
}

TEST(ClearedReferenceConvergence, ThisDevicesOwnDeleteNotYetSentClearsOlderReferencesArrivingMeanwhile) {
    Device device({upsert("x", "expense_categories", category("supplies", T0))});
    device.local.run("DELETE FROM expense_categories WHERE id = 900");  // captured, waiting in the outbox
    device.receive({upsert("b", "expenses", expense(41, T1, true, false, false)),
                    upsert("c", "expense_categories", category("supplies", "2099-01-01T00:00:00.000Z"))});
    EXPECT_EQ(json(device.rows(EXPENSE_REFERENCES)), json::array({references(41, nullptr, nullptr, nullptr)}));
    EXPECT_EQ(device.local.count("expense_categories", "id = 900"), 1);
    EXPECT_EQ(device.local.count("sync_parked"), 0);
}

// A device holding a version of an expense set aside for its product (not here yet) writes the
// row itself; one other device holds the same version with the product, another also holds it
// set aside. All end alike.
TEST(ClearedReferenceConvergence, ALocalWriteToAnExpenseWaitingForItsProductEndsAlikeOnEveryDevice) {
    struct Case {
        const char* name;
        const char* localWrite;
        bool productBeforeSending;
        json wanted;
    };
    const char* const DELETE_CATEGORY = "DELETE FROM expense_categories WHERE id = 900";
    const std::string EDIT = "UPDATE expenses SET memo = 'edited', updated_at = '" + T3 + "' WHERE id = 41";
    const std::vector<Case> cases = {
        // The category's delete clears the row here without a new time; the version sent must
        // still hold the product, as the other device's copy does.
        {"a local delete clears another reference, product arrives after sending", DELETE_CATEGORY, false,
         references(41, nullptr, 1, nullptr)},
        {"a local delete clears another reference, product arrives before sending", DELETE_CATEGORY, true,
         references(41, nullptr, 1, nullptr)},
        // The user's edit is a new version, made without the product: it stands everywhere.
        {"the user edits the row", EDIT.c_str(), false, references(41, 900, nullptr, nullptr)},
    };
    const auto categoryRow = upsert("x", "expense_categories", category("supplies", T0));
    const auto productRow = upsert("x", "products", product("p", T1));
    const auto expenseRow = upsert("x", "expenses", expense(41, T2, true, true, false));
    for (const auto& [name, localWrite, productBeforeSending, wanted] : cases) {
        SCOPED_TRACE(name);
        Device here({categoryRow, expenseRow}, "z-here");  // the greater identifier: it wins equal times
        Device peer({categoryRow, productRow, expenseRow}, "o-peer");
        Device waiting({categoryRow, expenseRow}, "m-waiting");
        ASSERT_EQ(here.local.count("sync_parked"), 1);
        here.local.run(localWrite);
        if (productBeforeSending) {
            ASSERT_NO_FATAL_FAILURE(here.receive({productRow}));
        }
        const auto sent = outboxChanges(here.local.db());
        std::vector<UploadedChange> uploaded;
        for (const auto& change : sent)
            uploaded.push_back({change.entityTable, change.entityId, change.op, change.changedAt});
        here.local.run("DELETE FROM sync_outbox");
        tombstoneUploadedDeletes(here.local.db(), uploaded);
        ASSERT_NO_FATAL_FAILURE(peer.receive(sent));
        ASSERT_NO_FATAL_FAILURE(waiting.receive(sent));
        ASSERT_NO_FATAL_FAILURE(waiting.receive({productRow}));
        if (!productBeforeSending) {
            ASSERT_NO_FATAL_FAILURE(here.receive({productRow}));
        }
        for (auto* device : {&here, &peer, &waiting}) {
            EXPECT_EQ(json(device->rows(EXPENSE_REFERENCES)), json::array({wanted}));
            EXPECT_EQ(device->local.count("sync_parked"), 0);
        }
    }
}

json stockEntry(std::int64_t id, const std::string& at) {
    return {{"id", id},      {"product_id", 1}, {"entry_date", "2024-05-01"}, {"type", "in"},
            {"quantity", 3}, {"note", ""},      {"created_at", at},           {"updated_at", at}};
}

const std::string PRODUCT_STATE = "SELECT id, name, updated_at FROM products ORDER BY id";
const std::string REFERRING_STATE =
    "SELECT 'line' AS kind, id FROM order_items UNION ALL SELECT 'stock', id FROM inventory_entries ORDER BY 1, 2";

// A product removed on one device (a restore from a file without it) while another device
// holds order lines or stock entries that refer to it: those rows cannot lose their product, so
// the device holding them sends the product again as a newer version, and both end with it.
TEST(ReferencedProductDelete, TheDeviceThatStillSellsTheProductSendsItAgainAndBothEndWithIt) {
    struct Case {
        std::string name;
        RemoteChange referrer;
    };
    const std::vector<Case> cases = {
        {"an order line written after the delete", upsert("c", "order_items", line(100, T2))},
        {"a stock entry written after the delete", upsert("c", "inventory_entries", stockEntry(60, T2))},
        {"an order line from before the delete that its device never saw", upsert("c", "order_items", line(100, T0))},
    };
    const std::vector<RemoteChange> start = {upsert("x", "products", product("p", T0)),
                                             upsert("x", "orders", order("o", T0))};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device seller(start);
        ASSERT_NO_FATAL_FAILURE(seller.receive({c.referrer}));
        ASSERT_NO_FATAL_FAILURE(seller.receive({remove("a", "products", 1, T1)}));

        EXPECT_EQ(countRetryList(seller.local.db()), 0) << "the delete is settled, not refused";
        EXPECT_EQ(readTombstone(seller.local.db(), "products", "1"), T1);
        auto resent = outboxChanges(seller.local.db());
        ASSERT_EQ(resent.size(), 1u);
        resent[0].deviceUuid = "seller";  // both test devices call themselves HERE
        EXPECT_EQ(resent[0].entityTable, "products");
        EXPECT_EQ(resent[0].op, "upsert");
        EXPECT_EQ(resent[0].payload["name"], "p");
        EXPECT_GT(db::parseTimestampMs(resent[0].payload["updated_at"]), db::parseTimestampMs(json(T1)));

        // The device that removed the product refuses the referring row until the product returns.
        Device remover(start);
        ASSERT_NO_FATAL_FAILURE(remover.receive({remove("a", "products", 1, T1), c.referrer}));
        EXPECT_EQ(countRetryList(remover.local.db()), 1);
        ASSERT_NO_FATAL_FAILURE(remover.receive(resent));
        EXPECT_EQ(retryRefusedChanges(remover.local.db()), 0);

        EXPECT_EQ(json(remover.rows(PRODUCT_STATE)), json(seller.rows(PRODUCT_STATE)));
        EXPECT_EQ(json(remover.rows(REFERRING_STATE)), json(seller.rows(REFERRING_STATE)));
        EXPECT_EQ(remover.local.count("products"), 1);
        EXPECT_EQ(remover.local.count("sync_outbox"), 0) << "the device that removed it sends nothing back";
    }
}

TEST(ReferencedProductDelete, AProductWhoseReferencesGoFirstIsDeletedAndNotSentAgain) {
    // A restore deletes the lines before their product, in one run of changes.
    Device device({upsert("x", "products", product("p", T0)), upsert("x", "orders", order("o", T0)),
                   upsert("x", "order_items", line(100, T0)), upsert("x", "inventory_entries", stockEntry(60, T0))});
    ASSERT_NO_FATAL_FAILURE(device.receive({remove("a", "order_items", 100, T1),
                                            remove("a", "inventory_entries", 60, T1), remove("a", "products", 1, T1)}));
    EXPECT_EQ(device.local.count("products"), 0);
    EXPECT_EQ(device.local.count("sync_outbox"), 0);
    EXPECT_EQ(countRetryList(device.local.db()), 0);
}

TEST(ReferencedProductDelete, AProductEditedAfterTheDeleteStaysWithoutBeingSentAgain) {
    Device device({upsert("x", "products", product("edited", T2)), upsert("x", "orders", order("o", T0)),
                   upsert("x", "order_items", line(100, T0))});
    ASSERT_NO_FATAL_FAILURE(device.receive({remove("a", "products", 1, T1)}));
    EXPECT_EQ(json(device.rows(PRODUCT_STATE)), json::array({{{"id", 1}, {"name", "edited"}, {"updated_at", T2}}}));
    EXPECT_EQ(device.local.count("sync_outbox"), 0);
}

TEST(ReferencedProductDelete, ASettledDeleteStaysSettled) {
    Device device({upsert("x", "products", product("p", T0)), upsert("x", "orders", order("o", T0)),
                   upsert("x", "order_items", line(100, T2))});
    // A delete refused before this rule existed waits in the retry list: its retry settles it.
    auto refused = remove("a", "products", 1, T1);
    refused.id = 99;
    device.local.run("INSERT INTO sync_apply_retry VALUES (99, ?, 'FOREIGN KEY constraint failed', ?)",
                     {toJson(refused).dump(), T1});
    EXPECT_EQ(retryRefusedChanges(device.local.db()), 0);
    ASSERT_EQ(device.local.count("sync_outbox"), 1);
    const auto resentAt = device.rows("SELECT updated_at FROM products").at(0)["updated_at"];

    // The same delete again (delivered twice, or read again behind the cursor) and another
    // device's own re-send of the product change nothing more here.
    ASSERT_NO_FATAL_FAILURE(device.receive({remove("a", "products", 1, T1)}));
    EXPECT_EQ(device.local.count("sync_outbox"), 1);
    EXPECT_EQ(device.rows("SELECT updated_at FROM products").at(0)["updated_at"], resentAt);
    ASSERT_NO_FATAL_FAILURE(device.receive({upsert("d", "products", product("p", "2099-01-01T00:00:00.000Z"))}));
    EXPECT_EQ(device.local.count("sync_outbox"), 1);
    EXPECT_EQ(device.local.count("products"), 1);
    EXPECT_EQ(device.local.count("order_items"), 1);
}

TEST(CascadeConvergence, AChildlessRowKeepsTheSimpleRules) {
    // Only tables whose deletes reach other rows remember deletes that a later version outlived.
    LocalDb local;
    writeSyncMetaKey(local.db(), DEVICE_UUID_KEY, HERE);
    const json draw = {{"id", 5},    {"draw_date", "2024-05-01"}, {"kind", "draw"},  {"amount", 1000}, {"method", ""},
                       {"note", ""}, {"created_at", T0},          {"updated_at", T2}};
    EXPECT_EQ(applyRemoteChange(local.db(), upsert("b", "draws", draw), HERE), ApplyOutcome::Applied);
    EXPECT_EQ(applyRemoteChange(local.db(), remove("a", "draws", 5, T1), HERE), ApplyOutcome::Skipped);
    EXPECT_FALSE(readTombstone(local.db(), "draws", "5"));
    EXPECT_EQ(applyRemoteChange(local.db(), remove("a", "draws", 5, T2), HERE), ApplyOutcome::Applied);
    json later = draw;
    later["updated_at"] = T3;
    EXPECT_EQ(applyRemoteChange(local.db(), upsert("c", "draws", later), HERE), ApplyOutcome::Applied);
    EXPECT_EQ(local.count("draws"), 1);
    EXPECT_FALSE(readTombstone(local.db(), "draws", "5"));
}

}  // namespace
}  // namespace velmora::sync
