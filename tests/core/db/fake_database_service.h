#pragma once

#include <atomic>
#include <mutex>

#include "core/db/database_service.h"
#include "core/db/sqlite.h"

namespace velmora::db::testing {

// Stands in for the shell's database service: one database with foreign keys on, migrated at
// its first load and kept while closed (as a file would be), and transactions as the shell runs
// them (BEGIN, statements with every number bound as a REAL, COMMIT; the first failure rolls
// back and a failing statement or commit is reported with its prefix).
class FakeDatabaseService final : public DatabaseService {
public:
    std::string load(const std::string& url) override;
    nlohmann::json execute(const std::string& db, const std::string& sql, const nlohmann::json& values) override;
    nlohmann::json select(const std::string& db, const std::string& sql, const nlohmann::json& values) override;
    void close(const std::optional<std::string>& db) override;
    void runTransaction(const std::string& db, const std::function<void(const StatementSink&)>& write) override;

    std::atomic<int> loads{0};

private:
    sqlite3* loaded(const std::string& db);

    std::mutex mutex_;
    sqlite::Database db_;
    bool loaded_ = false;
};

}  // namespace velmora::db::testing
