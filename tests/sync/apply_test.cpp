/*
 * Tests applying remote sync changes to the local database. applyRemoteChange settles each row by
 * last writer wins on the changed time; ties go to the device id that is greater as text. Deletes
 * leave tombstones that keep older versions out. applyRemoteChanges runs a page of numbered
 * changes, moving refused ones to a retry list and stopping at a busy database, and
 * retryRefusedChanges applies them later. The helper-built changes name product 7 and come from
 * HIGHER unless told otherwise, with this device as HERE.
 */
#include <optional>

#include <gtest/gtest.h>

#include "core/sync/apply.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_tables.h"
#include "local_db.h"

namespace velmora::sync {
namespace {

using nlohmann::json;
using testing::LocalDb;

// Device ids of 32 characters whose text order is LOWER < BETWEEN_LOWER_AND_HERE < HERE < HIGHER <
// HIGHEST. "azzz…" sorts above "aaa…" by its second character and below "bbb…" by its first.
const std::string HERE = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string HIGHER = "cccccccccccccccccccccccccccccccc";
const std::string LOWER = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string BETWEEN_LOWER_AND_HERE = "azzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
const std::string HIGHEST = "dddddddddddddddddddddddddddddddd";

// A product row with every column, so an upsert carries a full row. Only id, name and updated_at
// vary; the tests edit the rest when they need to.
json productPayload(std::int64_t id, const std::string& name, const std::string& updatedAt) {
    return {{"id", id},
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
            {"sale_start_date", nullptr},
            {"sale_end_date", nullptr},
            {"is_active", 1},
            {"archived_at", nullptr},
            {"cost_method", "per_unit"},
            {"break_even_initial_cost", 0},
            {"created_at", "2024-05-01T08:00:00.000Z"},
            {"updated_at", updatedAt}};
}

// An upsert of product 7 whose changedAt equals the payload's updated_at. Its id stays 0 unless
// numbered() sets one.
RemoteChange upsert(const std::string& name, const std::string& updatedAt, const std::string& device = HIGHER) {
    return {0, "", device, "products", "7", "upsert", productPayload(7, name, updatedAt), updatedAt};
}

// A delete with an empty payload. The table and id default to product 7, so
// readTombstone("products", "7") finds it.
RemoteChange remove(const std::string& changedAt, const std::string& table = "products", const std::string& id = "7",
                    const std::string& device = HIGHER) {
    return {0, "", device, table, id, "delete", json::object(), changedAt};
}

// Takes the change by value, so each case edits its own copy.
RemoteChange withPayload(RemoteChange change, const std::function<void(json&)>& edit) {
    edit(change.payload);
    return change;
}

struct Step {
    RemoteChange change;
    // The outcome applyRemoteChange must return for this change.
    ApplyOutcome expected;
};

struct Case {
    const char* name;
    std::vector<std::string> local;  // statements run before the changes arrive
    std::vector<Step> steps;
    std::optional<std::string> productName;  // product 7 afterwards; nullopt: absent
    std::optional<std::string> tombstone;    // its tombstone afterwards; nullopt: none
};

// Product 7 written locally at 10:00, the time most cases race or tie against.
const std::string LOCAL_AT_10 =
    "INSERT INTO products (id, name, updated_at) VALUES (7, 'local', '2024-05-01T10:00:00.000Z')";

// Example of a tie: against the local row at 10:00, HIGHER ("ccc…") beats HERE ("bbb…") and the
// name becomes 'remote', while LOWER ("aaa…") loses and 'local' stays. A blank-separated
// '2024-05-01 10:00:00' counts as equal to '…T10:00:00.000Z', and one millisecond later wins.
std::vector<Case> cases() {
    using enum ApplyOutcome;
    // Applied means the change was processed, not that it won; an older upsert is Applied yet
    // leaves 'local'. Skipped comes back for own changes, unknown tables and changes a tombstone
    // already covers, and a repeated delete at the same time is Skipped too.
    return {
        {"own change coming back", {}, {{upsert("mine", "2024-05-01T11:00:00.000Z", HERE), Skipped}}, {}, {}},
        {"unknown table", {}, {{remove("2024-05-01T10:00:00.000Z", "audit_log"), Skipped}}, {}, {}},
        {"new row", {}, {{upsert("remote", "2024-05-01T11:00:00.000Z"), Applied}}, "remote", {}},
        {"older upsert runs but leaves the newer local row",
         {LOCAL_AT_10},
         {{upsert("remote", "2024-05-01T09:00:00.000Z"), Applied}},
         "local",
         {}},
        {"newer upsert replaces the local row",
         {LOCAL_AT_10},
         {{upsert("remote", "2024-05-01T11:00:00.000Z"), Applied}},
         "remote",
         {}},
        {"tie won by the greater device",
         {LOCAL_AT_10},
         {{upsert("remote", "2024-05-01T10:00:00.000Z", HIGHER), Applied}},
         "remote",
         {}},
        {"tie lost by the lesser device",
         {LOCAL_AT_10},
         {{upsert("remote", "2024-05-01T10:00:00.000Z", LOWER), Applied}},
         "local",
         {}},
        // Versions of one time from two other devices: the greater device's, in either order.
        {"tie between others kept by the greater device that came first",
         {},
         {{upsert("highest", "2024-05-01T10:00:00.000Z", HIGHEST), Applied},
          {upsert("higher", "2024-05-01T10:00:00.000Z", HIGHER), Applied}},
         "highest",
         {}},
        {"tie between others won by the greater device that came last",
         {},
         {{upsert("higher", "2024-05-01T10:00:00.000Z", HIGHER), Applied},
          {upsert("highest", "2024-05-01T10:00:00.000Z", HIGHEST), Applied}},
         "highest",
         {}},
        {"tie between others below this device won by the greater",
         {},
         {{upsert("lower", "2024-05-01T10:00:00.000Z", LOWER), Applied},
          {upsert("between", "2024-05-01T10:00:00.000Z", BETWEEN_LOWER_AND_HERE), Applied}},
         "between",
         {}},
        {"tie with the same device's earlier version won by the later",
         {},
         {{upsert("first", "2024-05-01T10:00:00.000Z", LOWER), Applied},
          {upsert("second", "2024-05-01T10:00:00.000Z", LOWER), Applied}},
         "second",
         {}},
        // No other device can write a row in the millisecond it was made.
        {"tie with the version that created the row won by its creator's next",
         {},
         {{withPayload(upsert("created", "2024-05-01T10:00:00.000Z", LOWER),
                       [](json& p) { p["created_at"] = "2024-05-01T10:00:00.000Z"; }),
           Applied},
          {withPayload(upsert("edited", "2024-05-01T10:00:00.000Z", LOWER),
                       [](json& p) { p["created_at"] = "2024-05-01T10:00:00.000Z"; }),
           Applied}},
         "edited",
         {}},
        {"blank-separated local time equals the ISO time",
         {"INSERT INTO products (id, name, updated_at) VALUES (7, 'local', '2024-05-01 10:00:00')"},
         {{upsert("remote", "2024-05-01T10:00:00.000Z", LOWER), Applied}},
         "local",
         {}},
        {"one millisecond later wins over a blank-separated time",
         {"INSERT INTO products (id, name, updated_at) VALUES (7, 'local', '2024-05-01 10:00:00')"},
         {{upsert("remote", "2024-05-01T10:00:00.001Z", LOWER), Applied}},
         "remote",
         {}},
        // A product has children: its delete is remembered (they are measured against it).
        {"delete meets a later local edit: the row stays, the delete is remembered",
         {"INSERT INTO products (id, name, updated_at) VALUES (7, 'local', '2024-05-01T10:05:00.000Z')"},
         {{remove("2024-05-01T10:00:00.000Z"), Applied}},
         "local",
         "2024-05-01T10:00:00.000Z"},
        {"delete beats a local edit of the same time",
         {LOCAL_AT_10},
         {{remove("2024-05-01T10:00:00.000Z"), Applied}},
         {},
         "2024-05-01T10:00:00.000Z"},
        {"older upsert after a delete stays deleted",
         {LOCAL_AT_10},
         {{remove("2024-05-01T10:00:00.000Z"), Applied}, {upsert("back", "2024-05-01T09:59:00.000Z"), Skipped}},
         {},
         "2024-05-01T10:00:00.000Z"},
        {"tombstone beats an upsert of the same time",
         {},
         {{remove("2024-05-01T10:00:00.000Z"), Applied}, {upsert("back", "2024-05-01T10:00:00.000Z"), Skipped}},
         {},
         "2024-05-01T10:00:00.000Z"},
        {"later upsert after a delete brings the row back, the delete still remembered",
         {LOCAL_AT_10},
         {{remove("2024-05-01T10:00:00.000Z"), Applied}, {upsert("back", "2024-05-01T10:01:00.000Z"), Applied}},
         "back",
         "2024-05-01T10:00:00.000Z"},
        {"delete of a row never seen leaves a tombstone for older versions",
         {},
         {{remove("2024-05-01T10:00:00.000Z"), Applied}, {upsert("late", "2024-05-01T09:00:00.000Z"), Skipped}},
         {},
         "2024-05-01T10:00:00.000Z"},
        {"repeated deletes only move the tombstone forward",
         {},
         {{remove("2024-05-01T10:00:00.000Z"), Applied},
          {remove("2024-05-01T10:00:00.000Z"), Skipped},
          {remove("2024-05-01T09:00:00.000Z"), Skipped},
          {remove("2024-05-01T12:00:00.000Z"), Applied}},
         {},
         "2024-05-01T12:00:00.000Z"},
        {"same change delivered twice",
         {},
         {{upsert("remote", "2024-05-01T11:00:00.000Z"), Applied},
          {upsert("remote", "2024-05-01T11:00:00.000Z"), Applied}},
         "remote",
         {}},
        {"members that are no column are dropped",
         {},
         {{withPayload(upsert("remote", "2024-05-01T11:00:00.000Z"), [](json& p) { p["evil); DROP TABLE x;--"] = 1; }),
           Applied}},
         "remote",
         {}},
        {"text that looks like SQL is stored as text",
         {},
         {{upsert("x'); DROP TABLE products;--", "2024-05-01T11:00:00.000Z"), Applied}},
         "x'); DROP TABLE products;--",
         {}},
    };
}

class ApplyEdgeCases : public ::testing::TestWithParam<Case> {};

TEST_P(ApplyEdgeCases, FollowLastWriterWinsWithTombstonesAndCaptureNothing) {
    const Case& c = GetParam();
    LocalDb local;
    // The same id is also passed to each applyRemoteChange below, so a change from HERE is
    // recognised as this device's own.
    writeSyncMetaKey(local.db(), DEVICE_UUID_KEY, HERE);
    // Local statements run as ordinary writes and may be captured. The outbox is emptied
    // afterwards, so any row left at the end came from applying.
    for (const auto& sql : c.local) local.run(sql);
    local.run("DELETE FROM sync_outbox");
    // EXPECT rather than ASSERT, so every step runs and the end state is still checked.
    for (const auto& step : c.steps) EXPECT_EQ(applyRemoteChange(local.db(), step.change, HERE), step.expected);

    const auto rows = local.query("SELECT name FROM products WHERE id = 7");
    if (c.productName) {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front()["name"], *c.productName);
    } else {
        EXPECT_TRUE(rows.empty());
    }
    // nullopt when the case expects no tombstone.
    EXPECT_EQ(readTombstone(local.db(), "products", "7"), c.tombstone);
    EXPECT_EQ(local.count("sync_outbox"), 0) << "applied changes must not be captured";
    // No apply_gate row may be left in sync_meta once the applies have returned.
    EXPECT_EQ(local.count("sync_meta", "key = 'apply_gate'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyEdgeCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores. "same
                             // change delivered twice" becomes "same_change_delivered_twice".
                             std::string name;
                             // The unsigned char cast keeps isalnum defined for bytes above 127.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A version written here after another device's counts as this device's in a tie.
TEST(ApplyRemoteChange, LocalEditAfterAnotherDevicesVersionTiesAsThisDevice) {
    // The row starts as HIGHEST's version at 10:00. The local edit at 11:00 makes it this
    // device's, so at 11:00 BETWEEN_LOWER_AND_HERE, below HERE, loses and HIGHER, above HERE,
    // wins.
    LocalDb local;
    ASSERT_EQ(applyRemoteChange(local.db(), upsert("highest", "2024-05-01T10:00:00.000Z", HIGHEST), HERE),
              ApplyOutcome::Applied);
    local.run("UPDATE products SET name = 'local', updated_at = '2024-05-01T11:00:00.000Z' WHERE id = 7");
    applyRemoteChange(local.db(), upsert("between", "2024-05-01T11:00:00.000Z", BETWEEN_LOWER_AND_HERE), HERE);
    EXPECT_EQ(local.query("SELECT name FROM products WHERE id = 7").front()["name"], "local");
    applyRemoteChange(local.db(), upsert("higher", "2024-05-01T11:00:00.000Z", HIGHER), HERE);
    EXPECT_EQ(local.query("SELECT name FROM products WHERE id = 7").front()["name"], "higher");
}

TEST(ApplyRemoteChange, PayloadWithoutAColumnWritesNullThere) {
    LocalDb local;
    auto change = upsert("remote", "2024-05-01T11:00:00.000Z");
    change.payload["sale_start_date"] = "2024-06-01";
    // The first change sets sale_start_date. The second, newer one lacks the member and must write
    // NULL there, not keep the old value.
    applyRemoteChange(local.db(), change, HERE);
    change.payload.erase("sale_start_date");
    // Moving both times to 12:00 makes the second change newer than the stored 11:00 row.
    change.payload["updated_at"] = change.changedAt = "2024-05-01T12:00:00.000Z";
    applyRemoteChange(local.db(), change, HERE);
    EXPECT_TRUE(local.query("SELECT sale_start_date FROM products WHERE id = 7").front()["sale_start_date"].is_null());
}

TEST(ApplyRemoteChange, SharedSettingsAreKeyedByText) {
    LocalDb local;
    // Keyed by the setting's text key, not by a number.
    const RemoteChange set{
        0,
        "",
        HIGHER,
        "shared_settings",
        "draw_plan_monthly",
        "upsert",
        {{"key", "draw_plan_monthly"}, {"value", "200000"}, {"updated_at", "2024-05-01T10:00:00.000Z"}},
        "2024-05-01T10:00:00.000Z"};
    EXPECT_EQ(applyRemoteChange(local.db(), set, HERE), ApplyOutcome::Applied);
    EXPECT_EQ(local.query("SELECT value FROM shared_settings WHERE key = 'draw_plan_monthly'").front()["value"],
              "200000");
    // The delete at 11:00 removes the 10:00 row and records 11:00 as its tombstone.
    EXPECT_EQ(
        applyRemoteChange(local.db(), remove("2024-05-01T11:00:00.000Z", "shared_settings", "draw_plan_monthly"), HERE),
        ApplyOutcome::Applied);
    EXPECT_EQ(local.count("shared_settings"), 0);
    EXPECT_EQ(readTombstone(local.db(), "shared_settings", "draw_plan_monthly"), "2024-05-01T11:00:00.000Z");
}

TEST(ApplyRemoteChange, ParentDeleteRemovesItsChildrenInsideTheGate) {
    LocalDb local;
    local.run("INSERT INTO products (id, name) VALUES (1, 'p')");
    local.run(
        "INSERT INTO orders (id, order_number, order_date, updated_at) VALUES (5, 'A-1', '2024-05-01', "
        "'2024-05-01T09:00:00.000Z')");
    local.run("INSERT INTO order_items (id, order_id, product_id) VALUES (9, 5, 1)");
    // Empties the outbox of the setup inserts, so the later count sees only what the apply wrote.
    local.run("DELETE FROM sync_outbox");
    // Deleting order 5 also removes its item 9, and neither delete reaches the outbox.
    EXPECT_EQ(applyRemoteChange(local.db(), remove("2024-05-01T10:00:00.000Z", "orders", "5"), HERE),
              ApplyOutcome::Applied);
    EXPECT_EQ(local.count("orders"), 0);
    EXPECT_EQ(local.count("order_items"), 0);
    EXPECT_EQ(local.count("sync_outbox"), 0);
}

// Payloads that would write another row than the change names, or values the table cannot
// hold as they are, are refused before anything is written.
TEST(ApplyRemoteChange, RefusesMalformedChangesWithoutWriting) {
    struct Bad {
        const char* why;
        RemoteChange change;
    };
    // "key as text" is refused although the change names "7": the payload's key must be a JSON
    // number. "07" is refused even though it reads as 7.
    const std::vector<Bad> bad = {
        {"key differs", withPayload(upsert("x", "2024-05-01T11:00:00.000Z"), [](json& p) { p["id"] = 8; })},
        {"key missing", withPayload(upsert("x", "2024-05-01T11:00:00.000Z"), [](json& p) { p.erase("id"); })},
        {"key as text", withPayload(upsert("x", "2024-05-01T11:00:00.000Z"), [](json& p) { p["id"] = "7"; })},
        {"array value",
         withPayload(upsert("x", "2024-05-01T11:00:00.000Z"), [](json& p) { p["memo"] = json::array({1}); })},
        {"object value", withPayload(upsert("x", "2024-05-01T11:00:00.000Z"),
                                     [](json& p) {
                                         p["name"] = {{"a", 1}};
                                     })},
        {"entity id not a number",
         [] {
             auto c = remove("2024-05-01T11:00:00.000Z");
             c.entityId = "7 OR 1=1";
             return c;
         }()},
        {"entity id with a leading zero",
         [] {
             auto c = remove("2024-05-01T11:00:00.000Z");
             c.entityId = "07";
             return c;
         }()},
    };
    for (const auto& b : bad) {
        // A new database for each case. The local row is at 10:00 and each change at 11:00, so an
        // accepted change would have replaced 'local'.
        LocalDb local;
        local.run(LOCAL_AT_10);
        EXPECT_THROW(applyRemoteChange(local.db(), b.change, HERE), std::invalid_argument) << b.why;
        EXPECT_EQ(local.query("SELECT name FROM products WHERE id = 7").front()["name"], "local") << b.why;
        // No tombstone either, so the refused deletes wrote nothing.
        EXPECT_EQ(local.count("sync_tombstones"), 0) << b.why;
    }
}

// Gives a change the id that the page report's handledUpTo counts in.
RemoteChange numbered(RemoteChange change, std::int64_t id) {
    change.id = id;
    return change;
}

TEST(ApplyRemoteChanges, RefusedForGoodGoesToTheRetryListAndThePageGoesOn) {
    LocalDb local;
    writeSyncMetaKey(local.db(), DEVICE_UUID_KEY, HERE);
    // Local order 1 already uses 'A-1', the number the remote order 2 brings, so the tests expect
    // that change to be refused.
    local.run("INSERT INTO orders (id, order_number, order_date) VALUES (1, 'A-1', '2024-05-01')");
    const RemoteChange clash{0,
                             "",
                             HIGHER,
                             "orders",
                             "2",
                             "upsert",
                             {{"id", 2},
                              {"order_number", "A-1"},
                              {"order_date", "2024-05-02"},
                              {"status", "paid"},
                              {"channel", "Shopify"},
                              {"payment_method", ""},
                              {"customer_name", ""},
                              {"shipping_income", 0},
                              {"discount", 0},
                              {"payment_fee", 0},
                              {"memo", ""},
                              {"created_at", "2024-05-02T00:00:00.000Z"},
                              {"updated_at", "2024-05-02T00:00:00.000Z"}},
                             "2024-05-02T00:00:00.000Z"};
    // Change 11 is refused and change 12 still applies, so the page goes on: handledUpTo is 12 and
    // stopped stays false.
    const auto report = applyRemoteChanges(
        local.db(), {numbered(clash, 11), numbered(upsert("after", "2024-05-01T11:00:00.000Z"), 12)});
    EXPECT_EQ(report.applied, 1);
    EXPECT_EQ(report.refused, 1);
    EXPECT_EQ(report.handledUpTo, 12);
    EXPECT_FALSE(report.stopped);
    EXPECT_EQ(local.count("orders"), 1);
    EXPECT_EQ(countRetryList(local.db()), 1);
    ASSERT_EQ(readRetryList(local.db()).size(), 1u);
    EXPECT_EQ(readRetryList(local.db()).front().entityId, "2");
    EXPECT_EQ(local.count("sync_meta", "key = 'apply_gate'"), 0);

    // Once the clash is gone (the other device renumbered its order here), the retry applies it.
    local.run("UPDATE orders SET order_number = 'A-1b' WHERE id = 1");
    EXPECT_EQ(retryRefusedChanges(local.db()), 0);
    EXPECT_EQ(local.count("orders"), 2);
}

TEST(ApplyRemoteChanges, ChildBeforeItsParentIsKeptAndAppliesOnRetry) {
    LocalDb local;
    local.run("INSERT INTO products (id, name) VALUES (1, 'p')");
    // Item 9 names order 5, which does not exist yet, so it is refused and kept until order 5 is
    // written.
    const RemoteChange item{0,
                            "",
                            HIGHER,
                            "order_items",
                            "9",
                            "upsert",
                            {{"id", 9},
                             {"order_id", 5},
                             {"product_id", 1},
                             {"variant", ""},
                             {"quantity", 1},
                             {"unit_price", 100},
                             {"created_at", "2024-05-01T10:00:00.000Z"},
                             {"updated_at", "2024-05-01T10:00:00.000Z"}},
                            "2024-05-01T10:00:00.000Z"};
    auto report = applyRemoteChanges(local.db(), {numbered(item, 3)});
    EXPECT_EQ(report.refused, 1);
    EXPECT_EQ(local.count("order_items"), 0);
    local.run("INSERT INTO orders (id, order_number, order_date) VALUES (5, 'A-5', '2024-05-01')");
    EXPECT_EQ(retryRefusedChanges(local.db()), 0);
    EXPECT_EQ(local.count("order_items"), 1);
}

TEST(ApplyRemoteChanges, BusyDatabaseStopsThePageBeforeTheFailedChange) {
    LocalDb local;
    // The second product write meets a locked database.
    const auto second = numbered(upsert("late", "2024-05-01T12:00:00.000Z"), 21);
    bool first = true;
    // Returning true makes the statement fail. The first product insert passes and every later one
    // fails, so change 21 fails while 20 has applied.
    local.failWhen = [&first](const std::string& sql) {
        // rfind with position 0 is a prefix test: it is true only for SQL that starts with "INSERT
        // INTO products".
        if (sql.rfind("INSERT INTO products", 0) != 0) return false;
        if (first) {
            first = false;
            return false;
        }
        return true;
    };
    const auto report =
        applyRemoteChanges(local.db(), {numbered(upsert("early", "2024-05-01T11:00:00.000Z"), 20), second,
                                        numbered(remove("2024-05-01T13:00:00.000Z", "draws", "3"), 22)});
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.applied, 1);
    // The page stops before 21, so change 22 never runs, no tombstone for draws 3 appears, and the
    // failed change is not put on the retry list.
    EXPECT_EQ(report.handledUpTo, 20);
    // Cleared so the checks below run against a working database.
    local.failWhen = nullptr;
    EXPECT_EQ(countRetryList(local.db()), 0);
    EXPECT_FALSE(readTombstone(local.db(), "draws", "3"));
    EXPECT_EQ(local.query("SELECT name FROM products WHERE id = 7").front()["name"], "early");
}

TEST(UploadedDeletes, LeaveALocalTombstoneThatOlderVersionsCannotPass) {
    LocalDb local;
    local.run(LOCAL_AT_10);
    local.run("DELETE FROM products WHERE id = 7");
    // Ordered by id, so back() is the last captured change, the delete.
    const auto captured = local.query("SELECT entity_table, entity_id, op, changed_at FROM sync_outbox ORDER BY id");
    std::vector<UploadedChange> uploaded;
    for (const auto& row : captured)
        uploaded.push_back({row["entity_table"], row["entity_id"], row["op"], row["changed_at"]});
    // Records tombstones for the uploaded deletes at their captured times, so the remote upsert at
    // 10:00 below is Skipped.
    tombstoneUploadedDeletes(local.db(), uploaded);
    const auto tombstone = readTombstone(local.db(), "products", "7");
    ASSERT_TRUE(tombstone);
    EXPECT_EQ(*tombstone, captured.back()["changed_at"]);
    EXPECT_EQ(applyRemoteChange(local.db(), upsert("stale", "2024-05-01T10:00:00.000Z"), HERE), ApplyOutcome::Skipped);
    EXPECT_EQ(local.count("products"), 0);
}

TEST(PendingDeletes, KeepOlderVersionsOutBeforeTheUploadAndLetNewerOnesIn) {
    LocalDb local;
    local.run(LOCAL_AT_10);
    // The stored 10:00 is no later than the delete's capture. The 10:30 upsert below is expected
    // to stay out, while 2099 is surely later and gets in.
    local.run("DELETE FROM products WHERE id = 7");  // waits in the outbox, no tombstone yet
    ASSERT_FALSE(readTombstone(local.db(), "products", "7"));
    // Counts the outbox rows still waiting to be sent.
    const auto sent = [&] { return local.count("sync_outbox"); };
    const auto before = sent();
    EXPECT_EQ(applyRemoteChanges(local.db(), {numbered(upsert("older", "2024-05-01T10:30:00.000Z"), 1)}).applied, 0);
    EXPECT_EQ(local.count("products"), 0);
    // A version written after this device's delete wins, and the delete still goes out.
    EXPECT_EQ(applyRemoteChanges(local.db(), {numbered(upsert("newer", "2099-01-01T00:00:00.000Z"), 2)}).applied, 1);
    EXPECT_EQ(local.query("SELECT name FROM products WHERE id = 7").front()["name"], "newer");
    // The outbox count is unchanged: the applied version adds no row, and the pending delete is
    // still there to go out.
    EXPECT_EQ(sent(), before);
}

TEST(ParseRemoteChange, AcceptsACloudRowAndRefusesMalformedOnes) {
    const json good = {{"id", 42},
                       {"change_uuid", "0123"},
                       {"device_uuid", HIGHER},
                       {"entity_table", "products"},
                       {"entity_id", "7"},
                       {"op", "upsert"},
                       {"payload", productPayload(7, "n", "2024-05-01T10:00:00.000Z")},
                       {"changed_at", "2024-05-01T10:00:00.000Z"}};
    std::string error;
    // Filled with the reason when parsing fails.
    const auto change = parseRemoteChange(good, error);
    ASSERT_TRUE(change) << error;
    EXPECT_EQ(change->id, 42);
    EXPECT_EQ(change->payload["name"], "n");

    // Each edit breaks one thing in a copy of the good row. The oversized payload carries a memo
    // of 2 << 20 = 2,097,152 characters, and the oversized entity id has 10,000.
    const std::vector<std::pair<const char*, std::function<void(json&)>>> broken = {
        {"not an object", [](json& r) { r = json::array(); }},
        {"id missing", [](json& r) { r.erase("id"); }},
        {"id as text", [](json& r) { r["id"] = "42"; }},
        {"id zero", [](json& r) { r["id"] = 0; }},
        {"op unknown", [](json& r) { r["op"] = "drop"; }},
        {"payload as text", [](json& r) { r["payload"] = "{}"; }},
        {"table as number", [](json& r) { r["entity_table"] = 5; }},
        {"changed_at missing", [](json& r) { r.erase("changed_at"); }},
        {"oversized id", [](json& r) { r["entity_id"] = std::string(10000, '1'); }},
        {"oversized payload", [](json& r) { r["payload"]["memo"] = std::string(2 << 20, 'x'); }},
    };
    for (const auto& [why, edit] : broken) {
        json row = good;
        edit(row);
        std::string reason;
        EXPECT_FALSE(parseRemoteChange(row, reason)) << why;
        // Every refusal must also say why.
        EXPECT_FALSE(reason.empty()) << why;
    }
}

TEST(SyncTables, MatchTheCaptureTriggersColumnForColumn) {
    LocalDb local;
    for (const auto& spec : SYNC_TABLES()) {
        std::vector<std::string> columns;
        for (const auto& row : local.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {spec.table}))
            columns.push_back(row["name"]);
        EXPECT_EQ(columns, spec.columns) << spec.table;
    }
    EXPECT_TRUE(isSyncedTable("draws"));
    EXPECT_FALSE(isSyncedTable("settings"));
    EXPECT_FALSE(isSyncedTable("sync_outbox"));
}

}  // namespace
}  // namespace velmora::sync

