#pragma once

#include "core/db/db_connection.h"
#include "core/db/statement_cache.h"
#include "shell/services/database/sqlite_handles.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::shell {

class ConnectionPool;

// Which connections of a pool serve a lease: any of the shared ones, or the one kept for the writer
// whose own commits are no news (see ConnectionPool::commitStamp).
enum class Lane { Shared, Own };

// An open connection with the statements prepared on it (finalized before the connection closes).
struct OpenConnection {
    db::sqlite::Database handle;
    db::StatementCache statements{prepareSingle};
};

// One borrowed connection; returned to its pool when the lease ends. A transaction still open at
// that point is rolled back first, so the next borrower never inherits it.
class PooledConnection {
public:
    PooledConnection(ConnectionPool& pool, std::unique_ptr<OpenConnection> connection, Lane lane);
    PooledConnection(PooledConnection&&) = delete;
    ~PooledConnection();
    sqlite3* get() const { return connection_->handle.get(); }
    db::StatementCache& statements() const { return connection_->statements; }

private:
    ConnectionPool& pool_;
    std::unique_ptr<OpenConnection> connection_;
    Lane lane_;
};

// Connections to one database file, opened on demand up to a fixed count, each with foreign-key
// enforcement on, a busy wait and no way to reach other files (see confineToOwnFile); besides them,
// one connection of its own lane. Thread-safe; a borrowed connection belongs to its borrower alone
// until the lease ends.
class ConnectionPool {
public:
    struct Options {
        std::size_t maxConnections = 4;
        std::chrono::milliseconds acquireTimeout{30'000};
        std::chrono::milliseconds busyTimeout{5'000};
    };

    // Opens the first connection at once, so a file that cannot be opened fails here.
    ConnectionPool(std::filesystem::path file, Options options);
    ~ConnectionPool();

    // Waits for a free connection of the lane; throws with the reason when none can be had.
    std::unique_ptr<PooledConnection> acquire(Lane lane = Lane::Shared);

    // Closes idle connections now and borrowed ones when they come back; later acquires fail.
    void close();

    // Where the file stands as seen from the connection of the own lane: SQLite's data version,
    // which changes whenever any other connection, of this process or another, has committed
    // since the last time it was asked, and never with that connection's own commits. The number
    // of the pool comes with it, so the versions of two pools are never taken for one another.
    // Throws once closed.
    db::CommitStamp commitStamp();

private:
    friend class PooledConnection;
    std::unique_ptr<OpenConnection> open() const;
    void giveBack(std::unique_ptr<OpenConnection> connection, Lane lane);

    // The connections of one lane.
    struct Connections {
        std::vector<std::unique_ptr<OpenConnection>> idle;
        std::size_t opened = 0;
        std::size_t most = 0;
    };
    Connections& connectionsOf(Lane lane) { return lane == Lane::Own ? own_ : shared_; }

    const std::filesystem::path file_;
    const Options options_;
    const std::uint64_t number_;
    std::mutex mutex_;
    std::condition_variable returned_;
    Connections shared_;
    Connections own_;  // opened at its first lease
    bool closed_ = false;
};

}  // namespace velmora::shell
