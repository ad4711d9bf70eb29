/*
 * Builds the desktop-like test database and turns its outbox into changes as the cloud would
 * deliver them. LocalDb's database opens each connection from the fake service wrapped in a
 * FailingConnection, which consults the owner's failWhen before every statement, including each
 * one run inside a transaction. outboxChanges reads the outbox in id order, passes the rows
 * through carryWaitingReferences as the upload does, and numbers the results consecutively.
 */
#include "local_db.h"

#include <stdexcept>

#include "core/sync/cascade.h"

namespace velmora::sync::testing {

namespace {

// Passes everything to the service connection unless the test's rule says fail.
class FailingConnection final : public db::DbConnection {
public:
    FailingConnection(std::shared_ptr<db::DbConnection> inner, LocalDb& owner)
        : inner_(std::move(inner)), owner_(owner) {}

    std::vector<db::Row> select(const std::string& sql, const db::Params& params) override {
        check(sql);
        return inner_->select(sql, params);
    }
    void selectRows(const std::string& sql, const db::Params& params, const db::RowVisitor& visit) override {
        check(sql);
        inner_->selectRows(sql, params, visit);
    }
    db::ExecResult execute(const std::string& sql, const db::Params& params) override {
        check(sql);
        return inner_->execute(sql, params);
    }
    void close() override { inner_->close(); }
    // Wrapping each statement the transaction runs, not just the call, lets a rule fail one write
    // partway through a transaction.
    void runTransaction(const std::function<void(const db::StatementSink&)>& write) override {
        inner_->runTransaction([&](const db::StatementSink& run) {
            write([&](const std::string& sql, const db::Params& params) {
                check(sql);
                run(sql, params);
            });
        });
    }

private:
    void check(const std::string& sql) {
        // An empty failWhen never fails, and the rule and message are read at each statement, so a
        // test can change them after the connection is open.
        if (owner_.failWhen && owner_.failWhen(sql)) throw std::runtime_error(owner_.failure);
    }

    std::shared_ptr<db::DbConnection> inner_;
    LocalDb& owner_;
};

}  // namespace

LocalDb::LocalDb()
    : platform_("", [](platform::Download) {}),
      database_([this] { return std::make_shared<FailingConnection>(db::serviceDbOpener(service_)(), *this); },
                platform_) {}

std::int64_t LocalDb::count(const std::string& table, const std::string& where) {
    // With the default where "1", count("orders") runs SELECT COUNT(*) AS c FROM orders WHERE 1
    // and counts every row.
    return query("SELECT COUNT(*) AS c FROM " + table + " WHERE " + where).front()["c"].get<std::int64_t>();
}

std::vector<RemoteChange> outboxChanges(db::Database& db, std::int64_t firstCloudId) {
    std::vector<RemoteChange> changes;
    // Read as the engine's upload reads it.
    auto rows = db.select("SELECT * FROM sync_outbox ORDER BY id");
    carryWaitingReferences(db, rows);
    for (const auto& row : rows) {
        RemoteChange change;
        // With firstCloudId 5 and three outbox rows the ids are 5, 6 and 7; callers advance their
        // own counter by the returned size.
        change.id = firstCloudId++;
        change.changeUuid = row["change_uuid"];
        change.deviceUuid = row["device_uuid"];
        change.entityTable = row["entity_table"];
        change.entityId = row["entity_id"];
        change.op = row["op"];
        change.payload = nlohmann::json::parse(row["payload"].get<std::string>());
        change.changedAt = row["changed_at"];
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace velmora::sync::testing
