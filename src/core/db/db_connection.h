#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/result_row.h"
#include "core/db/sql_types.h"
#include "core/platform/platform.h"

namespace velmora::db {

// Where a database file stands as one watching connection sees it: two equal stamps mean that no
// connection but the watcher's own has committed anything in between.
struct CommitStamp {
    std::uint64_t watcher = 0;
    std::int64_t dataVersion = 0;
    bool operator==(const CommitStamp&) const = default;
};

// An opened database. Errors are thrown as std::runtime_error carrying the database's or the
// service's text unchanged.
class DbConnection {
public:
    virtual ~DbConnection() = default;

    // The rows of the statement in the order it yields them.
    virtual std::vector<Row> select(const std::string& sql, const Params& params) = 0;
    // The same rows visited in place, in order. The visitor must not use the connection. This
    // default visits the rows of select; connections over SQLite read the statement directly.
    virtual void selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) {
        for (const auto& row : select(sql, params)) visit(JsonRow(row));
    }
    virtual ExecResult execute(const std::string& sql, const Params& params) = 0;
    virtual void close() = 0;

    // The statements that `write` hands to the sink, run as they come in one transaction: all
    // take effect or, when a statement or `write` itself fails, none does. This default brackets
    // them with BEGIN and COMMIT on the connection; the desktop's runs them in the shell's
    // transaction. `write` must not use the connection.
    virtual void runTransaction(const std::function<void(const StatementSink&)>& write);

    // Where the database stands (see CommitStamp), where the connection can tell; nullopt when it
    // cannot, which callers take as "may have changed".
    virtual std::optional<CommitStamp> commitStamp() { return std::nullopt; }

    // The bytes of the whole database file image, where the connection can give them.
    virtual std::optional<platform::Bytes> exportDb() { return std::nullopt; }
    // The heap the connection holds for the database (its pages, schema and statements), where
    // that is the database itself; 0 for one over a file.
    virtual std::size_t heapBytes() { return 0; }

    // Whether reads may run on several threads at once, each on a connection of its own, so that
    // a long read can be split between threads. By default the connection is one: they would
    // only wait for each other.
    virtual bool readsOnManyThreads() const { return false; }

    // Runs a read for another thread while long work uses this connection (see readsBesideWork):
    // runs `read` and answers true, or answers false without running it when the database cannot
    // answer it from the data as it stood when the work started.
    using ReadBeside = std::function<bool(const std::function<void()>& read)>;
    // What answers no read beside the work: they wait for it.
    static bool noReadBeside(const std::function<void()>&) { return false; }
    // Called as long work starts, before it uses the connection. By default no read runs beside it.
    virtual ReadBeside readsBesideWork() { return noReadBeside; }

    using CopyProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    // Whether the database lives in a file the connection can copy and replace itself (the
    // desktop); the others give their image through exportDb.
    virtual bool hasDatabaseFile() const { return false; }
    // The path of the consistent copy written at `target` (or beside it under a suffixed name).
    virtual std::string backupDatabaseFile(const std::string& /*target*/, const CopyProgress& /*progress*/) {
        throw std::logic_error("this connection has no database file");
    }
    // Replaces the database file with a checked copy of `source`; see DatabaseService::restoreFrom.
    virtual void restoreDatabaseFile(const std::string& /*source*/, const CopyProgress& /*progress*/) {
        throw std::logic_error("this connection has no database file");
    }
    // Replaces the whole database held in memory with a checked image (as exportDb gives one).
    virtual void replaceWithImage(const platform::Bytes& /*image*/) {
        throw std::logic_error("this connection holds no database image");
    }
};

}  // namespace velmora::db
