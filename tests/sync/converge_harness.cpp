/*
 * Builds what both convergence tests share: shop devices whose outbox captures are also copied
 * into a log the test reads, a seeded random workload that drives each device's repository, clock
 * helpers that separate or pin write times, and a model that predicts the final rows. Each batch
 * of captures taken from a device goes to ExpectedState::record, which keeps for every row the
 * version that wins by time, then delete, then device uuid, then recording order. finalRows then
 * applies the parent deletes and reference clearing the schema performs. readSyncedRows and
 * compareStates read a device's synced tables back and list where they depart from that
 * prediction.
 */
#include "converge_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

#include "core/backup/json_backup_text.h"
#include "core/calc/unit_cost.h"
#include "core/data/repository_fixture.h"
#include "core/db/timestamps.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_tables.h"

namespace velmora::sync::testing {

using nlohmann::json;
using Rows = std::map<std::string, std::map<std::string, json>>;

namespace {

// Shared by the clocks of all devices' repositories: while set, every repository stamps this same
// text instead of the current time, so two devices can write versions with equal times.
std::optional<std::string> pinnedNow;

// Milliseconds since the Unix epoch on the system clock, used only to wait for the next
// millisecond.
std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Turns a row's primary key into the map key used by Rows: a string key is taken as it is, any
// other value as its JSON text, so an integer id 42 becomes "42".
std::string rowKey(const SyncTableSpec& spec, const json& row) {
    const json& key = row.at(spec.pk);
    return key.is_string() ? key.get<std::string>() : key.dump();
}

// Parent tables whose delete takes these children along (ON DELETE CASCADE).
struct Cascade {
    // The table holding the reference, the column in it that names the parent's primary key, and
    // the table that column points to.
    const char* child;
    const char* column;
    const char* parent;
};
// Listed parents first: production_batches appears as a child before it appears as a parent, which
// finalRows relies on so that a product's delete horizon has reached a lot before that lot's cost
// items are looked at.
constexpr Cascade CASCADES[] = {
    {"product_cost_items", "product_id", "products"},
    {"production_batches", "product_id", "products"},
    {"batch_cost_items", "batch_id", "production_batches"},
    {"order_items", "order_id", "orders"},
};
// References a delete of their parent sets to NULL.
constexpr Cascade CLEARED[] = {
    {"expenses", "category_id", "expense_categories"},
    {"expenses", "product_id", "products"},
    {"expenses", "batch_id", "production_batches"},
};
// Marks the products that order lines and stock entries leave alone, so that they can be deleted.
constexpr const char* EXPENSE_ONLY = "expense-only";

// DATES, STATUSES and ENTRY_TYPES are indexed with pick(0, 3), so each must keep at least four
// entries.
const char* const DATES[] = {"2025-01-05", "2025-02-14", "2025-03-31", "2025-06-01"};
const char* const STATUSES[] = {"pending", "paid", "refunded", "cancelled"};
// editShared picks only the first two keys, so devices writing in one millisecond often touch the
// same setting; step picks among all three.
const char* const SETTING_KEYS[] = {"draw_plan_monthly", "draw_reserve_rate", "draw_note"};
const char* const ENTRY_TYPES[] = {"in", "return", "damage", "sample"};

}  // namespace

// ---- the device

ShopDevice::ShopDevice(std::string name, std::string deviceUuid)
    : name_(std::move(name)),
      uuid_(std::move(deviceUuid)),
      platform_("", [](platform::Download) {}),
      repository_(local_.db(), [] { return pinnedNow ? *pinnedNow : db::nowIso(); }),
      store_(repository_, calc::computeUnitCost),
      backups_(local_.db(), repository_, store_, platform_, [] { return std::chrono::system_clock::now(); }) {
    // Gives this database its device uuid in sync_meta before the repository writes anything
    // through it.
    writeSyncMetaKey(local_.db(), DEVICE_UUID_KEY, uuid_);
    // Every capture is logged where an upload cannot take it away before the test reads it (a
    // row the apply sends again is captured during a pass); the deletes a restore drops again
    // (those of rows it brings back) are never sent and leave the log too.
    local_.run(
        "CREATE TABLE test_captures (id INTEGER PRIMARY KEY AUTOINCREMENT, outbox_id INTEGER NOT NULL, "
        "entity_table TEXT, entity_id TEXT, op TEXT, payload TEXT, changed_at TEXT)");
    // Each outbox insert is copied with its outbox id, so the drop trigger below can find the copy
    // again; AUTOINCREMENT keeps capture ids rising and never reused, which takeNewCaptures relies
    // on as its cursor.
    local_.run(
        "CREATE TRIGGER test_capture_logged AFTER INSERT ON sync_outbox BEGIN "
        "INSERT INTO test_captures (outbox_id, entity_table, entity_id, op, payload, changed_at) "
        "VALUES (NEW.id, NEW.entity_table, NEW.entity_id, NEW.op, NEW.payload, NEW.changed_at); END");
    // A capture rewritten before it is sent is the version the device sends.
    local_.run(
        "CREATE TRIGGER test_capture_rewritten AFTER UPDATE OF payload ON sync_outbox BEGIN "
        "INSERT INTO test_captures (outbox_id, entity_table, entity_id, op, payload, changed_at) "
        "VALUES (NEW.id, NEW.entity_table, NEW.entity_id, NEW.op, NEW.payload, NEW.changed_at); END");
    // Only while sync_meta holds restore_outbox_start does an outbox delete remove the copies too;
    // an ordinary delete after an upload leaves them, so the test still sees what was sent.
    local_.run(
        "CREATE TRIGGER test_capture_dropped AFTER DELETE ON sync_outbox "
        "WHEN EXISTS (SELECT 1 FROM sync_meta WHERE key = 'restore_outbox_start') BEGIN "
        "DELETE FROM test_captures WHERE outbox_id = OLD.id; END");
}

// Returns the captures logged since the previous call, in logging order, and moves the cursor past
// the last one, so each capture is handed out at most once; with nothing new the cursor stays
// where it was.
std::vector<db::Row> ShopDevice::takeNewCaptures() {
    auto rows = local_.query("SELECT * FROM test_captures WHERE id > ? ORDER BY id", {lastCapture_});
    if (!rows.empty()) lastCapture_ = rows.back()["id"].get<std::int64_t>();
    return rows;
}

// ---- the workload

std::int64_t ShopWorkload::pick(std::int64_t low, std::int64_t high) {
    // Both bounds are inclusive: pick(0, 3) yields 0, 1, 2 or 3 with equal chance.
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
}

// The query must select a column named id; each row of the result is equally likely, and an empty
// result gives no id at all rather than a default.
std::optional<Id> ShopWorkload::anyRow(ShopDevice& device, const std::string& sql) {
    const auto rows = device.local().query(sql);
    if (rows.empty()) return std::nullopt;
    return rows[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(rows.size()) - 1))]["id"].get<Id>();
}

