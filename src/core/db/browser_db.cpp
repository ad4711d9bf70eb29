#include "core/db/browser_db.h"

#include <limits>
#include <stdexcept>

#include "core/db/migrations.h"

namespace velmora::db {

namespace {

// The name under which a session's connections find its database: one name a database, never
// reused while the process runs, so no session opens another's.
std::string freshDatabaseName() {
    static std::atomic<std::uint64_t> made{0};
    return "file:/velmora-session-" + std::to_string(++made) + "?vfs=memdb";
}

}  // namespace

std::shared_ptr<BrowserDb> BrowserDb::load() {
    std::string name = freshDatabaseName();
    auto db = sqlite::open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
    // The pages all live in the database's block; the connection's cache of them only saves
    // copying one, so it is kept small: the default would hold a second copy of a small database.
    sqlite::execScript(db.get(), "PRAGMA cache_size = -256");
    // An in-memory block is capped at 1 GiB unless told otherwise; memory is held to the session's
    // allowance elsewhere. A quarter of the largest size: the block doubles as it grows.
    sqlite3_int64 unlimited = std::numeric_limits<sqlite3_int64>::max() / 4;
    if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_SIZE_LIMIT, &unlimited) != SQLITE_OK)
        sqlite::fail(db.get());
    // Off whatever the library's compiled default, so this mode behaves the same everywhere.
    sqlite::execScript(db.get(), "PRAGMA foreign_keys = OFF");
    for (const auto& migration : migrationList()) sqlite::execScript(db.get(), migration.sql);
    return std::shared_ptr<BrowserDb>(new BrowserDb(std::move(db), std::move(name)));
}

BrowserDb::BrowserDb(sqlite::Database db, std::string name) : name_(std::move(name)) {
    writer_.db = std::move(db);
    sqlite3_busy_handler(writer_.db.get(), &BrowserDb::awaitReadBeside, this);
}

void BrowserDb::Link::close() {
    statements.clear();
    db.reset();
}

std::size_t BrowserDb::Link::heapBytes() {
    if (!db) return 0;
    std::size_t total = 0;
    for (const int part : {SQLITE_DBSTATUS_CACHE_USED, SQLITE_DBSTATUS_SCHEMA_USED, SQLITE_DBSTATUS_STMT_USED}) {
        int current = 0;
        int highest = 0;
        if (sqlite3_db_status(db.get(), part, &current, &highest, 0) == SQLITE_OK) total += std::size_t(current);
    }
    return total;
}

sqlite3* BrowserDb::handle(Link& link) {
    if (!link.db) throw std::runtime_error("database not loaded");
    return link.db.get();
}

template <typename Use>
decltype(auto) BrowserDb::onLink(Use&& use) {
    if (sideReader_.load() == std::this_thread::get_id()) return use(reader_);
    const std::lock_guard lock(writer_.mutex);
    return use(writer_);
}

std::vector<Row> BrowserDb::select(const std::string& sql, const Params& params) {
    return onLink([&](Link& link) {
        sqlite3* db = handle(link);
        const auto statement = link.statements.borrow(db, sql);
        sqlite::bind(db, statement.get(), params);
        return sqlite::readAll(db, statement.get());
    });
}

void BrowserDb::selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) {
    onLink([&](Link& link) {
        sqlite3* db = handle(link);
        const auto statement = link.statements.borrow(db, sql);
        sqlite::bind(db, statement.get(), params);
        if (sqlite::visitRows(statement.get(), visit) != SQLITE_DONE) sqlite::fail(db);
    });
}

ExecResult BrowserDb::execute(const std::string& sql, const Params& params) {
    return onLink([&](Link& link) -> ExecResult {
        sqlite3* db = handle(link);
        const auto statement = link.statements.borrow(db, sql);
        sqlite::bind(db, statement.get(), params);
        // Counted before it runs: a read beside the work that finds the count unchanged holds the
        // database before this statement can commit.
        if (&link == &writer_ && !sqlite3_stmt_readonly(statement.get())) ++writes_;
        const auto totalBefore = sqlite3_total_changes64(db);
        const int rc = sqlite::firstStep(statement.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) sqlite::fail(db);
        // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so a statement
        // that changed nothing (DDL, BEGIN, an UPDATE matching no row) must not report it.
        const bool changed = sqlite3_total_changes64(db) != totalBefore;
        return {changed ? sqlite3_changes64(db) : 0, sqlite3_last_insert_rowid(db)};
    });
}