namespace velmora::sync {
namespace {

// The apply's own tables are there as soon as the database opens, in both modes, so that the
// apply, its retries and the upload never change the schema under the screens' reads.
TEST(BookkeepingTables, MadeAtOpeningSoThatSyncWorkLeavesTheSchemaAsItIs) {
    // An empty path and a download handler that does nothing. The second database is opened with
    // the browser opener, so both modes are checked.
    platform::MemoryPlatform platform("", [](platform::Download) {});
    LocalDb desktop;
    db::Database browser(db::browserDbOpener(), platform);
    for (db::Database* database : {&desktop.db(), &browser}) {
        // SQLite raises schema_version on every schema change, so an equal value at the end shows
        // the sync work created or altered nothing.
        const auto schemaVersion = [&] { return database->select("PRAGMA schema_version").at(0)["schema_version"]; };
        const auto opened = schemaVersion();
        // The three bookkeeping tables exist right after opening, before any sync work.
        for (const char* table : {"sync_apply_retry", "sync_parked", "sync_row_writers"})
            EXPECT_EQ(
                database
                    ->select("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(table)})
                    .size(),
                1u)
                << table;

        writeSyncMetaKey(*database, DEVICE_UUID_KEY, HERE);
        // Exercises apply, retry, the retry list and the outbox read, any of which might otherwise
        // create tables on demand.
        applyRemoteChanges(*database,
                           {upsert("remote", "2024-05-01T09:00:00.000Z"), remove("2024-05-01T09:30:00.000Z")});
        applyRemoteChange(*database, upsert("again", "2024-05-01T10:00:00.000Z"), HERE);
        EXPECT_EQ(retryRefusedChanges(*database), 0);
        EXPECT_TRUE(readRetryList(*database).empty());
        testing::outboxChanges(*database);
        EXPECT_EQ(schemaVersion(), opened);
    }
}

}  // namespace
}  // namespace velmora::sync
