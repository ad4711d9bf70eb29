/*
 * Opens the session's database lazily through an injected opener and hands every caller the same
 * connection. The first caller stores a shared future before it runs the opener outside the lock,
 * so callers that arrive meanwhile wait on that one result, whether a connection or an exception.
 * Writes go through getDb, which raises the change count; reads and bookkeeping go through
 * connection, which does not. resetDbConnection drops the stored future so the next call opens
 * afresh, and refuseUntilRestart also records a reason that makes every later access throw.
 */
#include "core/db/database.h"

#include <stdexcept>

#include "core/db/bookkeeping_tables.h"
#include "core/db/browser_db.h"
#include "core/db/lookup_indexes.h"
#include "core/db/service_connection.h"

namespace velmora::db {

namespace {

// The indexes and tables made outside the migrations, made as the database opens: before any
// other work prepares a statement that a change of the schema would leave behind.
std::shared_ptr<DbConnection> completed(std::shared_ptr<DbConnection> connection) {
    // Lookup indexes first, then the bookkeeping tables; each call only adds what is missing, so
    // this runs on every opening and again after an image replaces the browser database.
    ensureLookupIndexes(*connection);
    ensureBookkeepingTables(*connection);
    return connection;
}

}  // namespace

Database::Database(Opener opener, platform::Platform& platform) : opener_(std::move(opener)), platform_(platform) {}

std::shared_ptr<DbConnection> Database::getDb() {
    ++changes_;
    return connection();
}

std::shared_ptr<DbConnection> Database::connection() {
    std::shared_future<std::shared_ptr<DbConnection>> connection;
    std::promise<std::shared_ptr<DbConnection>> opening;
    bool opensHere = false;
    {
        const std::lock_guard lock(mutex_);
        if (refusal_) throw std::runtime_error(*refusal_);
        // The pending result is cached before the opening starts, so later callers wait on it.
        if (!cached_.valid()) {
            // The first caller since the last reset: if threads A and B arrive together, A stores
            // the future and runs the opener, while B copies the same future and blocks in get
            // until A sets the connection or the exception.
            cached_ = opening.get_future().share();
            opensHere = true;
        }
        connection = cached_;
    }
    if (opensHere) {
        try {
            // Runs outside the mutex, so a slow opening does not hold up commitStamp, heapBytes or
            // a reset; a thrown exception is stored and rethrown to every waiter until the cache
            // is reset.
            opening.set_value(opener_());
        } catch (...) {
            opening.set_exception(std::current_exception());
        }
    }
    return connection.get();
}

ExecResult Database::exec(const std::string& sql, const Params& params) { return getDb()->execute(sql, params); }

std::vector<Row> Database::select(const std::string& sql, const Params& params) {
    return connection()->select(sql, params);
}

void Database::selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) {
    connection()->selectRows(sql, params, visit);
}

namespace {

std::function<void(const StatementSink&)> runningAll(const std::vector<SqlStatement>& statements) {
    // Captures the vector by reference, so the returned function must run while the caller's
    // vector lives, as both callers here do at once.
    return [&statements](const StatementSink& run) {
        for (const auto& statement : statements) run(statement.sql, statement.params);
    };
}

}  // namespace

void Database::execInTransaction(const std::vector<SqlStatement>& statements) {
    writeInTransaction(runningAll(statements));
}

void Database::execBookkeeping(const std::vector<SqlStatement>& statements) {
    // Goes through connection rather than getDb, so the change count stays as it was.
    connection()->runTransaction(runningAll(statements));
}

void Database::writeInTransaction(const std::function<void(const StatementSink&)>& write) {
    getDb()->runTransaction(write);
}

std::optional<CommitStamp> Database::commitStamp() {
    std::shared_future<std::shared_ptr<DbConnection>> opened;
    {
        const std::lock_guard lock(mutex_);
        // Never opens the database just to answer.
        if (refusal_ || !cached_.valid()) return std::nullopt;
        opened = cached_;
    }
    try {
        return opened.get()->commitStamp();
    } catch (const std::exception&) {
        return std::nullopt;  // unknown: taken as changed
    }
}

void Database::resetDbConnection() {
    const std::lock_guard lock(mutex_);
    ++changes_;
    // Connections already handed out keep their shared ownership; only later calls open anew.
    cached_ = {};
}

void Database::refuseUntilRestart(std::string reason) {
    const std::lock_guard lock(mutex_);
    refusal_ = std::move(reason);
    ++changes_;
    cached_ = {};
}

DbConnection::ReadBeside Database::readsBesideWork() {
    try {
        return connection()->readsBesideWork();
    } catch (const std::exception&) {
        // The reads wait for the work and meet the failure then.
        return DbConnection::noReadBeside;
    }
}

std::optional<platform::Bytes> Database::exportDbSnapshot() { return connection()->exportDb(); }

void Database::replaceWithImage(const platform::Bytes& image) {
    // Held by this local, so the same connection is replaced and then completed even if the cache
    // is reset in between.
    const auto held = getDb();
    held->replaceWithImage(image);
    completed(held);
}

std::size_t Database::heapBytes() {
    std::shared_future<std::shared_ptr<DbConnection>> connection;
    {
        const std::lock_guard lock(mutex_);
        connection = cached_;
    }
    if (!connection.valid()) return 0;
    try {
        return connection.get()->heapBytes();
    } catch (const std::exception&) {
        return 0;  // the opening failed: nothing is held
    }
}

std::string Database::getDbFilePath() {
    return platform_.joinPath({platform_.getAppConfigDir(), std::string(DB_FILE_NAME)});
}

std::string Database::getAppDataDir() { return platform_.getAppConfigDir(); }

Database::Opener browserDbOpener() {
    return [] { return completed(BrowserDb::load()); };
}

Database::Opener serviceDbOpener(DatabaseService& service) {
    return [&service] {
        return completed(std::make_shared<ServiceConnection>(service, service.load(std::string(DB_URL))));
    };
}

}  // namespace velmora::db
