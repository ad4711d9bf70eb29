#include "shell/services/database/connection_pool.h"

#include "shell/services/database/file_confinement.h"

#include <atomic>

namespace velmora::shell {

PooledConnection::PooledConnection(ConnectionPool& pool, std::unique_ptr<OpenConnection> connection)
    : pool_(pool), connection_(std::move(connection)) {}

PooledConnection::~PooledConnection() {
    if (!sqlite3_get_autocommit(get())) sqlite3_exec(get(), "ROLLBACK", nullptr, nullptr, nullptr);
    pool_.giveBack(std::move(connection_));
}

namespace {

std::uint64_t nextPoolNumber() {
    static std::atomic<std::uint64_t> pools{0};
    return ++pools;
}

}  // namespace

ConnectionPool::ConnectionPool(std::filesystem::path file, Options options)
    : file_(std::move(file)), options_(options), number_(nextPoolNumber()) {
    idle_.push_back(open());
    opened_ = 1;
}

ConnectionPool::~ConnectionPool() { close(); }

std::unique_ptr<OpenConnection> ConnectionPool::open() const {
    sqlite3* raw = nullptr;
    // A connection serves the one holder of its lease at a time (acquire takes it out of the idle
    // list, giveBack puts it back), so it needs no lock of its own: without one, reading a column
    // takes no mutex, which a full load does tens of millions of times.
    const int code = sqlite3_open_v2(file_.c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db::sqlite::Database connection(raw);
    if (code != SQLITE_OK) throw SqliteError(raw, code);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, int(options_.busyTimeout.count()));
    execScript(raw, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
    confineToOwnFile(raw);
    auto opened = std::make_unique<OpenConnection>();
    opened->handle = std::move(connection);
    return opened;
}

std::unique_ptr<PooledConnection> ConnectionPool::acquire() {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + options_.acquireTimeout;
    for (;;) {
        if (closed_) throw std::runtime_error("attempted to acquire a connection on a closed pool");
        if (!idle_.empty()) {
            std::unique_ptr<OpenConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            return std::make_unique<PooledConnection>(*this, std::move(connection));
        }
        if (opened_ < options_.maxConnections) {
            ++opened_;
            lock.unlock();
            try {
                return std::make_unique<PooledConnection>(*this, open());
            } catch (...) {
                lock.lock();
                --opened_;
                returned_.notify_one();
                throw;
            }
        }
        if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty())
            throw std::runtime_error("pool timed out while waiting for an open connection");
    }
}

void ConnectionPool::giveBack(std::unique_ptr<OpenConnection> connection) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        --opened_;
        return;  // the handle closes as it goes out of scope
    }
    idle_.push_back(std::move(connection));
    returned_.notify_one();
}

void ConnectionPool::close() {
    std::vector<std::unique_ptr<OpenConnection>> idle;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        opened_ -= idle_.size();
        idle.swap(idle_);
    }
    returned_.notify_all();
    const std::lock_guard lock(watcherMutex_);
    watcher_.reset();
}

db::CommitStamp ConnectionPool::commitStamp() {
    {
        const std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("attempted to read the data version of a closed pool");
    }
    const std::lock_guard lock(watcherMutex_);
    if (!watcher_) watcher_ = open();
    const auto statement = watcher_->statements.borrow(watcher_->handle.get(), "PRAGMA data_version");
    const int code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW) throw SqliteError(watcher_->handle.get(), code);
    return {number_, sqlite3_column_int64(statement.get(), 0)};
}

}  // namespace velmora::shell
