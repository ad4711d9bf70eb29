#pragma once

#include <memory>
#include <string>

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
    explicit ScriptedConnection(std::shared_ptr<db::DbConnection> inner) : inner_(std::move(inner)) {}

    std::vector<db::Row> select(const std::string& sql, const db::Params& params) override {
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
        if (!failOn.empty() && sql.find(failOn) != std::string::npos) throw std::runtime_error(failure);
    }

    std::shared_ptr<db::DbConnection> inner_;
};

class RepositoryTest : public ::testing::Test {
protected:
    static constexpr const char* kNow = "2025-03-01T09:30:00.000Z";

    // Raw statements beside the repository, never counted and never failed.
    std::vector<db::Row> rows(const std::string& sql, const db::Params& params = {}) {
        return raw_->select(sql, params);
    }
    void run(const std::string& sql, const db::Params& params = {}) { raw_->execute(sql, params); }
    std::int64_t count(const std::string& table, const std::string& where = "1") {
        return rows("SELECT count(*) AS n FROM " + table + " WHERE " + where).at(0)["n"].get<std::int64_t>();
    }
    // The change-capture rows of one table.
    std::int64_t captured(const std::string& table, const std::string& op = "upsert") {
        return count("sync_outbox", "entity_table = '" + table + "' AND op = '" + op + "'");
    }
    void enforceForeignKeys() { run("PRAGMA foreign_keys = ON"); }

    std::shared_ptr<db::DbConnection> raw_ = db::BrowserDb::load();
    std::shared_ptr<ScriptedConnection> connection_ = std::make_shared<ScriptedConnection>(raw_);
    platform::MemoryPlatform platform_{"", nullptr};
    db::Database database_{[this] { return std::shared_ptr<db::DbConnection>(connection_); }, platform_};
    int clockReads_ = 0;
    std::string now_ = kNow;
    Repository repo_{database_, [this] {
                         ++clockReads_;
                         return now_;
                     }};
};

// A whole product input, for tests that care about one or two of its fields.
inline ProductInput productInput(const std::string& name, const std::string& costMethod = "per_unit") {
    ProductInput input;
    input.name = name;
    input.costMethod = costMethod;
    input.price = 1000;
    return input;
}

// An expense with a payee and no category, shared with no product.
inline ExpenseInput expenseInput(const std::string& date, Yen amount) {
    ExpenseInput input;
    input.expenseDate = date;
    input.amount = amount;
    input.payee = "取引先";
    input.allocationMethod = "none";
    return input;
}

inline OrderInput orderInput(const std::string& number, const std::string& date, std::vector<OrderItemInput> items,
                             const std::string& status = "paid") {
    OrderInput input;
    input.orderNumber = number;
    input.orderDate = date;
    input.status = status;
    input.channel = "Shopify";
    input.items = std::move(items);
    return input;
}

}  // namespace velmora::data::testing