// Only the two lowest product ids or the first two settings are candidates, so two devices calling
// this under one pinned millisecond are likely to write the same row and produce versions of equal
// time that newer() has to order by device uuid.
std::string ShopWorkload::editShared(ShopDevice& device) {
    const auto product = anyRow(device, "SELECT id FROM products ORDER BY id LIMIT 2");
    if (product && chance(50)) {
        data::Patch<Product> patch;
        patch.set(&Product::name, unique(device.name() + "-renamed"));
        device.repository().updateProduct(*product, patch);
        return "updateProduct " + std::to_string(*product);
    }
    const std::string key = SETTING_KEYS[pick(0, 1)];
    device.repository().setSharedSetting(key, unique("value"));
    return "setSharedSetting " + key;
}

// Draws one of 20 outcomes; when the chosen case lacks the rows it needs, fails its chance roll,
// or the draw is 19, control breaks out of the switch and a plain product is created instead, so
// every call writes something and returns a line for the history.
std::string ShopWorkload::step(ShopDevice& device) {
    auto& repository = device.repository();
    const std::string tag = device.name() + "-";
    const auto product = anyRow(device, "SELECT id FROM products");
    // Products not marked expense-only; only these go into order lines and stock entries, which
    // leaves expense-only products free to be deleted directly.
    const std::string sellableSql = std::string("SELECT id FROM products WHERE category <> '") + EXPENSE_ONLY + "'";
    const auto sellable = anyRow(device, sellableSql);
    const auto orderItems = [&] {
        std::vector<velmora::OrderItem> items;
        // With no sellable product the range is 0 to 0 and the order gets no lines; otherwise 1 to
        // 3 lines, each on an independently picked sellable product, priced in steps of 500 from
        // 500 to 10000.
        for (auto n = pick(sellable ? 1 : 0, sellable ? 3 : 0); n > 0; --n)
            items.push_back({.productId = *anyRow(device, sellableSql),
                             .variant = "",
                             .quantity = pick(1, 5),
                             .unitPrice = pick(1, 20) * 500});
        return items;
    };
    // A reference an expense may hold: none, or any row of the table.
    const auto maybeRow = [&](const char* sql) { return chance(50) ? anyRow(device, sql) : std::nullopt; };
    // A lot of 0 to 100 units with 0 to 2 cost lines of 100 to 5000; unique labels keep repeated
    // lots distinct.
    const auto batchInput = [&](Id productId) {
        velmora::ProductionBatch input;
        input.productId = productId;
        input.batchName = unique(tag + "lot");
        input.quantity = pick(0, 100);
        for (auto n = pick(0, 2); n > 0; --n) {
            auto& line = input.costItems.emplace_back();
            line.label = unique("cost");
            line.amount = pick(1, 50) * 100;
        }
        return input;
    };
    // The number is passed in so an update keeps the number the order already has, while a create
    // gets a fresh unique one.
    const auto orderInput = [&](const std::string& number) {
        velmora::Order order;
        order.orderNumber = number;
        order.orderDate = DATES[pick(0, 3)];
        order.status = STATUSES[pick(0, 3)];
        order.customerName = unique("customer");
        order.shippingIncome = pick(0, 3) * 100;
        order.items = orderItems();
        return order;
    };

    // Cases 6 and 7 both create orders, giving orders twice the weight of other kinds; a draw of
    // 19 reaches default.
    switch (pick(0, 19)) {
        case 0: {
            velmora::Product input;
            input.name = unique(tag + "product");
            input.price = pick(1, 100) * 100;
            input.costMethod = "per_unit";
            // About 40% of new products are expense-only, the only ones case 17 may delete.
            if (chance(40)) input.category = EXPENSE_ONLY;
            return "createProduct " + std::to_string(repository.createProduct(input));
        }
        case 1: {
            if (!product) break;
            data::Patch<Product> patch;
            patch.set(&Product::name, unique(tag + "renamed"));
            if (chance(50)) patch.set(&Product::price, pick(1, 100) * 100);
            repository.updateProduct(*product, patch);
            return "updateProduct " + std::to_string(*product);
        }
        case 2: {
            if (!product) break;
            std::vector<velmora::CostItem> items;
            for (auto n = pick(0, 3); n > 0; --n) {
                auto& item = items.emplace_back();
                item.label = unique("item");
                item.unitAmount = pick(1, 30) * 10;
            }
            repository.replaceCostItems(*product, items);
            return "replaceCostItems " + std::to_string(*product);
        }
        case 3:
            if (!product) break;
            return "createBatch " + std::to_string(repository.createBatch(batchInput(*product)));
        case 4: {
            const auto batch = anyRow(device, "SELECT id FROM production_batches");
            if (!batch) break;
            repository.updateBatch(*batch, batchInput(0));
            return "updateBatch " + std::to_string(*batch);
        }
        case 5: {
            const auto batch = anyRow(device, "SELECT id FROM production_batches");
            if (!batch) break;
            repository.deleteBatch(*batch);
            return "deleteBatch " + std::to_string(*batch);
        }
        case 6:
        case 7:
            if (!sellable) break;
            return "createOrder " + std::to_string(repository.createOrder(orderInput(unique("#" + tag))));
        case 8: {
            const auto order = anyRow(device, "SELECT id FROM orders");
            if (!order || !sellable) break;
            // Reads the stored number back so the rewritten order keeps it.
            const auto number = device.local().query("SELECT order_number FROM orders WHERE id = ?", {*order});
            repository.updateOrder(*order, orderInput(number.at(0)["order_number"].get<std::string>()));
            return "updateOrder " + std::to_string(*order);
        }
        case 9: {
            const auto order = anyRow(device, "SELECT id FROM orders");
            if (!order) break;
            repository.deleteOrder(*order);
            return "deleteOrder " + std::to_string(*order);
        }
        case 10: {
            const auto category = anyRow(device, "SELECT id FROM expense_categories WHERE is_system = 0");
            // With a non-system category present: delete 40% of the time, update 30% (half of the
            // remaining 60), create 30%; with none, always create. System categories are never
            // picked here.
            if (category && chance(40)) {
                repository.deleteExpenseCategory(*category);
                return "deleteExpenseCategory " + std::to_string(*category);
            }
            if (category && chance(50)) {
                repository.updateExpenseCategory(
                    *category, data::testing::category(unique(tag + "category"), chance(50) ? "fixed" : "variable"));
                return "updateExpenseCategory " + std::to_string(*category);
            }
            return "createExpenseCategory " + std::to_string(repository.createExpenseCategory(
                                                  data::testing::category(unique(tag + "category"), "variable")));
        }
        case 11: {
            velmora::Expense input;
            input.expenseDate = DATES[pick(0, 3)];
            input.amount = pick(1, 300) * 100;
            input.payee = unique("payee");
            input.allocationMethod = "none";
            // Each reference is empty half the time, and also whenever its table has no rows.
            input.categoryId = maybeRow("SELECT id FROM expense_categories");
            input.productId = maybeRow("SELECT id FROM products");
            input.batchId = maybeRow("SELECT id FROM production_batches");
            return "createExpense " + std::to_string(repository.createExpense(input));
        }
        case 12: {
            const auto expense = anyRow(device, "SELECT id FROM expenses");
            if (!expense) break;
            if (chance(35)) {
                repository.deleteExpense(*expense);
                return "deleteExpense " + std::to_string(*expense);
            }
            data::Patch<Expense> patch;
            patch.set(&Expense::amount, pick(1, 300) * 100);
            patch.set(&Expense::memo, unique("memo"));
            // Each reference is touched half the time, and maybeRow may hand the patch nullopt,
            // half the time or when the table is empty.
            if (chance(50)) patch.set(&Expense::categoryId, maybeRow("SELECT id FROM expense_categories"));
            if (chance(50)) patch.set(&Expense::productId, maybeRow("SELECT id FROM products"));
            if (chance(50)) patch.set(&Expense::batchId, maybeRow("SELECT id FROM production_batches"));
            repository.updateExpense(*expense, patch);
            return "updateExpense " + std::to_string(*expense);
        }
        case 13: {
            const auto entry = anyRow(device, "SELECT id FROM inventory_entries");
            // With an entry present, 35% of calls delete one; otherwise a new entry is made, which
            // needs a sellable product.
            if (entry && chance(35)) {
                repository.deleteInventoryEntry(*entry);
                return "deleteInventoryEntry " + std::to_string(*entry);
            }
            if (!sellable) break;
            velmora::InventoryEntry input;
            input.productId = *sellable;
            input.entryDate = DATES[pick(0, 3)];
            input.type = ENTRY_TYPES[pick(0, 3)];
            input.quantity = pick(1, 20);
            return "createInventoryEntry " + std::to_string(repository.createInventoryEntry(input));
        }
        case 14: {
            const auto draw = anyRow(device, "SELECT id FROM draws");
            // With a draw present: 30% delete, 35% update (half of the remaining 70), 35% create.
            if (draw && chance(30)) {
                repository.deleteDraw(*draw);
                return "deleteDraw " + std::to_string(*draw);
            }
            if (draw && chance(50)) {
                data::Patch<Draw> patch;
                patch.set(&Draw::amount, pick(1, 100) * 1000);
                patch.set(&Draw::note, unique("note"));
                repository.updateDraw(*draw, patch);
                return "updateDraw " + std::to_string(*draw);
            }
            velmora::Draw input;
            input.drawDate = DATES[pick(0, 3)];
            input.kind = chance(80) ? "draw" : "repay";
            input.amount = pick(1, 100) * 1000;
            return "createDraw " + std::to_string(repository.createDraw(input));
        }
        case 15: {
            const std::string key = SETTING_KEYS[pick(0, 2)];
            repository.setSharedSetting(key, unique("value"));
            return "setSharedSetting " + key;
        }
        case 16:
            // Three in four landings here fall through to creating a product, so full restores
            // stay rare.
            if (!chance(25)) break;
            // A JSON restore of the device's own data: every row deleted and inserted again.
            velmora::backup::testing::restoreJsonText(device.backups(),
                                                      velmora::backup::testing::jsonBackupText(device.backups()));
            return "restoreJsonBackup";
        case 17: {
            // What a restore from a file without the product does; the program itself only archives.
            const auto spare =
                anyRow(device, std::string("SELECT id FROM products WHERE category = '") + EXPENSE_ONLY + "'");
            if (!spare) break;
            // Deletes the row directly rather than through the repository; only expense-only
            // products are chosen, so no order line or stock entry names it.
            device.local().run("DELETE FROM products WHERE id = ?", {*spare});
            return "deleteProduct " + std::to_string(*spare);
        }
        case 18: {
            // A restore from a file that lacks a product this device sells: the product goes with
            // its lines, stock entries, cost items and lots here, while other devices may still sell it.
            if (!sellable || !chance(50)) break;
            // Works on the device's own backup text: the product, every row that names it, and the
            // cost items of its lots are removed, and expense references to it or its lots are set
            // to null, before the altered document is restored.
            json document = json::parse(velmora::backup::testing::jsonBackupText(device.backups()));
            json& tables = document["tables"];
            const json gone = *sellable;
            // Lot ids are kept as JSON values so they compare directly with the batch_id fields as
            // stored in the document.
            std::set<json> goneBatches;
            for (const auto& batch : tables["production_batches"])
                if (batch["product_id"] == gone) goneBatches.insert(batch["id"]);
            const auto drop = [&](const char* table, const std::function<bool(const json&)>& lacks) {
                auto& rows = tables[table];
                rows.erase(std::remove_if(rows.begin(), rows.end(), lacks), rows.end());
            };
            drop("products", [&](const json& row) { return row["id"] == gone; });
            for (const char* table : {"order_items", "inventory_entries", "product_cost_items", "production_batches"})
                drop(table, [&](const json& row) { return row["product_id"] == gone; });
            drop("batch_cost_items", [&](const json& row) { return goneBatches.count(row["batch_id"]) > 0; });
            for (auto& expense : tables["expenses"]) {
                if (expense["product_id"] == gone) expense["product_id"] = nullptr;
                if (goneBatches.count(expense["batch_id"])) expense["batch_id"] = nullptr;
            }
            velmora::backup::testing::restoreJsonText(device.backups(), document.dump());
            return "restoreJsonBackup without product " + std::to_string(*sellable);
        }
        default:
            break;
    }
    velmora::Product input;
    input.name = unique(tag + "product");
    input.costMethod = "per_unit";
    return "createProduct " + std::to_string(repository.createProduct(input));
}

