#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/db/db_connection.h"
#include "core/db/sqlite.h"
#include "core/db/statement_cache.h"

namespace velmora::db {

// Browser mode's database: a private in-memory SQLite database, made fresh with every
// migration for every session and gone when the session ends. Foreign keys are not
// enforced here, so reference actions do not run.
//
// Its pages live in one block of memory under a name of its own (SQLite's memdb), which a second,
// read-only connection opens too, so that reads beside long work do not wait for the work's
// connection. There is no WAL in memory: a read holds the whole database against the writer's
// commit while it runs, and cannot start while a write transaction is open.
class BrowserDb final : public DbConnection, public std::enable_shared_from_this<BrowserDb> {
public:
    static std::shared_ptr<BrowserDb> load();

    std::vector<Row> select(const std::string& sql, const Params& params) override;
    void selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) override;
    // Runs only the first statement of the text.
    ExecResult execute(const std::string& sql, const Params& params) override;
    void close() override;
    std::optional<platform::Bytes> exportDb() override;
    void replaceWithImage(const platform::Bytes& image) override;
    // The database's block and what the connections keep of it.
    std::size_t heapBytes() override;
    // The reads beside the work are answered from the data as it stands at this call, while no
    // write has been made since: a read that comes after the work's first write waits.
    ReadBeside readsBesideWork() override;

private:
    // One SQLite connection with its prepared statements, used by one thread at a time.
    struct Link {
        std::mutex mutex;
        sqlite::Database db;
        // Emptied before the connection closes, and declared after it so that it goes first.
        StatementCache statements{sqlite::prepareFirst};

        void close();
        std::size_t heapBytes();
    };

    BrowserDb(sqlite::Database db, std::string name);
    sqlite3* handle(Link& link);  // the open database; throws "database not loaded" after close
    // Runs `use` on the connection for the calling thread: the reader's during a read beside the
    // work on the thread of that read (which holds it already), the writer's otherwise.
    template <typename Use>
    decltype(auto) onLink(Use&& use);
    bool readBeside(std::uint64_t writesBefore, const std::function<void()>& read);
    // Opens the read transaction of a read beside the work; false when a write transaction holds
    // the database.
    bool beginSnapshot(sqlite3* reader);
    // The writer's busy handler: it misses its lock only while a read beside the work holds the
    // database, and tries again once that read has ended.
    static int awaitReadBeside(void* self, int attempts);

    const std::string name_;  // the URI both connections open
    Link writer_;
    Link reader_;          // opened by the first read beside long work
    bool closed_ = false;  // under the reader's mutex
    std::atomic<std::thread::id> sideReader_{};
    std::atomic<std::uint64_t> writes_{0};  // statements that may write, counted as they start
};

}  // namespace velmora::db
