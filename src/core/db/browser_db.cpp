#include "core/db/browser_db.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/db/migrations.h"

namespace velmora::db {

std::shared_ptr<BrowserDb> BrowserDb::load() {
    auto db = sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Off whatever the library's compiled default, so this mode behaves the same everywhere.
    sqlite::execScript(db.get(), "PRAGMA foreign_keys = OFF");
    for (const auto& migration : migrationList()) sqlite::execScript(db.get(), migration.sql);
    return std::shared_ptr<BrowserDb>(new BrowserDb(std::move(db)));
}

BrowserDb::BrowserDb(sqlite::Database db) : db_(std::move(db)) {}

sqlite3* BrowserDb::handle() {
    if (!db_) throw std::runtime_error("database not loaded");
    return db_.get();
}

std::vector<Row> BrowserDb::select(const std::string& sql, const Params& params) {
    const std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    const auto statement = statements_.borrow(db, sql);
    sqlite::bind(db, statement.get(), params);
    return sqlite::readAll(db, statement.get());
}

void BrowserDb::selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) {
    const std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    const auto statement = statements_.borrow(db, sql);
    sqlite::bind(db, statement.get(), params);
    if (sqlite::visitRows(statement.get(), visit) != SQLITE_DONE) sqlite::fail(db);
}

ExecResult BrowserDb::execute(const std::string& sql, const Params& params) {
    const std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    const auto statement = statements_.borrow(db, sql);
    sqlite::bind(db, statement.get(), params);
    const auto totalBefore = sqlite3_total_changes64(db);
    const int rc = sqlite::firstStep(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) sqlite::fail(db);
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so a statement
    // that changed nothing (DDL, BEGIN, an UPDATE matching no row) must not report it.
    const bool changed = sqlite3_total_changes64(db) != totalBefore;
    return {changed ? sqlite3_changes64(db) : 0, sqlite3_last_insert_rowid(db)};
}

void BrowserDb::close() {
    const std::lock_guard lock(mutex_);
    statements_.clear();
    db_.reset();
}

std::size_t BrowserDb::heapBytes() {
    const std::lock_guard lock(mutex_);
    if (!db_) return 0;
    std::size_t total = 0;
    for (const int part : {SQLITE_DBSTATUS_CACHE_USED, SQLITE_DBSTATUS_SCHEMA_USED, SQLITE_DBSTATUS_STMT_USED}) {
        int current = 0;
        int highest = 0;
        if (sqlite3_db_status(db_.get(), part, &current, &highest, 0) == SQLITE_OK) total += std::size_t(current);
    }
    return total;
}

std::optional<platform::Bytes> BrowserDb::exportDb() {
    const std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    sqlite3_int64 size = 0;
    const std::unique_ptr<unsigned char, decltype(&sqlite3_free)> image(sqlite3_serialize(db, "main", &size, 0),
                                                                        &sqlite3_free);
    if (!image) throw std::runtime_error("database image could not be made");
    return platform::Bytes(image.get(), image.get() + size);
}

void BrowserDb::replaceWithImage(const platform::Bytes& image) {
    const std::lock_guard lock(mutex_);
    sqlite3* db = handle();
    // Statements prepared for the database being replaced go with it.
    statements_.clear();
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    if (!copy) throw std::bad_alloc();
    std::copy(image.begin(), image.end(), copy);
    // SQLite owns the copy from here on, also when it refuses it.
    const int code = sqlite3_deserialize(db, "main", copy, sqlite3_int64(image.size()), sqlite3_int64(image.size()),
                                         SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (code != SQLITE_OK) sqlite::fail(db);
}

}  // namespace velmora::db