// Without VELMORA_CONVERGE_SEEDS the given defaults run; set to N, seeds 1 through N run instead,
// and a value that does not parse as a number gives 0 and so no seeds.
std::vector<std::uint64_t> convergeSeeds(std::vector<std::uint64_t> defaults) {
    const char* count = std::getenv("VELMORA_CONVERGE_SEEDS");
    if (!count) return defaults;
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t seed = 1, last = std::strtoull(count, nullptr, 10); seed <= last; ++seed) seeds.push_back(seed);
    return seeds;
}

// A timestamp text makes every repository write with it; nullopt returns them to the real clock.
void pinClock(std::optional<std::string> at) { pinnedNow = std::move(at); }

// Busy-waits until the wall clock has passed the millisecond recorded by the previous call, then
// records the current one; the static value is shared by all devices and tests in the process, so
// successive calls return in strictly later milliseconds.
void nextMillisecond() {
    static std::int64_t last = 0;
    while (wallClockMs() <= last) {
    }
    last = wallClockMs();
}

// ---- the expected state

void ExpectedState::seed(const Rows& rows) {
    // Every seeded row becomes a seed version with a rising sequence; recorded captures compete
    // with it through newer(), and while it still stands compareStates ignores its per-device
    // timestamps.
    for (const auto& [table, byKey] : rows)
        for (const auto& [key, row] : byKey) {
            Version version;
            version.seed = true;
            version.sequence = ++sequence_;
            version.payload = row;
            versions_[{table, key}] = version;
        }
}