void BrowserDb::close() {
    {
        const std::lock_guard lock(reader_.mutex);
        closed_ = true;
        reader_.close();
    }
    const std::lock_guard lock(writer_.mutex);
    writer_.close();
}

std::size_t BrowserDb::heapBytes() {
    std::size_t total = 0;
    {
        const std::lock_guard lock(reader_.mutex);
        total += reader_.heapBytes();
    }
    const std::lock_guard lock(writer_.mutex);
    if (!writer_.db) return total;
    // The block itself: asked without a copy, it only gives its address and size.
    sqlite3_int64 size = 0;
    sqlite3_serialize(writer_.db.get(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
    return total + writer_.heapBytes() + std::size_t(size);
}

std::optional<platform::Bytes> BrowserDb::exportDb() {
    const std::lock_guard lock(writer_.mutex);
    sqlite3* db = handle(writer_);
    sqlite3_int64 size = 0;
    const std::unique_ptr<unsigned char, decltype(&sqlite3_free)> image(sqlite3_serialize(db, "main", &size, 0),
                                                                        &sqlite3_free);
    if (!image) throw std::runtime_error("database image could not be made");
    return platform::Bytes(image.get(), image.get() + size);
}

void BrowserDb::replaceWithImage(const platform::Bytes& image) {
    const std::lock_guard lock(writer_.mutex);
    sqlite3* db = handle(writer_);
    // The image is read where it lies, and its pages copied into the named database, which the
    // reader keeps sharing (a database made from an image would be the writer's alone).
    auto source = sqlite::open(":memory:", SQLITE_OPEN_READWRITE);
    auto* pages = const_cast<unsigned char*>(image.data());
    const auto size = sqlite3_int64(image.size());
    if (sqlite3_deserialize(source.get(), "main", pages, size, size, SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
        sqlite::fail(source.get());
    ++writes_;
    sqlite3_backup* copy = sqlite3_backup_init(db, "main", source.get(), "main");
    if (!copy) sqlite::fail(db);
    sqlite3_backup_step(copy, -1);
    if (sqlite3_backup_finish(copy) != SQLITE_OK) sqlite::fail(db);
}

DbConnection::ReadBeside BrowserDb::readsBesideWork() {
    return [self = shared_from_this(), writesBefore = writes_.load()](const std::function<void()>& read) {
        return self->readBeside(writesBefore, read);
    };
}

bool BrowserDb::beginSnapshot(sqlite3* reader) {
    sqlite::execScript(reader, "BEGIN");
    // Reading the schema takes the read lock: as it is prepared the first time, as it runs later.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(reader, "SELECT count(*) FROM sqlite_schema", -1, &raw, nullptr);
    const sqlite::Statement probe(raw);
    if (rc == SQLITE_OK) rc = sqlite3_step(probe.get());
    if (rc == SQLITE_ROW) return true;
    sqlite::execScript(reader, "ROLLBACK");
    if (rc == SQLITE_BUSY) return false;
    sqlite::fail(reader);
}

bool BrowserDb::readBeside(std::uint64_t writesBefore, const std::function<void()>& read) {
    const std::lock_guard lock(reader_.mutex);
    // A read that cannot run beside the work waits for it and meets the failure then, answered as
    // every command is. After close the name would open a new, empty database.
    if (closed_) return false;
    if (!reader_.db) {
        try {
            reader_.db = sqlite::open(name_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        } catch (const std::exception&) {
            return false;
        }
    }
    sqlite3* reader = reader_.db.get();
    if (!beginSnapshot(reader)) return false;
    struct Snapshot {
        BrowserDb& db;
        ~Snapshot() {
            db.sideReader_ = std::thread::id();
            sqlite3_exec(db.reader_.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            // Reads beside work are rare: what they read need not stay cached beside the database.
            sqlite3_db_release_memory(db.reader_.db.get());
        }
    } snapshot{*this};
    // Held from here: the work cannot commit before the read ends. A write it started before,
    // though, may have committed already, and the data would not be as it stood.
    if (writes_.load() != writesBefore) return false;
    sideReader_ = std::this_thread::get_id();
    read();
    return true;
}

int BrowserDb::awaitReadBeside(void* self, int) {
    const std::lock_guard wait(static_cast<BrowserDb*>(self)->reader_.mutex);
    return 1;
}

}  // namespace velmora::db
