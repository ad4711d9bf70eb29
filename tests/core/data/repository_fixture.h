/*
 * Test fixture that runs a Repository against the browser mode's in-memory database. The
 * repository sees that database through ScriptedConnection, and the tests also reach it directly
 * through the raw connection. The clock given to the Repository counts its reads and returns now_,
 * which a test moves forward to tell creation times from update times. Setting connection_->failOn
 * makes matching statements throw, so tests can check rollback. rows, run, count and captured go
 * straight to the raw connection, so they are neither counted nor failed. The inline builders give
 * inputs with only the fields tests vary.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/data/repository.h"
#include "core/db/browser_db.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"

namespace velmora::data::testing {

// Browser mode's in-memory database behind a connection that counts the reads and can be told to
// fail every statement whose text contains a given piece.
class ScriptedConnection final : public db::DbConnection {
public:
    // Takes shared ownership of the wrapped connection and forwards every call to it.
    explicit ScriptedConnection(std::shared_ptr<db::DbConnection> inner) : inner_(std::move(inner)) {}

    std::vector<db::Row> select(const std::string& sql, const db::Params& params) override {
        // Both read paths count and execute does not, so selects is the number of reads the
        // repository made.
        ++selects;
        check(sql);
        return inner_->select(sql, params);
    }
    void selectRows(const std::string& sql, const db::Params& params, const db::RowVisitor& visit) override {
        ++selects;
        check(sql);
        inner_->selectRows(sql, params, visit);
    }
    db::ExecResult execute(const std::string& sql, const db::Params& params) override {
        check(sql);
        return inner_->execute(sql, params);
    }
    void close() override { inner_->close(); }

    int selects = 0;
    std::string failOn;                      // empty: nothing fails
    std::string failure = "disk I/O error";  // the text thrown

private:
    void check(const std::string& sql) const {
        // The check runs before the statement is forwarded, so a matching statement never reaches
        // the database. For example, failOn "INSERT INTO batch_cost_items" throws for each insert
        // containing that text.
        if (!failOn.empty() && sql.find(failOn) != std::string::npos) throw std::runtime_error(failure);
    }

    std::shared_ptr<db::DbConnection> inner_;
};

class RepositoryTest : public ::testing::Test {
protected:
    // The clock's starting value; tests compare createdAt and untouched updatedAt against it.
    static constexpr const char* kNow = "2025-03-01T09:30:00.000Z";

    // Raw statements beside the repository, never counted and never failed.
    std::vector<db::Row> rows(const std::string& sql, const db::Params& params = {}) {
        return raw_->select(sql, params);
    }
    void run(const std::string& sql, const db::Params& params = {}) { raw_->execute(sql, params); }
    // table and where are joined into the SQL text as given; the default where of "1" counts every
    // row.
    std::int64_t count(const std::string& table, const std::string& where = "1") {
        return rows("SELECT count(*) AS n FROM " + table + " WHERE " + where).at(0)["n"].get<std::int64_t>();
    }
    // The change-capture rows of one table.
    std::int64_t captured(const std::string& table, const std::string& op = "upsert") {
        // For example, captured("orders") counts outbox rows whose entity_table is 'orders' and op
        // is 'upsert'.
        return count("sync_outbox", "entity_table = '" + table + "' AND op = '" + op + "'");
    }
    // Runs on the raw connection, the same object connection_ wraps, so it also covers the
    // repository's statements.
    void enforceForeignKeys() { run("PRAGMA foreign_keys = ON"); }

    // Members are initialised in declaration order, and each later member uses earlier ones:
    // connection_ wraps raw_, database_ opens through connection_ and platform_, and repo_'s clock
    // reads clockReads_ and now_.
    std::shared_ptr<db::DbConnection> raw_ = db::BrowserDb::load();
    std::shared_ptr<ScriptedConnection> connection_ = std::make_shared<ScriptedConnection>(raw_);
    platform::MemoryPlatform platform_{"", nullptr};
    // The factory hands back connection_ itself, so every repository statement passes through its
    // counting and failure checks.
    db::Database database_{[this] { return std::shared_ptr<db::DbConnection>(connection_); }, platform_};
    int clockReads_ = 0;
    std::string now_ = kNow;
    // Each call increments clockReads_, so a test can assert how many timestamps one operation
    // took.
    Repository repo_{database_, [this] {
                         ++clockReads_;
                         return now_;
                     }};
};

// A whole product input, for tests that care about one or two of its fields.
inline Product productInput(const std::string& name, const std::string& costMethod = "per_unit") {
    Product input;
    input.name = name;
    input.costMethod = costMethod;
    input.price = 1000;
    return input;
}

// An expense with a payee and no category, shared with no product.
inline Expense expenseInput(const std::string& date, Yen amount) {
    Expense input;
    input.expenseDate = date;
    input.amount = amount;
    input.payee = "取引先";
    input.allocationMethod = "none";
    return input;
}

// Designated initialisers leave the line's own id and orderId at their defaults.
inline OrderItem orderLine(Id productId, const std::string& variant, std::int64_t quantity, Yen unitPrice) {
    return {.productId = productId, .variant = variant, .quantity = quantity, .unitPrice = unitPrice};
}

// Cost lines of a product from (label, unit amount) pairs.
inline std::vector<CostItem> costLines(const std::vector<std::pair<std::string, Yen>>& lines) {
    std::vector<CostItem> items;
    for (const auto& [label, amount] : lines) {
        auto& item = items.emplace_back();
        item.label = label;
        item.unitAmount = amount;
    }
    return items;
}

// Each pair sets a label and amount on a new cost line; ids and sortOrder keep their defaults.
inline ProductionBatch lot(Id productId, const std::string& name, std::int64_t quantity, const std::string& note,
                           const std::vector<std::pair<std::string, Yen>>& lines) {
    ProductionBatch batch;
    batch.productId = productId;
    batch.batchName = name;
    batch.quantity = quantity;
    batch.note = note;
    for (const auto& [label, amount] : lines) {
        auto& item = batch.costItems.emplace_back();
        item.label = label;
        item.amount = amount;
    }
    return batch;
}

inline ExpenseCategory category(const std::string& name, const std::string& kind) {
    ExpenseCategory category;
    category.name = name;
    category.kind = kind;
    return category;
}

inline InventoryEntry entry(Id productId, const std::string& date, const std::string& type, std::int64_t quantity,
                            const std::string& note) {
    InventoryEntry entry;
    entry.productId = productId;
    entry.entryDate = date;
    entry.type = type;
    entry.quantity = quantity;
    entry.note = note;
    return entry;
}

inline Draw draw(const std::string& date, const std::string& kind, Yen amount, const std::string& method,
                 const std::string& note) {
    Draw draw;
    draw.drawDate = date;
    draw.kind = kind;
    draw.amount = amount;
    draw.method = method;
    draw.note = note;
    return draw;
}

inline Order orderInput(const std::string& number, const std::string& date, std::vector<OrderItem> items,
                        const std::string& status = "paid") {
    // The channel is fixed and status defaults to "paid"; the money fields keep their defaults.
    Order input;
    input.orderNumber = number;
    input.orderDate = date;
    input.status = status;
    input.channel = "Shopify";
    input.items = std::move(items);
    return input;
}

}  // namespace velmora::data::testing
