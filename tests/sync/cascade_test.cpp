// Children of a deleted parent end alike on every device, whatever order the changes of the
// devices arrive in: a parent's delete ends every descendant written before it (also where a
// later version of the parent wins), and descendants written after it come back with the parent.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sync/apply.h"
#include "core/sync/sync_meta.h"
#include "local_db.h"

namespace velmora::sync {
namespace {

using nlohmann::json;
using testing::LocalDb;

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
    return {{"id", 1},          {"product_id", ""}, {"sku", ""},       {"name", name},        {"category", ""},
            {"variation", ""},  {"size", ""},       {"color", ""},     {"price", 1200},       {"image_path", ""},
            {"memo", ""},       {"is_active", 1},   {"cost_method", "per_unit"}, {"break_even_initial_cost", 0},
            {"created_at", T0}, {"updated_at", at}};
}
json order(const std::string& customer, const std::string& at) {
    return {{"id", 10}, {"order_number", "#10"}, {"order_date", "2024-05-01"}, {"customer_name", customer},
            {"status", "paid"}, {"channel", "Shopify"}, {"payment_method", ""}, {"shipping_income", 0},
            {"discount", 0}, {"payment_fee", 0}, {"memo", ""}, {"created_at", T0}, {"updated_at", at}};
}
json line(std::int64_t id, const std::string& at) {
    return {{"id", id}, {"order_id", 10}, {"product_id", 1}, {"variant", ""}, {"quantity", 1}, {"unit_price", 500},
            {"created_at", at}, {"updated_at", at}};
}
json batch(const std::string& name, const std::string& at) {
    return {{"id", 20}, {"product_id", 1}, {"batch_name", name}, {"quantity", 5}, {"note", ""}, {"created_at", T0}, {"updated_at", at}};
}
json batchItem(std::int64_t id, const std::string& at) {
    return {{"id", id}, {"batch_id", 20}, {"label", "item"}, {"amount", 100}, {"sort_order", 0}, {"created_at", at}, {"updated_at", at}};
}
json costItem(std::int64_t id, const std::string& at) {
    return {{"id", id}, {"product_id", 1}, {"label", "cost"}, {"unit_amount", 10}, {"sort_order", 0}, {"created_at", at}, {"updated_at", at}};
}

// What one device made: its changes arrive together, in the order it made them.
using Group = std::vector<RemoteChange>;

// A device that starts from `start` and receives the groups in the order given, as the pull
// hands them over, then retries what it refused (as the engine does after a pass).
struct Device {
    explicit Device(const std::vector<RemoteChange>& start) {
        writeSyncMetaKey(local.db(), DEVICE_UUID_KEY, HERE);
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
// `state` reads as `wanted`, with nothing left waiting.
void expectSameEndInEveryOrder(const std::vector<RemoteChange>& start, std::vector<Group> groups,
                               const std::string& state, const json& wanted) {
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
        EXPECT_EQ(device.local.count("sync_parked"), 0);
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
    expectSameEndInEveryOrder(
        start, {b, a, c},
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
    expectSameEndInEveryOrder(
        start, {a, cProduct, cBatch, cItem},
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
    device.receive({upsert("b", "order_items", line(101, T1)), upsert("c", "orders", order("o", "2099-01-01T00:00:00.000Z"))});
    retryRefusedChanges(device.local.db());
    EXPECT_EQ(device.local.count("orders"), 1);
    EXPECT_EQ(device.local.count("order_items"), 0);
}

TEST(CascadeConvergence, AChildlessRowKeepsTheSimpleRules) {
    // Only tables with cascade children remember deletes that a later version outlived.
    LocalDb local;
    writeSyncMetaKey(local.db(), DEVICE_UUID_KEY, HERE);
    const json draw = {{"id", 5}, {"draw_date", "2024-05-01"}, {"kind", "draw"}, {"amount", 1000},
                      {"method", ""}, {"note", ""}, {"created_at", T0}, {"updated_at", T2}};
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
