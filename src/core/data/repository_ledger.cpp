// The repository's orders, sale lines, expense categories, expenses, stock movements, owner's
// draws and backup records.

#include <algorithm>
#include <future>
#include <unordered_set>
#include <utility>

#include "core/data/id_list.h"
#include "core/data/order_list.h"
#include "core/data/repository.h"
#include "core/data/repository_sql.h"
#include "core/data/row_mapping.h"
#include "core/data/value_readers.h"
#include "core/db/ids.h"

namespace velmora::data {

namespace {

// Orders with their lines, each order's lines in the order read. Each order's lines are placed in
// one allocation of their exact size, made in list order, so the lines of neighbouring orders lie
// near each other. Lines of no listed order are left out.
std::vector<Order> ordersWithLines(std::vector<Order> orders, std::vector<OrderItem> lines) {
    std::vector<Id> ids(orders.size());
    for (std::size_t k = 0; k < orders.size(); ++k) ids[k] = orders[k].id;
    OrderPositions positions(ids);
    constexpr std::uint32_t kNoOrder = 0xffffffffu;
    std::vector<std::uint32_t> orderOfLine(lines.size(), kNoOrder);
    std::vector<std::uint32_t> lineCount(orders.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto order = positions.find(lines[i].orderId)) {
            orderOfLine[i] = *order;
            ++lineCount[*order];
        }
    }
    for (std::size_t k = 0; k < orders.size(); ++k) orders[k].items.reserve(lineCount[k]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (orderOfLine[i] != kNoOrder) orders[orderOfLine[i]].items.push_back(std::move(lines[i]));
    }
    return orders;
}

constexpr const char* kSelectExpenses =
    "SELECT e.*, c.name AS category_name, c.kind AS category_kind FROM expenses e "
    "LEFT JOIN expense_categories c ON c.id = e.category_id";

}  // namespace

void Repository::requireProducts(const std::vector<OrderItem>& items) {
    std::unordered_set<Id> checked;
    for (const auto& item : items) {
        if (checked.insert(item.productId).second) requireRow("products", item.productId, kProductNotFoundMessage);
    }
}

std::vector<Order> Repository::listOrders() {
    return ordersWithLines(readAll("SELECT * FROM orders ORDER BY order_date DESC, id DESC", orderFromRow),
                           // In the table's own order: one pass, no sort, no index lookups.
                           readAll("SELECT * FROM order_items ORDER BY id", orderItemFromRow));
}

void Repository::loadOrders(OrderListLoader& loader) {
    // Row by row into the loader: no record of every order is held at once.
    const auto rowCount = [](const db::ResultRow& row) {
        return static_cast<std::size_t>(std::max<std::int64_t>(0, toInteger(row["row_count"])));
    };
    const auto readLines = [this, &rowCount] {
        OrderLinesRead lines;
        bool first = true;
        // In the table's own order: one pass, no sort, no index lookups.
        db_.selectRows("SELECT (SELECT count(*) FROM order_items) AS row_count, * FROM order_items ORDER BY id", {},
                       [&](const db::ResultRow& row) {
                           if (std::exchange(first, false)) lines.reserve(rowCount(row));
                           lines.add(orderItemFromRow(row));
                       });
        return lines;
    };
    // Where each thread reads on a connection of its own, the lines are read beside the orders.
    // Each of the two reads sees the database as one commit left it, as when they ran one after
    // the other; a write landing between them makes the store read again (see DataStore::refresh).
    std::future<OrderLinesRead> linesBeside;
    if (db_.readsOnManyThreads()) linesBeside = std::async(std::launch::async, readLines);
    bool first = true;
    // In the table's own order, put in date order once read: reading through the date index
    // would look up each order's table page on its own.
    db_.selectRows("SELECT (SELECT count(*) FROM orders) AS row_count, * FROM orders ORDER BY id", {},
                   [&](const db::ResultRow& row) {
                       if (std::exchange(first, false)) loader.reserveOrders(rowCount(row));
                       loader.addOrder(orderFromRow(row));
                   });
    loader.sortOrders();
    loader.addLines(linesBeside.valid() ? linesBeside.get() : readLines());
}

std::vector<Order> Repository::listOrdersByIds(const std::vector<Id>& ids) {
    // An order's lines all come with its chunk, in id order.
    return ordersWithLines(
        readIn("SELECT * FROM orders WHERE id", ids, orderFromRow),
        readIn("SELECT * FROM order_items WHERE order_id", ids, orderItemFromRow, " ORDER BY order_id, id"));
}

