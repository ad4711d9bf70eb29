/*
 * Leases SQLite connections from two lanes, Shared and Own. Each lane has an idle stack, an opened
 * count and a cap. acquire takes an idle connection; otherwise it reserves a slot and opens a new
 * one outside the lock; otherwise it waits on returned_ until the deadline. PooledConnection's
 * destructor rolls back any open transaction and hands the connection back through giveBack. close
 * marks the pool closed and drops idle connections, and borrowed ones close as they come back.
 * commitStamp reads data_version through the single connection of the Own lane.
 */
#include "shell/services/database/connection_pool.h"

#include "shell/services/database/file_confinement.h"

#include <atomic>
#include <iterator>

namespace velmora::shell {

PooledConnection::PooledConnection(ConnectionPool& pool, std::unique_ptr<OpenConnection> connection, Lane lane)
    : pool_(pool), connection_(std::move(connection)), lane_(lane) {}

PooledConnection::~PooledConnection() {
    // Autocommit is off inside a transaction; rolling back here keeps idle connections outside any
    // transaction.
    if (!sqlite3_get_autocommit(get())) sqlite3_exec(get(), "ROLLBACK", nullptr, nullptr, nullptr);
    pool_.giveBack(std::move(connection_), lane_);
}

namespace {

std::uint64_t nextPoolNumber() {
    // Numbers start at 1 and stay distinct across threads.
    static std::atomic<std::uint64_t> pools{0};
    return ++pools;
}

}  // namespace

ConnectionPool::ConnectionPool(std::filesystem::path file, Options options)
    : file_(std::move(file)), options_(options), number_(nextPoolNumber()) {
    shared_.most = options_.maxConnections;
    // One connection, so data_version is always read on the same connection and ignores only its
    // own commits.
    own_.most = 1;
    // This first connection counts toward maxConnections of the shared lane.
    shared_.idle.push_back(open());
    shared_.opened = 1;
}

ConnectionPool::~ConnectionPool() { close(); }

std::unique_ptr<OpenConnection> ConnectionPool::open() const {
    sqlite3* raw = nullptr;
    // A connection serves the one holder of its lease at a time (acquire takes it out of the idle
    // list, giveBack puts it back), so it needs no lock of its own: without one, reading a column
    // takes no mutex, which a full load does tens of millions of times.
    const int code =
        sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the check: SQLite can return a handle even when opening fails, and
    // SqliteError reads the message from raw.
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

std::unique_ptr<PooledConnection> ConnectionPool::acquire(Lane lane) {
    std::unique_lock lock(mutex_);
    Connections& connections = connectionsOf(lane);
    const auto deadline = std::chrono::steady_clock::now() + options_.acquireTimeout;
    for (;;) {
        if (closed_) throw std::runtime_error("attempted to acquire a connection on a closed pool");
        if (!connections.idle.empty()) {
            std::unique_ptr<OpenConnection> connection = std::move(connections.idle.back());
            connections.idle.pop_back();
            return std::make_unique<PooledConnection>(*this, std::move(connection), lane);
        }
        if (connections.opened < connections.most) {
            // The slot is reserved before unlocking, so no other thread can open past most
            // meanwhile.
            ++connections.opened;
            lock.unlock();
            try {
                return std::make_unique<PooledConnection>(*this, open(), lane);
            } catch (...) {
                lock.lock();
                // The failed open frees its slot, and waiters are woken because one of them may
                // now open a connection.
                --connections.opened;
                returned_.notify_all();
                throw;
            }
        }
        // After a timeout, a connection that is still idle is taken on the next pass; a spurious
        // wakeup just loops.
        if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && connections.idle.empty())
            throw std::runtime_error("pool timed out while waiting for an open connection");
    }
}

void ConnectionPool::giveBack(std::unique_ptr<OpenConnection> connection, Lane lane) {
    std::lock_guard lock(mutex_);
    Connections& connections = connectionsOf(lane);
    if (closed_) {
        // The connection is not kept, so opened drops to keep counting only live connections.
        --connections.opened;
        return;  // the handle closes as it goes out of scope
    }
    connections.idle.push_back(std::move(connection));
    // Waiters of both lanes share the signal.
    returned_.notify_all();
}

void ConnectionPool::close() {
    // Idle connections are moved here under the lock and closed when this vector is destroyed,
    // after the mutex is released.
    std::vector<std::unique_ptr<OpenConnection>> idle;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (Connections* connections : {&shared_, &own_}) {
            // Borrowed connections stay counted until giveBack removes them.
            connections->opened -= connections->idle.size();
            std::move(connections->idle.begin(), connections->idle.end(), std::back_inserter(idle));
            connections->idle.clear();
        }
    }
    // Wakes every waiter, so each one throws at the closed check instead of waiting out its
    // deadline.
    returned_.notify_all();
}

db::CommitStamp ConnectionPool::commitStamp() {
    const auto own = acquire(Lane::Own);
    // statement is destroyed before own, so it goes back to the cache while the lease still holds
    // the connection.
    const auto statement = own->statements().borrow(own->get(), "PRAGMA data_version");
    const int code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW) throw SqliteError(own->get(), code);
    return {number_, sqlite3_column_int64(statement.get(), 0)};
}

}  // namespace velmora::shell
