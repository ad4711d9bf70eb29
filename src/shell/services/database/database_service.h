#pragma once

#include "shell/services/database/connection_pool.h"
#include "shell/services/database/migrations.h"

#include <nlohmann/json.hpp>

#include "core/db/result_row.h"
#include "core/db/sql_types.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The database file of a connection string "sqlite:<name>"; the name must stay inside the
// configuration folder (throws otherwise).
std::filesystem::path databaseFile(const std::filesystem::path& configFolder, const std::string& url);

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

    // Writes go through the shared connections, or through the one of the own lane for the writer
    // whose commits the pool's commit stamp leaves out (see ConnectionPool::commitStamp).
    ExecResult execute(const std::string& url, const std::string& sql, const nlohmann::json& values,
                       Lane lane = Lane::Shared);

    // The rows as objects keyed by column name.
    nlohmann::json select(const std::string& url, const std::string& sql, const nlohmann::json& values);

    // The rows visited in place while the statement sits on each; the visitor must not use the
    // service.
    void selectRows(const std::string& url, const std::string& sql, const nlohmann::json& values,
                    const db::RowVisitor& visit);

    // Closes one database, or every one when none is named.
    void close(const std::optional<std::string>& url);

    // Where the loaded database stands: see ConnectionPool::commitStamp.
    db::CommitStamp commitStamp(const std::string& url);

    // Runs the statements on one connection between BEGIN and COMMIT; after any failure none of
    // them stays in effect. Failures begin "database not loaded: ", "acquire failed: ",
    // "begin failed: ", "statement failed: " or "commit failed: ".
    void runTransaction(const std::string& url, const std::vector<BatchStatement>& statements);

    // As the list above, for the statements the core's `write` hands to the sink as it makes
    // them: a long transaction need not be held whole, and its values are bound as they are, by
    // the list's rules (every number as a REAL). The connection and the database stay held until
    // COMMIT, so `write` must not use this service. A failure of `write` itself also rolls
    // everything back and reaches the caller unchanged.
    void runTransaction(const std::string& url, const std::function<void(const db::StatementSink&)>& write,
                        Lane lane = Lane::Shared);

    // Pages copied so far and in all.
    using CopyProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    // Copies the loaded database, as one consistent snapshot, into a temporary file in the
    // folder "backups" and then gives it the name `target` (which must lie in that folder), or
    // the first free name with "-1", "-2" … before the extension: no existing file is replaced
    // and no half-written file ever carries a backup's name. Answers the path written.
    std::string backupTo(const std::string& url, const std::string& target, const CopyProgress& progress);
    // Checks the backup `source` (inside "backups": SQLite header, quick check, the program's
    // tables), copies it beside the database file, closes the database, keeps the current file
    // as "<file>.pre-restore" and renames the copy over the file in one step. From then on the
    // database is refused until the program restarts. Any failure leaves the file as it was.
    void restoreFrom(const std::string& url, const std::string& source, const CopyProgress& progress);

private:
    // Removes the temporary files of backups and restores whose process was killed.
    void removeStaleCopies() const;
    // The pool of a loaded database; the caller holds the registry's read side.
    std::shared_ptr<ConnectionPool> loadedPool(const std::string& url) const;
    // use(connection, statement) with `sql` prepared on a connection of the loaded database `url`
    // and `values` bound, all under the registry's shared lock.
    // Runs the statements `write` hands over, each with values of the kind `Values`.
    template <class Values>
    void transact(const std::string& url,
                  const std::function<void(const std::function<void(const std::string&, const Values&)>&)>& write,
                  Lane lane);
    template <class Use>
    auto withStatement(const std::string& url, const std::string& sql, const nlohmann::json& values, Lane lane,
                       Use use);

    const std::filesystem::path configFolder_;
    const MigrationRegistry migrations_;
    const ConnectionPool::Options poolOptions_;
    // Temporary copies written before this moment belong to an earlier run.
    const std::filesystem::file_time_type startedAt_ = std::filesystem::file_time_type::clock::now();
    std::mutex loadMutex_;  // one load at a time, so that no migration runs twice
    mutable std::shared_mutex registryMutex_;
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools_;
    std::set<std::string> restored_;  // replaced by a restore: refused until the restart
};

}  // namespace velmora::shell