std::vector<Expense> Repository::listExpensesByIds(const std::vector<Id>& ids) {
    return readIn(std::string(kSelectExpenses) + " WHERE e.id", ids, expenseFromRow);
}

std::vector<InventoryEntry> Repository::listInventoryEntriesByIds(const std::vector<Id>& ids) {
    return readIn("SELECT * FROM inventory_entries WHERE id", ids, inventoryEntryFromRow);
}

std::vector<Draw> Repository::listDrawsByIds(const std::vector<Id>& ids) {
    return readIn("SELECT * FROM draws WHERE id", ids, drawFromRow);
}

void Repository::selectIn(const std::string& sql, const std::vector<Id>& ids, std::string_view suffix,
                          const db::RowVisitor& visit) {
    constexpr std::size_t kChunk = 500;  // well below SQLite's limit of bound values
    for (std::size_t begin = 0; begin < ids.size(); begin += kChunk) {
        const std::size_t end = std::min(ids.size(), begin + kChunk);
        std::string text = sql + " IN (?";
        for (std::size_t k = begin + 1; k < end; ++k) text += ", ?";
        text.append(")").append(suffix);
        db::Params params(ids.begin() + static_cast<std::ptrdiff_t>(begin),
                          ids.begin() + static_cast<std::ptrdiff_t>(end));
        db_.selectRows(text, params, visit);
    }
}

Id Repository::createOrder(const Order& order) {
    requireProducts(order.items);
    const Id id = db::newId();
    const std::string stamp = now();
    std::vector<db::SqlStatement> statements{sql::insertRow(order, {id, 0, 0, stamp})};
    sql::appendChildren(statements, id, order.items, stamp);
    execInTransaction(statements);
    written_.orders.insert(id);
    return id;
}

std::optional<std::string> Repository::firstTakenOrderNumber(const std::vector<std::string>& numbers) {
    constexpr std::size_t kChunk = 500;  // well below SQLite's limit of bound values
    for (std::size_t begin = 0; begin < numbers.size(); begin += kChunk) {
        const std::size_t end = std::min(numbers.size(), begin + kChunk);
        std::string text = "SELECT order_number FROM orders WHERE order_number IN (?";
        for (std::size_t k = begin + 1; k < end; ++k) text += ", ?";
        text += ")";
        const db::Params params(numbers.begin() + static_cast<std::ptrdiff_t>(begin),
                                numbers.begin() + static_cast<std::ptrdiff_t>(end));
        std::unordered_set<std::string> taken;
        db_.selectRows(text, params, [&taken](const db::ResultRow& row) { taken.insert(toStr(row["order_number"])); });
        for (std::size_t k = begin; k < end; ++k)
            if (taken.contains(numbers[k])) return numbers[k];
    }
    return std::nullopt;
}

void Repository::createProductsAndOrders(const std::vector<Product>& products,
                                         const std::function<bool(Order&)>& nextOrder) {
    static const std::string insertOrder = sql::insertInto(data::tableOf<Order>().table);
    static const std::string insertLine = sql::insertInto(data::tableOf<OrderItem>().table);
    const std::string stamp = now();
    std::vector<Id> orderIds;
    // Tens of thousands of rows: each is run as soon as its values are set, in one list per table.
    writeInTransaction([&](const db::Database::StatementSink& run) {
        for (const auto& product : products) {
            const auto insert = sql::insertRow(product, {product.id, 0, 0, stamp});
            run(insert.sql, insert.params);
        }
        db::Params values;
        db::Params lineValues;
        Order order;
        while (nextOrder(order)) {
            const Id id = orderIds.emplace_back(db::newId());
            sql::setRowValues(values, order, {id, 0, 0, stamp});
            run(insertOrder, values);
            for (const auto& line : order.items) {
                sql::setRowValues(lineValues, line, {db::newId(), id, 0, stamp});
                run(insertLine, lineValues);
            }
        }
    });
    written_.orders.insert(orderIds.begin(), orderIds.end());
    if (!products.empty()) written_.products = true;
}

void Repository::updateOrder(Id id, const Order& order) {
    if (!order.items.empty()) requireRow("orders", id, kOrderNotFoundMessage);
    requireProducts(order.items);
    const std::string stamp = now();
    std::vector<db::SqlStatement> statements{*sql::updateRow(Patch<Order>::whole(order), id, stamp),
                                             {"DELETE FROM order_items WHERE order_id = ?", {id}}};
    sql::appendChildren(statements, id, order.items, stamp);
    execInTransaction(statements);
    written_.orders.insert(id);
}

