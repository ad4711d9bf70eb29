/*
 * Implements FakeDatabaseService on one SQLite handle guarded by a mutex. load opens and migrates
 * the database once and marks it loaded; close only clears the mark, so rows survive a reopen.
 * Every other call goes through loaded, which rejects any name but DB_URL and any closed database.
 * execute and select bind JSON values with integers kept. runTransaction wraps the writer's
 * statements in BEGIN and COMMIT, binds numbers as REAL and rolls back on the first failure.
 */
#include "core/db/fake_database_service.h"

#include <stdexcept>

#include "core/db/database.h"
#include "core/db/migrated_db.h"
#include "core/db/migrations.h"

namespace velmora::db::testing {

namespace {

// The service's own execute and select keep integers as integers.
Params toParams(const nlohmann::json& values) {
    Params params;
    for (const auto& v : values) {
        // JSON null becomes a SQL NULL, integers become int64, other numbers double; anything else
        // is read as a string.
        if (v.is_null())
            params.emplace_back(nullptr);
        else if (v.is_number_integer())
            params.emplace_back(v.get<std::int64_t>());
        else if (v.is_number())
            params.emplace_back(v.get<double>());
        else
            params.emplace_back(v.get<std::string>());
    }
    return params;
}

// run_transaction binds every number as a REAL.
Params asTransactionParams(Params params) {
    for (auto& value : params)
        if (const auto* number = std::get_if<std::int64_t>(&value)) value = double(*number);
    return params;
}

}  // namespace

std::string FakeDatabaseService::load(const std::string& url) {
    const std::lock_guard lock(mutex_);
    ++loads;
    if (url != DB_URL) throw std::runtime_error("unknown database: " + url);
    // Migration runs only on the first load; a load after close reuses the same database.
    if (!db_) db_ = openMigrated(ForeignKeys::On);
    loaded_ = true;
    return url;
}

sqlite3* FakeDatabaseService::loaded(const std::string& db) {
    // Called with mutex_ already held by each public method; it takes no lock itself.
    if (!loaded_ || db != DB_URL) throw std::runtime_error("database not loaded: " + db);
    return db_.get();
}

nlohmann::json FakeDatabaseService::execute(const std::string& db, const std::string& sql,
                                            const nlohmann::json& values) {
    const std::lock_guard lock(mutex_);
    sqlite3* handle = loaded(db);
    const Params params = toParams(values);
    const auto statement = sqlite::prepareFirst(handle, sql);
    sqlite::bind(handle, statement.get(), params);
    sqlite::readAll(handle, statement.get());
    // Read after readAll has run the statement to completion, so both values describe this
    // statement.
    return {{"rowsAffected", sqlite3_changes64(handle)}, {"lastInsertId", sqlite3_last_insert_rowid(handle)}};
}

nlohmann::json FakeDatabaseService::select(const std::string& db, const std::string& sql,
                                           const nlohmann::json& values) {
    const std::lock_guard lock(mutex_);
    sqlite3* handle = loaded(db);
    const Params params = toParams(values);
    const auto statement = sqlite::prepareFirst(handle, sql);
    sqlite::bind(handle, statement.get(), params);
    return sqlite::readAll(handle, statement.get());
}

void FakeDatabaseService::close(const std::optional<std::string>& /*db*/) {
    const std::lock_guard lock(mutex_);
    loaded_ = false;
}

void FakeDatabaseService::runTransaction(const std::string& db,
                                         const std::function<void(const StatementSink&)>& write) {
    const std::lock_guard lock(mutex_);
    sqlite3* handle = loaded(db);
    try {
        sqlite::execScript(handle, "BEGIN");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("begin failed: ") + e.what());
    }
    try {
        // The sink runs each statement at once, under the lock runTransaction already holds, while
        // the writer calls it synchronously.
        write([handle](const std::string& sql, const Params& values) {
            try {
                const Params params = asTransactionParams(values);
                const auto statement = sqlite::prepareFirst(handle, sql);
                sqlite::bind(handle, statement.get(), params);
                sqlite::readAll(handle, statement.get());
            } catch (const std::exception& e) {
                // Only statement errors get this prefix. An exception the writer throws itself
                // passes through unchanged after the rollback.
                throw std::runtime_error(std::string("statement failed: ") + e.what());
            }
        });
    } catch (...) {
        sqlite::execScript(handle, "ROLLBACK");
        throw;
    }
    try {
        sqlite::execScript(handle, "COMMIT");
    } catch (const std::exception& e) {
        // After a failed COMMIT the transaction can still be open, so it is rolled back before the
        // error is reported.
        sqlite::execScript(handle, "ROLLBACK");
        throw std::runtime_error(std::string("commit failed: ") + e.what());
    }
}

}  // namespace velmora::db::testing
