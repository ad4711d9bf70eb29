#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/database_service.h"
#include "core/db/db_connection.h"
#include "core/platform/platform.h"

namespace velmora::db {

// The connection string under which the shell registers the database and its migrations.
inline constexpr std::string_view DB_URL = "sqlite:velmora-finance.db";
// The database's file name in the application configuration folder.
inline constexpr std::string_view DB_FILE_NAME = "velmora-finance.db";

// The core's one door to the database, one per session. The database is opened on first use
// and the connection kept for the life of the session; callers that arrive while it opens
// share that one opening, and a failed opening stays the answer until resetDbConnection.
class Database {
public:
    using Opener = std::function<std::shared_ptr<DbConnection>()>;

    Database(Opener opener, platform::Platform& platform);

    // The connection, for callers that need more than the operations below. Counts as a change
    // (see changeCount): its holder may write through it.
    std::shared_ptr<DbConnection> getDb();
    ExecResult exec(const std::string& sql, const Params& params = {});
    std::vector<Row> select(const std::string& sql, const Params& params = {});
    // The rows visited in place (see DbConnection::selectRows).
    void selectRows(const std::string& sql, const Params& params, const RowVisitor& visit);
    // All statements in one transaction, in order: all take effect or none does.
    void execInTransaction(const std::vector<SqlStatement>& statements);
    // The same for statements that write the sync bookkeeping alone (no table the data store
    // reads): not counted as a change (see changeCount).
    void execBookkeeping(const std::vector<SqlStatement>& statements);
    using StatementSink = db::StatementSink;
    // The statements that `write` hands to the sink, in one transaction, in order: all take effect
    // or none does. For long lists of statements, which then need not be held all at once.
    void writeInTransaction(const std::function<void(const StatementSink&)>& write);
    void resetDbConnection();
    // From now on every access fails with `reason`: after a database-file restore, until the
    // program starts again over the restored file.
    void refuseUntilRestart(std::string reason);
    // The in-memory database's image in browser mode; nullopt on the desktop.
    std::optional<platform::Bytes> exportDbSnapshot();
    // Browser mode: the in-memory database becomes the checked image, completed as an opening is.
    void replaceWithImage(const platform::Bytes& image);
    // The heap an open in-memory database holds; 0 before it opens, after a failed opening and
    // for a database file.
    std::size_t heapBytes();
    // Called as long work starts on another thread: what runs the reads that come meanwhile (see
    // DbConnection::readsBesideWork). Opens the database when it is not open yet; one that cannot
    // open answers no read beside the work.
    DbConnection::ReadBeside readsBesideWork();
    // Whether reads may run on several threads at once (see DbConnection::readsOnManyThreads).
    bool readsOnManyThreads() { return connection()->readsOnManyThreads(); }
    std::string getDbFilePath();
    std::string getAppDataDir();
    // How often the database may have changed through this door: every write but the
    // bookkeeping's, every connection handed out by getDb and every reopening count; reads do not.
    std::uint64_t changeCount() const { return changes_.load(); }
    // Where the open database stands (see CommitStamp): nullopt before it opens, once it is
    // refused, and when its connection cannot tell or the question fails.
    std::optional<CommitStamp> commitStamp();

private:
    std::shared_ptr<DbConnection> connection();  // as getDb, not counted

    const Opener opener_;
    platform::Platform& platform_;
    std::mutex mutex_;
    std::shared_future<std::shared_ptr<DbConnection>> cached_;
    std::optional<std::string> refusal_;
    std::atomic<std::uint64_t> changes_{0};
};

// Browser mode: a fresh in-memory database with both migrations.
Database::Opener browserDbOpener();
// Desktop: the shell's database service loads DB_URL (creating and migrating the file).
Database::Opener serviceDbOpener(DatabaseService& service);

}  // namespace velmora::db
