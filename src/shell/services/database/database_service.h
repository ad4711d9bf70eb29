#pragma once

#include "shell/services/database/connection_pool.h"
#include "shell/services/database/migrations.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace velmora::shell {

struct ExecResult {
    std::int64_t rowsAffected = 0;
    std::int64_t lastInsertId = 0;
};

// One statement of a batch: its SQL text and the JSON array of its values.
struct BatchStatement {
    std::string sql;
    nlohmann::json values;
};

// The databases of the program, each named by a connection string "sqlite:<file name>" whose file
// lies in the configuration folder. Holds the registry of open pools behind a readers-writer
// lock. Thread-safe; every operation throws std::runtime_error with the text the page sees.
class DatabaseService {
public:
    DatabaseService(std::filesystem::path configFolder, MigrationRegistry migrations,
                    ConnectionPool::Options poolOptions = {});

    // Creates the folder and the file when missing, opens a pool, applies the migrations
    // registered for `url` and registers the pool (replacing an earlier one). Returns `url`.
    std::string load(const std::string& url);

    ExecResult execute(const std::string& url, const std::string& sql, const nlohmann::json& values);

    // The rows as objects keyed by column name.
    nlohmann::json select(const std::string& url, const std::string& sql, const nlohmann::json& values);

    // Closes one database, or every one when none is named.
    void close(const std::optional<std::string>& url);

    // Runs the statements on one connection between BEGIN and COMMIT; after any failure none of
    // them stays in effect. Failures begin "database not loaded: ", "acquire failed: ",
    // "begin failed: ", "statement failed: " or "commit failed: ".
    void runTransaction(const std::string& url, const std::vector<BatchStatement>& statements);

private:
    // The pool of a loaded database; the caller holds the registry's read side.
    std::shared_ptr<ConnectionPool> loadedPool(const std::string& url) const;
    // use(connection, statement) with `sql` prepared on a connection of the loaded database `url`
    // and `values` bound, all under the registry's shared lock.
    template <class Use>
    auto withStatement(const std::string& url, const std::string& sql, const nlohmann::json& values, Use use);

    const std::filesystem::path configFolder_;
    const MigrationRegistry migrations_;
    const ConnectionPool::Options poolOptions_;
    std::mutex loadMutex_;  // one load at a time, so that no migration runs twice
    mutable std::shared_mutex registryMutex_;
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools_;
};

}  // namespace velmora::shell