// Ranks two versions of one row: the later time wins; at equal times a delete beats a write; then
// the greater device uuid string, so "device-1" beats "device-0"; last, the one recorded later.
bool ExpectedState::newer(const Version& candidate, const Version& current) {
    if (candidate.timeMs != current.timeMs) return candidate.timeMs > current.timeMs;
    if (candidate.deleted != current.deleted) return candidate.deleted;
    if (candidate.deviceUuid != current.deviceUuid) return candidate.deviceUuid > current.deviceUuid;
    return candidate.sequence > current.sequence;
}

// A delete takes its time from changed_at; a write takes it from the updated_at inside its
// payload. The latest delete time per row is kept apart from the winning version, because
// finalRows uses it even when a later write brings the row back.
void ExpectedState::record(const std::string& deviceUuid, const std::vector<db::Row>& captures) {
    for (const auto& capture : captures) {
        Version version;
        version.deviceUuid = deviceUuid;
        version.sequence = ++sequence_;
        version.deleted = capture["op"] == "delete";
        if (version.deleted) {
            version.timeMs = db::parseTimestampMs(capture["changed_at"]);
        } else {
            version.payload = json::parse(capture["payload"].get<std::string>());
            version.timeMs = db::parseTimestampMs(version.payload.value("updated_at", json()));
        }
        const std::pair<std::string, std::string> key{capture["entity_table"], capture["entity_id"]};
        if (version.deleted) {
            const auto latest = lastDeleteMs_.find(key);
            // Keeps the maximum, so a delete at 1000 recorded after one at 1200 leaves 1200.
            if (latest == lastDeleteMs_.end() || latest->second < version.timeMs) lastDeleteMs_[key] = version.timeMs;
        }
        const auto current = versions_.find(key);
        // A capture replaces the current version only when newer() ranks it higher, so the order
        // of recording matters only as the final tie-break.
        if (current == versions_.end() || newer(version, current->second)) versions_[key] = std::move(version);
    }
}

