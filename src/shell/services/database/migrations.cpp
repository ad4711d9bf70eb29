/*
 * Brings a SQLite database up to a list of versioned migrations, keeping one row per applied
 * version in kMigrationTable with a SHA-384 checksum of its SQL. applyMigrations sorts the list,
 * creates that table if missing, and uses appliedMigrations to check every recorded row before any
 * migration runs. A record must not be partially applied, its version must be in the list and its
 * checksum must match. Each missing migration then runs together with its record in one
 * transaction, and its execution time is written afterwards by a separate statement.
 */
#include "shell/services/database/migrations.h"

#include "shell/services/database/sqlite_handles.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace velmora::shell {

namespace {

std::string migrationName(std::int64_t version) { return "migration " + std::to_string(version); }

// IF NOT EXISTS leaves the records of earlier runs in place on every load.
void createBookkeepingTable(sqlite3* db) {
    execScript(db, std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationTable + R"( (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
))");
}

// Recorded versions with their checksums, after refusing a partially applied one.
std::map<std::int64_t, std::string> recordedMigrations(sqlite3* db) {
    // Only the lowest version with success false is reported. apply itself never writes such a
    // row, since it inserts TRUE.
    const auto dirty = prepareSingle(
        db, std::string("SELECT version FROM ") + kMigrationTable + " WHERE success = false ORDER BY version LIMIT 1");
    if (sqlite3_step(dirty.get()) == SQLITE_ROW)
        throw std::runtime_error(migrationName(sqlite3_column_int64(dirty.get(), 0)) +
                                 " is partially applied; fix it and remove its row from the " + kMigrationTable +
                                 " table");
    std::map<std::int64_t, std::string> recorded;
    const auto rows = prepareSingle(db, std::string("SELECT version, checksum FROM ") + kMigrationTable);
    int code;
    while ((code = sqlite3_step(rows.get())) == SQLITE_ROW) {
        // An empty blob comes back as a null pointer, so "" with length 0 stands in for it.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows.get(), 1));
        recorded.emplace(sqlite3_column_int64(rows.get(), 0),
                         std::string(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(rows.get(), 1))));
    }
    if (code != SQLITE_DONE) throw SqliteError(db, code);
    return recorded;
}

void apply(sqlite3* db, const Migration& migration) {
    const std::string checksum = migrationChecksum(migration.sql);
    const auto started = std::chrono::steady_clock::now();
    try {
        execScript(db, "BEGIN");
        execScript(db, migration.sql);
        // The record is written inside the same transaction as the migration, with execution_time
        // -1, so a rollback removes both together.
        const auto record = prepareSingle(db, std::string("INSERT INTO ") + kMigrationTable +
                                                  " (version, description, success, checksum, execution_time)"
                                                  " VALUES (?1, ?2, TRUE, ?3, -1)");
        sqlite3_bind_int64(record.get(), 1, migration.version);
        sqlite3_bind_text64(record.get(), 2, migration.description.data(), migration.description.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_blob64(record.get(), 3, checksum.data(), checksum.size(), SQLITE_TRANSIENT);
        runToCompletion(record.get());
        execScript(db, "COMMIT");
    } catch (const std::exception& error) {
        // The rollback is followed by a rethrow that names the version and description ahead of
        // the cause.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error(migrationName(migration.version) + " (" + migration.description +
                                 ") failed: " + error.what());
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    // The timing is updated after COMMIT. A failure there throws although the migration stays
    // applied, with -1 left as its time.
    const auto timing =
        prepareSingle(db, std::string("UPDATE ") + kMigrationTable + " SET execution_time = ?1 WHERE version = ?2");
    sqlite3_bind_int64(timing.get(), 1, elapsed.count());
    sqlite3_bind_int64(timing.get(), 2, migration.version);
    runToCompletion(timing.get());
}

}  // namespace

std::string migrationChecksum(std::string_view sql) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(sql.data(), qsizetype(sql.size())), QCryptographicHash::Sha384);
    return digest.toStdString();
}

MigrationList appliedMigrations(sqlite3* db, const MigrationList& migrations) {
    MigrationList applied;
    // The map yields versions in ascending order, so the result is in version order.
    for (const auto& [version, checksum] : recordedMigrations(db)) {
        const auto known = std::find_if(migrations.begin(), migrations.end(),
                                        [version = version](const Migration& m) { return m.version == version; });
        if (known == migrations.end())
            throw std::runtime_error("the database records " + migrationName(version) +
                                     ", which this version of VELMORA Finance does not know; it was written by a "
                                     "newer version and is not opened");
        // Any change to a recorded migration's SQL text alters the digest and refuses the
        // database.
        if (checksum != migrationChecksum(known->sql))
            throw std::runtime_error(migrationName(version) + " was previously applied but has been modified");
        applied.push_back(*known);
    }
    return applied;
}

void applyMigrations(sqlite3* db, MigrationList migrations) {
    // The list is sorted by version, so missing migrations are applied in ascending order whatever
    // order the registry holds.
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration& a, const Migration& b) { return a.version < b.version; });
    createBookkeepingTable(db);
    // Every record is checked before anything runs, so a refused database stays as it was.
    const MigrationList applied = appliedMigrations(db, migrations);
    for (const Migration& migration : migrations) {
        const bool done = std::any_of(applied.begin(), applied.end(),
                                      [&](const Migration& m) { return m.version == migration.version; });
        if (!done) apply(db, migration);
    }
}

}  // namespace velmora::shell
