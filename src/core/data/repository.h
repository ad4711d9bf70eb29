#pragma once

// The repository: one operation per table operation the application needs, each a fixed
// statement (or a fixed list of statements) with positional values. Errors of the database reach
// the caller unchanged; nothing is caught, retried or logged here. Every write is captured for
// sync by the schema's triggers.
//
// A write that would store a reference to a row that does not exist (an order line for a missing
// product, an expense for a missing lot, the lines of a missing order) is refused with
// MissingRecordError before anything is written, whether or not the connection enforces foreign
// keys. An update or delete of a missing row itself writes nothing and reports nothing.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/data/inputs.h"
#include "core/data/records.h"
#include "core/data/repository_sql.h"
#include "core/db/database.h"

namespace velmora::data {

class OrderListLoader;

// The rows the repository's writes touched (written or deleted) since the data store last took
// them, so that a refresh brings in just those. Writes that cascade are named by their cause:
// an order stands for its lines, a category and a deleted lot for the expenses that refer to them.
// The tables the store reads whole are only marked as written.
struct WrittenRows {
    std::unordered_set<Id> orders;
    std::unordered_set<Id> categories;
    std::unordered_set<Id> expenses;
    std::unordered_set<Id> deletedLots;
    std::unordered_set<Id> inventoryEntries;
    std::unordered_set<Id> draws;
    bool products = false;  // products, their cost items or lots
    bool sharedSettings = false;
    bool backups = false;

    // Nothing written that the store has not taken in.
    bool empty() const {
        return orders.empty() && categories.empty() && expenses.empty() && deletedLots.empty() &&
               inventoryEntries.empty() && draws.empty() && !products && !sharedSettings && !backups;
    }
};

inline constexpr std::string_view kProductNotFoundMessage = "商品が見つかりません";
inline constexpr std::string_view kOrderNotFoundMessage = "注文が見つかりません";
inline constexpr std::string_view kBatchNotFoundMessage = "ロットが見つかりません";
inline constexpr std::string_view kCategoryNotFoundMessage = "カテゴリが見つかりません";

// A write named a row that does not exist; the message says which kind.
class MissingRecordError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Repository {
public:
    // The clock gives the timestamps; each operation reads it once.
    using Clock = std::function<std::string()>;

    explicit Repository(db::Database& database, Clock clock = {});

    // Settings and shared settings.
    AppSettings getSettings();
    // Merges the patch over the stored settings and rewrites every key in one transaction; returns
    // the merged settings.
    AppSettings saveSettings(const SettingsPatch& patch);
    SharedSettings listSharedSettings();
    void setSharedSetting(const std::string& key, const std::string& value);

    // Products: the ones not archived, by name (bytewise).
    std::vector<Product> listProducts();
    // A creation takes the record as a caller wrote it: the id and the stamps are the repository's.
    Id createProduct(const Product& product);
    // Writes only the columns the patch gives; an empty patch writes nothing at all.
    void updateProduct(Id id, const Patch<Product>& patch);

    // Per-piece cost items, by sort order.
    std::vector<CostItem> listCostItems(Id productId);
    // Replaces the product's cost items in one transaction, numbering them from 0. Items for a
    // missing product are refused; an empty list for one writes nothing.
    void replaceCostItems(Id productId, const std::vector<CostItem>& items);

    // Production lots by id, each with its cost lines.
    std::vector<ProductionBatch> listBatches(Id productId);
    // The lot and its cost lines in one transaction.
    Id createBatch(const ProductionBatch& lot);
    // Rewrites the lot (never its product) and replaces its cost lines; cost lines for a missing
    // lot are refused.
    void updateBatch(Id id, const ProductionBatch& lot);
    void deleteBatch(Id id);

    // Orders, newest order date first (equal dates by id descending), with their lines in id order.
    std::vector<Order> listOrders();
    // Every order into the loader, then every line: each table in its own order, the orders put
    // in the order the list holds them once read.
    void loadOrders(OrderListLoader& loader);
    // The order and its lines in one transaction.
    Id createOrder(const Order& order);
    // The first of the numbers that an order has already, in the list's order.
    std::optional<std::string> firstTakenOrderNumber(const std::vector<std::string>& numbers);
    // The products under their own ids and then the orders with their lines, all in one
    // transaction: every record is written or none is. The orders come one at a time from
    // `nextOrder`, which fills in the next and answers false when there is none, so a long list
    // need not be held as records. The orders are noted as written once the transaction is done.
    void createProductsAndOrders(const std::vector<Product>& products, const std::function<bool(Order&)>& nextOrder);
    // Rewrites the order and replaces its lines in one transaction; lines for a missing order are refused.
    void updateOrder(Id id, const Order& order);
    void deleteOrder(Id id);
    std::vector<SaleLine> listSaleLines();

