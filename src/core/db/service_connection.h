#pragma once

#include "core/db/database_service.h"
#include "core/db/db_connection.h"

namespace velmora::db {

// The desktop connection: the database service holds the database under `name` and runs the
// statements of a transaction as they are made.
class ServiceConnection final : public DbConnection {
public:
    ServiceConnection(DatabaseService& service, std::string name);

    std::vector<Row> select(const std::string& sql, const Params& params) override;
    void selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) override;
    ExecResult execute(const std::string& sql, const Params& params) override;
    // Closes every database the service holds.
    void close() override;
    void runTransaction(const std::function<void(const StatementSink&)>& write) override;
    std::optional<CommitStamp> commitStamp() override { return service_.commitStamp(name_); }
    bool hasDatabaseFile() const override { return true; }
    // The service's other connections read the file beside the work, each from its own snapshot.
    ReadBeside readsBesideWork() override {
        return [](const std::function<void()>& read) {
            read();
            return true;
        };
    }
    // The service lends each read a connection of its pool.
    bool readsOnManyThreads() const override { return true; }
    std::string backupDatabaseFile(const std::string& target, const CopyProgress& progress) override;
    void restoreDatabaseFile(const std::string& source, const CopyProgress& progress) override;

private:
    DatabaseService& service_;
    const std::string name_;
};

}  // namespace velmora::db
