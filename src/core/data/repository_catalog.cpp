// The repository's settings, products, per-piece cost items and production lots.

#include <unordered_map>

#include "core/data/repository.h"
#include "core/data/repository_sql.h"
#include "core/data/row_mapping.h"
#include "core/db/ids.h"
#include "core/db/timestamps.h"

namespace velmora::data {

namespace {

// Each key holds one row. Writing a key that exists replaces only its value and stamp, so every
// save leaves one row per key.
constexpr const char* kUpsertSetting =
    "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// Lots in the order given, each with the cost lines that name it, in the order given.
std::vector<ProductionBatch> lotsWithCostLines(std::vector<ProductionBatch> lots, std::vector<BatchCostItem> lines) {
    // Maps each lot id to its position, so each line finds its lot in one lookup. A line whose
    // batchId names no listed lot is dropped. With duplicate lot ids, emplace keeps the first
    // position, so all such lines go to the first lot. Within a lot, lines keep the order of
    // `lines`.
    std::unordered_map<Id, std::size_t> indexById;
    for (std::size_t i = 0; i < lots.size(); ++i) indexById.emplace(lots[i].id, i);
    for (auto& line : lines) {
        if (const auto it = indexById.find(line.batchId); it != indexById.end()) {
            lots[it->second].costItems.push_back(std::move(line));
        }
    }
    return lots;
}

}  // namespace

Repository::Repository(db::Database& database, Clock clock) : db_(database), clock_(std::move(clock)) {}

// With no clock given, the time comes from db::nowIso.
std::string Repository::now() const { return clock_ ? clock_() : db::nowIso(); }

// Reads the door's change count before and after `write` and adds the difference to ownChanges_,
// which databaseChangesByOthers subtracts from the total. If `write` throws, nothing is added.
void Repository::counted(const std::function<void()>& write) {
    const std::uint64_t before = db_.changeCount();
    write();
    ownChanges_ += db_.changeCount() - before;
}

// The lambda stores the door's result here, so the caller still gets lastInsertId after the
// changes are counted.
db::ExecResult Repository::exec(const std::string& sql, const db::Params& params) {
    db::ExecResult result;
    counted([&] { result = db_.exec(sql, params); });
    return result;
}

void Repository::execInTransaction(const std::vector<db::SqlStatement>& statements) {
    counted([&] { db_.execInTransaction(statements); });
}

void Repository::writeInTransaction(const std::function<void(const db::StatementSink&)>& write) {
    counted([&] { db_.writeInTransaction(write); });
}

// updateRow gives no statement for an empty patch, so nothing runs and no change is counted.
void Repository::execUpdate(const std::optional<db::SqlStatement>& update) {
    if (update) exec(update->sql, update->params);
}

// The table name is written into the statement text, not bound as a value. Callers here pass only
// fixed table names. The id is bound.
void Repository::requireRow(std::string_view table, Id id, std::string_view message) {
    const std::string sql = "SELECT 1 FROM " + std::string(table) + " WHERE id = ? LIMIT 1";
    if (db_.select(sql, {id}).empty()) throw MissingRecordError(std::string(message));
}

std::map<std::string, std::string> Repository::keyValues(const std::string& sql) {
    std::map<std::string, std::string> values;
    db_.selectRows(sql, {}, [&values](const db::ResultRow& row) { addKeyValue(values, row); });
    return values;
}

AppSettings Repository::getSettings() { return settingsFromValues(keyValues("SELECT key, value FROM settings")); }

// Each field is overwritten only when the patch holds a value. The stored values fill in the rest.
AppSettings Repository::saveSettings(const SettingsPatch& patch) {
    AppSettings merged = getSettings();
    if (patch.companyName) merged.companyName = *patch.companyName;
    if (patch.currency) merged.currency = *patch.currency;
    if (patch.fiscalStartMonth) merged.fiscalStartMonth = *patch.fiscalStartMonth;
    if (patch.logoPath) merged.logoPath = *patch.logoPath;
    if (patch.themeMode) merged.themeMode = *patch.themeMode;
    if (patch.backupSchedule) merged.backupSchedule = *patch.backupSchedule;
    if (patch.backupRetention) merged.backupRetention = *patch.backupRetention;
    if (patch.setupComplete) merged.setupComplete = *patch.setupComplete;

    // All keys of one save share this single stamp.
    const std::string stamp = now();
    std::vector<db::SqlStatement> statements;
    const auto write = [&](const std::string& key, const std::string& value) {
        statements.push_back({kUpsertSetting, {key, value, stamp}});
    };
    write("companyName", merged.companyName);
    write("currency", merged.currency);
    // Numbers are stored as decimal text and the flag as "true" or "false". settingsFromValues
    // reads them back from these forms.
    write("fiscalStartMonth", std::to_string(merged.fiscalStartMonth));
    write("logoPath", merged.logoPath);
    write("themeMode", merged.themeMode);
    write("backupSchedule", merged.backupSchedule);
    write("backupRetention", std::to_string(merged.backupRetention));
    write("setupComplete", merged.setupComplete ? "true" : "false");
    // These run after the eight named keys. If otherKeys holds an entry under one of those names,
    // its value is the one stored, though the returned settings keep the merged field.
    for (const auto& [key, value] : patch.otherKeys) write(key, value);
    execInTransaction(statements);
    return merged;
}

SharedSettings Repository::listSharedSettings() { return keyValues("SELECT key, value FROM shared_settings"); }

void Repository::setSharedSetting(const std::string& key, const std::string& value) {
    const std::string stamp = now();
    exec(
        "INSERT INTO shared_settings (key, value, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {key, value, stamp});
    written_.sharedSettings = true;
}

std::vector<Product> Repository::listProducts() {
    return readAll("SELECT * FROM products WHERE archived_at IS NULL ORDER BY name", productFromRow);
}

Id Repository::createProduct(const Product& product) {
    const Id id = db::newId();
    create(product, id);
    written_.products = true;
    return id;
}

// The products flag is set even when the patch is empty and nothing was written.
void Repository::updateProduct(Id id, const Patch<Product>& patch) {
    execUpdate(sql::updateRow(patch, id, now()));
    written_.products = true;
}

std::vector<CostItem> Repository::listCostItems(Id productId) {
    return readAll("SELECT * FROM product_cost_items WHERE product_id = ? ORDER BY sort_order, id", costItemFromRow,
                   {productId});
}

void Repository::replaceCostItems(Id productId, const std::vector<CostItem>& items) {
    // With no items, the product is not checked. The delete alone then clears an existing
    // product's items and touches nothing for a missing one.
    if (!items.empty()) requireRow("products", productId, kProductNotFoundMessage);
    const std::string stamp = now();
    // The delete comes first in the same transaction, so the new items replace the old ones rather
    // than adding to them. appendChildren numbers them from 0.
    std::vector<db::SqlStatement> statements{{"DELETE FROM product_cost_items WHERE product_id = ?", {productId}}};
    sql::appendChildren(statements, productId, items, stamp);
    execInTransaction(statements);
    written_.products = true;
}

std::vector<ProductionBatch> Repository::listBatches(Id productId) {
    // Two queries: the lots of the product, then the lines of those lots through a subquery. They
    // are joined in memory by lotsWithCostLines.
    auto lots = readAll("SELECT * FROM production_batches WHERE product_id = ? ORDER BY id", batchFromRow, {productId});
    auto lines = readAll(
        "SELECT * FROM batch_cost_items WHERE batch_id IN "
        "(SELECT id FROM production_batches WHERE product_id = ?) ORDER BY sort_order, id",
        batchCostItemFromRow, {productId});
    return lotsWithCostLines(std::move(lots), std::move(lines));
}

Id Repository::createBatch(const ProductionBatch& lot) {
    requireRow("products", lot.productId, kProductNotFoundMessage);
    const Id id = db::newId();
    const std::string stamp = now();
    // The second stamp slot carries the parent product id. create passes 0 there for records
    // without one.
    std::vector<db::SqlStatement> statements{sql::insertRow(lot, {id, lot.productId, 0, stamp})};
    sql::appendChildren(statements, id, lot.costItems, stamp);
    execInTransaction(statements);
    written_.products = true;
    return id;
}

void Repository::updateBatch(Id id, const ProductionBatch& lot) {
    // The lot is checked only when lines would be written. With no lines, the update and the
    // delete of a missing lot simply change no row.
    if (!lot.costItems.empty()) requireRow("production_batches", id, kBatchNotFoundMessage);
    const std::string stamp = now();
    // A whole-record patch always yields a statement, so the optional is dereferenced without a
    // check.
    std::vector<db::SqlStatement> statements{*sql::updateRow(Patch<ProductionBatch>::whole(lot), id, stamp),
                                             {"DELETE FROM batch_cost_items WHERE batch_id = ?", {id}}};
    sql::appendChildren(statements, id, lot.costItems, stamp);
    execInTransaction(statements);
    written_.products = true;
}

void Repository::deleteBatch(Id id) {
    exec("DELETE FROM production_batches WHERE id = ?", {id});
    // The id is kept so the store can drop the expenses that referred to the deleted lot.
    written_.deletedLots.insert(id);
    written_.products = true;
}

std::vector<CostItem> Repository::listAllCostItems() {
    return readAll("SELECT * FROM product_cost_items ORDER BY sort_order, id", costItemFromRow);
}

// Two whole-table reads, matched in memory. Lines whose lot is missing from the first read are
// left out.
std::vector<ProductionBatch> Repository::listAllBatches() {
    return lotsWithCostLines(readAll("SELECT * FROM production_batches ORDER BY id", batchFromRow),
                             readAll("SELECT * FROM batch_cost_items ORDER BY sort_order, id", batchCostItemFromRow));
}

}  // namespace velmora::data