void Repository::deleteOrder(Id id) {
    exec("DELETE FROM orders WHERE id = ?", {id});
    written_.orders.insert(id);
}

std::vector<SaleLine> Repository::listSaleLines() {
    return readAll("SELECT * FROM sales ORDER BY date DESC, id DESC", saleLineFromRow);
}

std::vector<ExpenseCategory> Repository::listExpenseCategories() {
    return readAll("SELECT * FROM expense_categories ORDER BY id", categoryFromRow);
}

Id Repository::createExpenseCategory(const ExpenseCategory& category) {
    const Id id = db::newId();
    create(category, id);
    written_.categories.insert(id);
    return id;
}

void Repository::updateExpenseCategory(Id id, const ExpenseCategory& category) {
    execUpdate(sql::updateRow(Patch<ExpenseCategory>::whole(category), id, now()));
    written_.categories.insert(id);
}

void Repository::deleteExpenseCategory(Id id) {
    exec("DELETE FROM expense_categories WHERE id = ?", {id});
    written_.categories.insert(id);
}

std::vector<Expense> Repository::listExpenses() {
    return readAll(std::string(kSelectExpenses) + " ORDER BY e.expense_date DESC, e.id DESC", expenseFromRow);
}

void Repository::requireExpenseReferences(const Expense& expense) {
    if (expense.categoryId) requireRow("expense_categories", *expense.categoryId, kCategoryNotFoundMessage);
    if (expense.productId) requireRow("products", *expense.productId, kProductNotFoundMessage);
    if (expense.batchId) requireRow("production_batches", *expense.batchId, kBatchNotFoundMessage);
}

Id Repository::createExpense(const Expense& expense) {
    requireExpenseReferences(expense);
    const Id id = db::newId();
    create(expense, id);
    written_.expenses.insert(id);
    return id;
}

void Repository::updateExpense(Id id, const Patch<Expense>& patch) {
    // The references the patch leaves out are none in its values.
    requireExpenseReferences(patch.values);
    execUpdate(sql::updateRow(patch, id, now()));
    written_.expenses.insert(id);
}

void Repository::deleteExpense(Id id) {
    exec("DELETE FROM expenses WHERE id = ?", {id});
    written_.expenses.insert(id);
}

std::vector<InventoryEntry> Repository::listInventoryEntries() {
    return readAll("SELECT * FROM inventory_entries ORDER BY entry_date DESC, id DESC", inventoryEntryFromRow);
}

Id Repository::createInventoryEntry(const InventoryEntry& entry) {
    requireRow("products", entry.productId, kProductNotFoundMessage);
    const Id id = db::newId();
    create(entry, id);
    written_.inventoryEntries.insert(id);
    return id;
}

void Repository::deleteInventoryEntry(Id id) {
    exec("DELETE FROM inventory_entries WHERE id = ?", {id});
    written_.inventoryEntries.insert(id);
}

std::vector<Draw> Repository::listDraws() {
    return readAll("SELECT * FROM draws ORDER BY draw_date DESC, id DESC", drawFromRow);
}

Id Repository::createDraw(const Draw& draw) {
    const Id id = db::newId();
    create(draw, id);
    written_.draws.insert(id);
    return id;
}

void Repository::updateDraw(Id id, const Patch<Draw>& patch) {
    execUpdate(sql::updateRow(patch, id, now()));
    written_.draws.insert(id);
}

void Repository::deleteDraw(Id id) {
    exec("DELETE FROM draws WHERE id = ?", {id});
    written_.draws.insert(id);
}

std::vector<BackupRecord> Repository::listBackups() {
    return readAll("SELECT * FROM backups ORDER BY created_at DESC", backupFromRow);
}

Id Repository::insertBackupRecord(const BackupRecordInput& input) {
    const Id id = exec("INSERT INTO backups (file_name, file_path, kind, size, created_at) VALUES (?, ?, ?, ?, ?)",
                       {input.fileName, input.filePath, input.kind, input.size, now()})
                      .lastInsertId;
    written_.backups = true;
    return id;
}

void Repository::deleteBackupRecord(Id id) {
    exec("DELETE FROM backups WHERE id = ?", {id});
    written_.backups = true;
}

}  // namespace velmora::data
