/*
 * Maps connection strings of the form sqlite:<name> to connection pools kept in a registry guarded
 * by registryMutex_, and runs statements, selections and transactions on them. load resolves the
 * file under the configuration folder and applies the registered migrations on one connection of a
 * new pool. It then swaps that pool into the registry under the exclusive lock and closes any pool
 * it replaced. Statement and transaction paths take the shared lock, look the pool up through
 * loadedPool and keep that lock until they finish, so load and close wait for running work.
 * Results come back as JSON, with blobs as base64 text.
 */
#include "shell/services/database/database_service.h"

#include "shell/services/database/sql_binding.h"

#include "core/backup/backup_files.h"
#include "core/db/sqlite.h"

#include <QByteArray>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace velmora::shell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kUrlPrefix = "sqlite:";

}  // namespace

fs::path databaseFile(const fs::path& configFolder, const std::string& url) {
    // The min keeps a short url from throwing out_of_range: "sql" yields an empty name and is then
    // refused. For "sqlite:app.db" the name is "app.db".
    const std::string_view name = std::string_view(url).substr(std::min(url.size(), kUrlPrefix.size()));
    const fs::path relative(name);
    // A name is accepted only if it has the prefix, is non-empty, is relative and has no ".."
    // component. So "sqlite:../x.db" and "sqlite:/x.db" are refused, while "sqlite:data/x.db"
    // gives configFolder/data/x.db.
    const bool plain = url.starts_with(kUrlPrefix) && !name.empty() && relative.is_relative() &&
                       std::none_of(relative.begin(), relative.end(), [](const fs::path& p) { return p == ".."; });
    if (!plain) throw std::runtime_error("invalid database url " + url + ": expected sqlite: and a file name");
    return configFolder / relative;
}

namespace {

// Converts by the value's own storage class in this row, not the declared column type: integers to
// int64, floats to double, NULL and anything else to JSON null.
json columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_TEXT:
            // The length is read after sqlite3_column_text, so it counts the bytes of the text
            // form and keeps embedded NUL bytes.
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                               std::size_t(sqlite3_column_bytes(statement, column)));
        case SQLITE_BLOB: {  // binary data travels as base64
            const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column));
            return bytes.toBase64().toStdString();
        }
        default:
            return nullptr;
    }
}

// Runs `work` and rethrows its failure with `prefix` before the cause.
template <typename Work>
auto prefixed(std::string_view prefix, Work&& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        // Only std::exception is caught; the cause's type, such as SqliteError, is lost and just
        // its message is kept.
        throw std::runtime_error(std::string(prefix) + error.what());
    }
}

}  // namespace

DatabaseService::DatabaseService(fs::path configFolder, MigrationRegistry migrations,
                                 ConnectionPool::Options poolOptions)
    : configFolder_(std::move(configFolder)), migrations_(std::move(migrations)), poolOptions_(poolOptions) {}

std::string DatabaseService::load(const std::string& url) {
    // The url is checked before any lock is taken, so a malformed one fails without waiting on
    // another load.
    const fs::path file = databaseFile(configFolder_, url);
    std::lock_guard loading(loadMutex_);
    {
        std::shared_lock lock(registryMutex_);
        // A database replaced by a restore cannot be loaded again before the restart.
        if (restored_.contains(url)) throw std::runtime_error(std::string(backup::RESTART_PENDING_ERROR));
    }
    std::error_code error;
    // The error_code overload turns a failure into a message naming the folder instead of a
    // filesystem_error.
    fs::create_directories(file.parent_path(), error);
    if (error)
        throw std::runtime_error("failed to create the folder " + file.parent_path().string() + ": " + error.message());
    removeStaleCopies();

    // Migrations run on this pool before it is registered, so no other caller reaches the database
    // until it is up to date; the connection goes back to the pool at the end of the block.
    auto pool = std::make_shared<ConnectionPool>(file, poolOptions_);
    if (const auto registered = migrations_.find(url); registered != migrations_.end()) {
        const auto connection = pool->acquire();
        applyMigrations(connection->get(), registered->second);
    }
    std::shared_ptr<ConnectionPool> replaced;
    {
        // Waits for every running transaction, which holds the read side.
        std::unique_lock lock(registryMutex_);
        // operator[] inserts an empty entry the first time, so replaced is null unless the url was
        // already loaded.
        replaced = std::exchange(pools_[url], std::move(pool));
    }
    // The old pool is closed after the exclusive lock is released, so readers are not held while
    // it shuts down.
    if (replaced) replaced->close();
    return url;
}

// Takes no lock itself. It throws "database not loaded: " for an unknown url, and the restart
// error once a restore has taken the url.
std::shared_ptr<ConnectionPool> DatabaseService::loadedPool(const std::string& url) const {
    // Reads may run beside a restore: once it has replaced the file they meet the restart.
    if (restored_.contains(url)) throw std::runtime_error(std::string(backup::RESTART_PENDING_ERROR));
    const auto it = pools_.find(url);
    if (it == pools_.end()) throw std::runtime_error("database not loaded: " + url);
    return it->second;
}

db::CommitStamp DatabaseService::commitStamp(const std::string& url) {
    std::shared_ptr<ConnectionPool> pool;
    {
        std::shared_lock lock(registryMutex_);
        // The copied shared_ptr keeps the pool alive after the lock is released, even if close
        // removes it meanwhile.
        pool = loadedPool(url);
    }
    return pool->commitStamp();
}