    std::vector<ExpenseCategory> listExpenseCategories();
    Id createExpenseCategory(const ExpenseCategory& category);
    // Rewrites the name and the kind.
    void updateExpenseCategory(Id id, const ExpenseCategory& category);
    void deleteExpenseCategory(Id id);

    // Expenses, newest first, with their category's name and kind.
    std::vector<Expense> listExpenses();
    Id createExpense(const Expense& expense);
    void updateExpense(Id id, const Patch<Expense>& patch);
    void deleteExpense(Id id);

    std::vector<InventoryEntry> listInventoryEntries();
    Id createInventoryEntry(const InventoryEntry& entry);
    void deleteInventoryEntry(Id id);

    std::vector<Draw> listDraws();
    Id createDraw(const Draw& draw);
    void updateDraw(Id id, const Patch<Draw>& patch);
    void deleteDraw(Id id);

    std::vector<BackupRecord> listBackups();
    // The row number the database gave the record.
    Id insertBackupRecord(const BackupRecordInput& input);
    void deleteBackupRecord(Id id);

    // Every product's cost items and every lot with its cost lines, each read with one query,
    // in the order the per-product reads give them. The data store groups them by product.
    std::vector<CostItem> listAllCostItems();
    std::vector<ProductionBatch> listAllBatches();

    // The rows of the given ids, in no particular order; ids without a row are left out.
    std::vector<Order> listOrdersByIds(const std::vector<Id>& ids);
    std::vector<Expense> listExpensesByIds(const std::vector<Id>& ids);
    std::vector<InventoryEntry> listInventoryEntriesByIds(const std::vector<Id>& ids);
    std::vector<Draw> listDrawsByIds(const std::vector<Id>& ids);

    // What the writes through this repository touched since the data store last took it. Code
    // that writes these tables by other ways (a restore, applying remote changes) has the data
    // store make a full refresh instead.
    WrittenRows& written() { return written_; }
    // Whether the database may have changed by other ways than this repository's writes (which
    // `written` names): the changes of the database's door (see db::Database::changeCount) not
    // made by them.
    std::uint64_t databaseChangesByOthers() const { return db_.changeCount() - ownChanges_; }
    // Whether another connection has committed: see db::Database::commitStamp.
    std::optional<db::CommitStamp> databaseCommitStamp() { return db_.commitStamp(); }

private:
    std::string now() const;
    // The door's writes, their changes counted as this repository's own.
    db::ExecResult exec(const std::string& sql, const db::Params& params);
    void execInTransaction(const std::vector<db::SqlStatement>& statements);
    void writeInTransaction(const std::function<void(const db::StatementSink&)>& write);
    // Runs `write`, counting the door's changes it makes as this repository's own.
    void counted(const std::function<void()>& write);
    // Inserts the record as a new row under the id, stamped now.
    template <class Record>
    void create(const Record& record, Id id) {
        const auto insert = sql::insertRow(record, {id, 0, 0, now()});
        exec(insert.sql, insert.params);
    }
    // Runs an update, if there is one.
    void execUpdate(const std::optional<db::SqlStatement>& update);
    // Throws MissingRecordError with the message unless the table holds a row with the id.
    void requireRow(std::string_view table, Id id, std::string_view message);
    void requireProducts(const std::vector<OrderItem>& items);
    // The category, product and lot an expense names, each when it names one.
    void requireExpenseReferences(const Expense& expense);

    // Every row of the statement as a record, in order, each read in place.
    template <class Record>
    std::vector<Record> readAll(const std::string& sql, Record (*map)(const db::ResultRow&),
                                const db::Params& params = {}) {
        std::vector<Record> records;
        db_.selectRows(sql, params, [&records, map](const db::ResultRow& row) { records.push_back(map(row)); });
        return records;
    }
    // The same for `sql` followed by " IN (?, …)" over the ids and the suffix, a bounded number of
    // ids at a time.
    template <class Record>
    std::vector<Record> readIn(const std::string& sql, const std::vector<Id>& ids, Record (*map)(const db::ResultRow&),
                               std::string_view suffix = {}) {
        std::vector<Record> records;
        selectIn(sql, ids, suffix, [&records, map](const db::ResultRow& row) { records.push_back(map(row)); });
        return records;
    }
    void selectIn(const std::string& sql, const std::vector<Id>& ids, std::string_view suffix,
                  const db::RowVisitor& visit);
    // The rows of a key/value table.
    std::map<std::string, std::string> keyValues(const std::string& sql);

    db::Database& db_;
    Clock clock_;
    WrittenRows written_;
    std::uint64_t ownChanges_ = 0;  // the door's changes made by the writes above
};

}  // namespace velmora::data