// True only while the winning version is still the seeded one, meaning no recorded capture has
// outranked it.
bool ExpectedState::isSeed(const std::string& table, const std::string& key) const {
    const auto version = versions_.find({table, key});
    return version != versions_.end() && version->second.seed;
}

Rows ExpectedState::finalRows() const {
    Rows rows;
    // Every synced table is present in the result, even when it ends up empty.
    for (const auto& spec : SYNC_TABLES()) rows[spec.table];
    for (const auto& [key, version] : versions_)
        if (!version.deleted) rows[key.first][key.second] = version.payload;
    // A parent's delete at T ends every descendant written at or before T, even where a later
    // version brings the parent back; children of a parent that is gone went with it. The links
    // come parents first, so a parent's horizon (its latest delete or one of its ancestors') is
    // known before its children are looked at.
    std::map<std::pair<std::string, std::string>, std::int64_t> horizon;
    // A row's horizon is the one it inherited in the cascade loop if set, else its own latest
    // delete time, else -1 for a row never deleted.
    const auto horizonOf = [&](const std::string& table, const std::string& key) {
        const auto inherited = horizon.find({table, key});
        if (inherited != horizon.end()) return inherited->second;
        const auto deleted = lastDeleteMs_.find({table, key});
        return deleted == lastDeleteMs_.end() ? std::int64_t{-1} : deleted->second;
    };
    // Example: product 7 deleted at 1000 and written again at 1500 survives; its lot updated at
    // 1200 survives with horizon 1000; a cost item of that lot updated at 950 is dropped although
    // the lot stays.
    for (const auto& cascade : CASCADES) {
        auto& children = rows[cascade.child];
        const auto& parents = rows[cascade.parent];
        for (auto child = children.begin(); child != children.end();) {
            const json& parentId = child->second.value(cascade.column, json());
            const std::string parentKey = parentId.is_string() ? parentId.get<std::string>() : parentId.dump();
            const auto parentHorizon = horizonOf(cascade.parent, parentKey);
            // A child is removed when its parent is not among the remaining rows, or when its own
            // version is no newer than the parent's horizon; erasing here also removes it as a
            // parent for later links.
            if (parents.count(parentKey) == 0 ||
                db::parseTimestampMs(child->second.value("updated_at", json())) <= parentHorizon) {
                child = children.erase(child);
                continue;
            }
            // A surviving child inherits the later of its own delete time and its parent's
            // horizon, which then applies to its own children.
            horizon[{cascade.child, child->first}] = std::max(horizonOf(cascade.child, child->first), parentHorizon);
            ++child;
        }
    }
    // A reference is cleared when its parent is gone or was deleted at or after the version's time.
    for (const auto& link : CLEARED) {
        // Runs after the cascades, so a lot removed with its product counts as gone here and a
        // lot's horizon already includes its product's delete.
        const auto& parents = rows[link.parent];
        for (auto& [key, child] : rows[link.child]) {
            const json& parentId = child.value(link.column, json());
            // An empty reference needs no check.
            if (parentId.is_null()) continue;
            const std::string parentKey = parentId.dump();
            // The expense itself stays; only the referring column is set to null.
            if (parents.count(parentKey) == 0 ||
                db::parseTimestampMs(child.value("updated_at", json())) <= horizonOf(link.parent, parentKey))
                child[link.column] = nullptr;
        }
    }
    return rows;
}

