#pragma once

#include "shell/services/database/sqlite_handles.h"
#include "core/db/db_connection.h"
#include "core/db/statement_cache.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::shell {

class ConnectionPool;

// An open connection with the statements prepared on it (finalized before the connection closes).
struct OpenConnection {
    db::sqlite::Database handle;
    db::StatementCache statements{prepareSingle};
};

// One borrowed connection; returned to its pool when the lease ends. A transaction still open at
// that point is rolled back first, so the next borrower never inherits it.
class PooledConnection {
public:
    PooledConnection(ConnectionPool& pool, std::unique_ptr<OpenConnection> connection);
    PooledConnection(PooledConnection&&) = delete;
    ~PooledConnection();
    sqlite3* get() const { return connection_->handle.get(); }
    db::StatementCache& statements() const { return connection_->statements; }

private:
    ConnectionPool& pool_;
    std::unique_ptr<OpenConnection> connection_;
};

// Connections to one database file, opened on demand up to a fixed count, each with foreign-key
// enforcement on, a busy wait and no way to reach other files (see confineToOwnFile). Thread-safe; a
// borrowed connection belongs to its borrower alone until the lease ends.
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

    // Waits for a free connection; throws with the reason when none can be had.
    std::unique_ptr<PooledConnection> acquire();

    // Closes idle connections now and borrowed ones when they come back; later acquires fail.
    void close();

    // Where the file stands as seen from a connection of the pool's own that never writes:
    // SQLite's data version, which changes whenever any other connection, of this process or
    // another, has committed since the last time it was asked. The number of the pool comes
    // with it, so the versions of two pools are never taken for one another. Throws once closed.
    db::CommitStamp commitStamp();

private:
    friend class PooledConnection;
    std::unique_ptr<OpenConnection> open() const;
    void giveBack(std::unique_ptr<OpenConnection> connection);

    const std::filesystem::path file_;
    const Options options_;
    const std::uint64_t number_;
    std::mutex watcherMutex_;
    std::unique_ptr<OpenConnection> watcher_;  // opened on the first question, read only
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<OpenConnection>> idle_;
    std::size_t opened_ = 0;
    bool closed_ = false;
};

}  // namespace velmora::shell