template <class Use>
auto DatabaseService::withStatement(const std::string& url, const std::string& sql, const json& values, Lane lane,
                                    Use use) {
    // The shared lock lasts until use returns, so a load replacing this pool or a close removing
    // it waits for the statement.
    std::shared_lock lock(registryMutex_);
    const auto pool = loadedPool(url);
    const auto connection = pool->acquire(lane);
    // The statement is declared after the connection, so it is returned before the connection is
    // released.
    const auto statement = connection->statements().borrow(connection->get(), sql);
    // Integral JSON numbers bind as INTEGER here, while transact binds every number as REAL.
    bindValues(statement.get(), values, NumberBinding::IntegersAsInteger);
    return use(connection->get(), statement.get());
}

ExecResult DatabaseService::execute(const std::string& url, const std::string& sql, const json& values, Lane lane) {
    return withStatement(url, sql, values, lane, [](sqlite3* db, sqlite3_stmt* statement) {
        runToCompletion(statement);
        // Both figures come from the same connection right after the step, before it can serve
        // anyone else.
        return ExecResult{sqlite3_changes64(db), sqlite3_last_insert_rowid(db)};
    });
}

json DatabaseService::select(const std::string& url, const std::string& sql, const json& values) {
    return withStatement(url, sql, values, Lane::Shared, [](sqlite3* db, sqlite3_stmt* statement) {
        json rows = json::array();
        int code = db::sqlite::firstStep(statement);
        // Counted once the statement has stepped: a kept statement is prepared again for a
        // changed schema as it takes its first step, and may gain or lose columns.
        const int columns = sqlite3_column_count(statement);
        // Columns with the same name collapse into one key, holding the value of the last of them.
        for (; code == SQLITE_ROW; code = sqlite3_step(statement)) {
            json row = json::object();
            for (int column = 0; column < columns; ++column)
                row[sqlite3_column_name(statement, column)] = columnValue(statement, column);
            rows.push_back(std::move(row));
        }
        // A step that ends in anything but SQLITE_DONE, such as SQLITE_BUSY, throws and drops the
        // rows gathered so far.
        if (code != SQLITE_DONE) throw SqliteError(db, code);
        return rows;
    });
}

void DatabaseService::selectRows(const std::string& url, const std::string& sql, const json& values,
                                 const db::RowVisitor& visit) {
    withStatement(url, sql, values, Lane::Shared, [&visit](sqlite3* db, sqlite3_stmt* statement) {
        // The visitor runs while the shared lock and the connection are held, which is why it must
        // not call the service.
        if (const int code = db::sqlite::visitRows(statement, visit); code != SQLITE_DONE) throw SqliteError(db, code);
    });
}

void DatabaseService::close(const std::optional<std::string>& url) {
    std::vector<std::shared_ptr<ConnectionPool>> closing;
    {
        std::unique_lock lock(registryMutex_);
        if (url) {
            // An unknown or restored url throws here, before anything is erased.
            closing.push_back(loadedPool(*url));
            pools_.erase(*url);
        } else {
            for (auto& [name, pool] : pools_) closing.push_back(std::move(pool));
            pools_.clear();
        }
    }
    // Pools are closed outside the exclusive lock.
    for (const auto& pool : closing) pool->close();
}

void DatabaseService::runTransaction(const std::string& url, const std::vector<BatchStatement>& statements) {
    transact<json>(
        url,
        [&statements](const auto& run) {
            // Statements run in list order, and the first failure stops the batch and leads to the
            // rollback in transact.
            for (const BatchStatement& pair : statements) run(pair.sql, pair.values);
        },
        Lane::Shared);
}

void DatabaseService::runTransaction(const std::string& url, const std::function<void(const db::StatementSink&)>& write,
                                     Lane lane) {
    transact<db::Params>(url, write, lane);
}

template <class Values>
void DatabaseService::transact(
    const std::string& url,
    const std::function<void(const std::function<void(const std::string&, const Values&)>&)>& write, Lane lane) {
    // The shared lock is held through COMMIT or ROLLBACK, so load and close wait for the whole
    // transaction.
    std::shared_lock lock(registryMutex_);
    const std::shared_ptr<ConnectionPool> pool = loadedPool(url);
    // Declared after the pool so that it returns (rolling back what is open) before the pool goes.
    const auto connection = prefixed("acquire failed: ", [&] { return pool->acquire(lane); });
    sqlite3* db = connection->get();
    // BEGIN runs outside the try, so its failure throws with no ROLLBACK attempted.
    prefixed("begin failed: ", [&] { execScript(db, "BEGIN"); });
    try {
        write([&](const std::string& sql, const Values& values) {
            prefixed("statement failed: ", [&] {
                const auto statement = connection->statements().borrow(db, sql);
                bindValues(statement.get(), values, NumberBinding::AlwaysReal);
                runToCompletion(statement.get());
            });
        });
        // COMMIT lies inside the try, so a failed commit is rolled back too.
        prefixed("commit failed: ", [&] { execScript(db, "COMMIT"); });
    } catch (...) {
        // ROLLBACK is sent only while a transaction is still open, since SQLite may already have
        // ended it after some errors. Its result is ignored so that the original failure is the
        // one rethrown.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace velmora::shell