// ---- reading and comparing

Rows readSyncedRows(db::Database& db) {
    Rows rows;
    // Reads only the columns the sync spec lists and keys rows with rowKey, so a device's rows
    // have the same shape as the expected ones.
    for (const auto& spec : SYNC_TABLES()) {
        std::string columns;
        for (const auto& column : spec.columns) columns += (columns.empty() ? "" : ", ") + column;
        auto& byKey = rows[spec.table];
        for (auto& row : db.select("SELECT " + columns + " FROM " + spec.table)) byKey[rowKey(spec, row)] = row;
    }
    return rows;
}

std::vector<std::string> compareStates(const Rows& expected, const Rows& actual, const ExpectedState& model,
                                       std::size_t limit) {
    std::vector<std::string> differences;
    const auto note = [&](const std::string& text) {
        // Collecting stops at limit lines while the walk goes on, so a badly diverged device does
        // not flood the report.
        if (differences.size() < limit) differences.push_back(text);
    };
    // An empty table used when either side has no entry for spec.table, so a missing table
    // compares as an empty one.
    static const Rows::mapped_type none;
    for (const auto& spec : SYNC_TABLES()) {
        const auto wanted = expected.count(spec.table) ? expected.at(spec.table) : none;
        const auto held = actual.count(spec.table) ? actual.at(spec.table) : none;
        // Keys from both sides, sorted, so each row is reported once and in a stable order.
        std::set<std::string> keys;
        for (const auto& [key, row] : wanted) keys.insert(key);
        for (const auto& [key, row] : held) keys.insert(key);
        for (const auto& key : keys) {
            const auto want = wanted.find(key);
            const auto have = held.find(key);
            const std::string where = spec.table + "/" + key;
            if (want == wanted.end()) {
                note(where + " is there but should not be: " + have->second.dump());
            } else if (have == held.end()) {
                note(where + " is missing: " + want->second.dump());
            } else {
                // Copies, because the timestamp columns may be erased from both before comparing.
                json a = want->second;
                json b = have->second;
                // The trigger's payload holds every column; a row read back may differ only in
                // what the seed stamped per device.
                if (model.isSeed(spec.table, key))
                    for (const char* column : {"created_at", "updated_at"}) a.erase(column), b.erase(column);
                // Whole JSON values are compared, so a value held as text on one side and as a
                // number on the other counts as a difference.
                if (a != b) note(where + " differs: wanted " + a.dump() + ", found " + b.dump());
            }
        }
    }
    // Empty when the device matches the prediction.
    return differences;
}

}  // namespace velmora::sync::testing
