/*
 * Makes, records, prunes, deletes and restores backups in the folder "backups" under the app-data
 * directory. A backup takes two steps: writeBackupFile writes a database copy or a streamed JSON
 * document, and recordBackupFile inserts its record, prunes database backups to the retention
 * setting and refreshes the store's list. Deletions and restores resolve links first and touch
 * files only inside that folder. A database-file restore stops sync through the hooks from
 * setSyncHooks. Sync resumes if the restore fails, or in browser mode once the image is in place.
 */
#include "core/backup/backups.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "core/backup/backup_files.h"
#include "core/backup/database_check.h"
#include "core/backup/json_backup.h"
#include "core/backup/json_backup_writer.h"
#include "core/db/migrations.h"
#include "core/db/sqlite.h"
#include "core/db/timestamps.h"

namespace velmora::backup {

using nlohmann::json;

namespace {

// The schedule multiplies this by 24 for "daily" and by 168 for any other value.
constexpr std::int64_t kHourMs = 3'600'000;

std::string isoTime(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = ms / 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // The milliseconds always get three digits: 7 becomes 1007, whose tail "007" gives ".007Z".
    return std::string(text, length) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

// The database image must be one of ours before it replaces browser mode's database.
void checkImage(const platform::Bytes& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!hasSqliteHeader(view)) throw std::runtime_error(std::string(FOREIGN_DATABASE_ERROR));
    auto db = db::sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLITE_DESERIALIZE_FREEONCLOSE hands SQLite memory that it frees itself, so the bytes are
    // copied into a buffer from sqlite3_malloc64 rather than into the vector's storage.
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (!image) throw std::bad_alloc();
    std::copy(bytes.begin(), bytes.end(), image);
    // READONLY opens the copy for reading only. A code other than SQLITE_OK is reported as a
    // damaged backup.
    const int code =
        sqlite3_deserialize(db.get(), "main", image, sqlite3_int64(bytes.size()), sqlite3_int64(bytes.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    if (code != SQLITE_OK) throw std::runtime_error(std::string(DAMAGED_BACKUP_ERROR));
    // Browser mode's database records no migrations and runs without foreign keys.
    checkRestorableDatabase(db.get(), {[](sqlite3*) {
                                           // The reference schema is built fresh by running every
                                           // migration script into an empty in-memory database.
                                           auto reference =
                                               db::sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
                                           for (const auto& migration : db::migrationList())
                                               db::sqlite::execScript(reference.get(), migration.sql);
                                           return reference;
                                       },
                                       false});
}

// The developer console's line for a failed backup of the kind.
std::string failureLabel(std::string_view kind) { return kind == "json" ? "json backup failed: " : "backup failed: "; }

}  // namespace

json toJson(const BackupResult& result) { return {{"path", result.path}, {"size", result.size}}; }

Backups::Backups(db::Database& database, data::Repository& repository, data::DataStore& store,
                 platform::Platform& platform, Clock clock, Progress progress)
    : database_(database),
      repository_(repository),
      store_(store),
      platform_(platform),
      clock_(std::move(clock)),
      progress_(std::move(progress)) {}

void Backups::setSyncHooks(std::function<void()> stopSync, std::function<void()> resumeSync) {
    stopSync_ = std::move(stopSync);
    resumeSync_ = std::move(resumeSync);
}

std::string Backups::backupFolder() {
    return platform_.joinPath({database_.getAppDataDir(), std::string(BACKUP_FOLDER)});
}

std::string Backups::writeDbCopy(const std::string& stamp) {
    const auto connection = database_.getDb();
    // A database with a file is copied to the plain name of the stamp, with progress under the
    // task "backup". Without a file (browser mode), the exported image goes under the first free
    // name.
    if (connection->hasDatabaseFile()) {
        PercentProgress progress(progress_, "backup");
        return connection->backupDatabaseFile(platform_.joinPath({backupFolder(), backupFileName(stamp, "db")}),
                                              std::ref(progress));
    }
    const auto image = connection->exportDb();
    // With no image to export, the backup fails here.
    if (!image) throw std::runtime_error("db export unavailable");
    const std::string path = freePath(stamp, "db");
    platform_.writeBinaryFile(path, *image);
    return path;
}

std::string Backups::freePath(const std::string& stamp, std::string_view extension) {
    // Tries n = 0, 1, 2 and so on until a read fails with anything other than a refusal.
    for (int n = 0;; ++n) {
        const std::string path = platform_.joinPath({backupFolder(), backupFileName(stamp, extension, n)});
        try {
            platform_.readBinaryFile(path, 0);  // one byte at most: only whether it is there
        } catch (const platform::FileRefusedError&) {
            continue;  // a file, a folder or anything else under that name: taken
        } catch (const std::exception&) {
            // Any other failure, such as the file not existing, is taken to mean the name is free.
            return path;
        }
    }
}

BackupResult Backups::record(const std::string& path, std::string_view kind) {
    std::int64_t size = 0;
    // If the size cannot be read, the record stores 0 rather than failing.
    try {
        size = std::int64_t(platform_.statFile(path).size);
    } catch (const std::exception&) {
    }
    repository_.insertBackupRecord({fileNameOf(path), path, std::string(kind), size});
    return {path, size};
}

std::optional<std::string> Backups::writeBackupFile(std::string_view kind) {
    try {
        platform_.makeDir(backupFolder(), {.recursive = true});
        const std::string stamp = backupTimestamp(clock_());
        // Any kind other than "json" is written as a database copy.
        if (kind != "json") return writeDbCopy(stamp);
        const std::string path = freePath(stamp, "json");
        // The sink lets the document go into the file piece by piece as the rows are read, never
        // held whole in memory.
        platform_.writeFileFrom(path, [this](const platform::ByteSink& write) { writeJsonBackup(write); });
        return path;
    } catch (const std::exception& error) {
        std::cerr << failureLabel(kind) << error.what() << '\n';
        return std::nullopt;
    }
}

std::optional<BackupResult> Backups::recordBackupFile(const std::string& path, std::string_view kind) {
    try {
        const BackupResult result = record(path, kind);
        // Only database backups prune here, but pruneBackups keeps the newest records of both
        // kinds. A JSON record past the limit therefore goes at the next database backup.
        if (kind != "json") pruneBackups(repository_.getSettings().backupRetention);
        store_.refreshBackups();
        return result;
    } catch (const std::exception& error) {
        std::cerr << failureLabel(kind) << error.what() << '\n';
        return std::nullopt;
    }
}

std::optional<BackupResult> Backups::createDbBackup() {
    const auto path = writeBackupFile("db");
    // A failed write records nothing.
    return path ? recordBackupFile(*path, "db") : std::nullopt;
}

void Backups::writeJsonBackup(const platform::ByteSink& write) {
    const auto rows = [this](const std::string& sql, const db::RowVisitor& visit) {
        database_.selectRows(sql, {}, visit);
    };
    // The tables and columns come from the schema read through query(). The document carries the
    // current time in UTC from isoTime.
    backup::writeJsonBackup(readBackupSchema(query()), rows, isoTime(clock_()), write);
}

std::optional<BackupResult> Backups::createJsonBackup() {
    const auto path = writeBackupFile("json");
    return path ? recordBackupFile(*path, "json") : std::nullopt;
}

bool Backups::leadsIntoBackupFolder(const std::string& path) {
    // Both sides are resolved, so a link is judged by where it leads. If either side cannot be
    // resolved, the answer is false.
    const auto real = platform_.realPath(path);
    const auto folder = platform_.realPath(backupFolder());
    return real && folder && liesInsideFolder(*real, *folder);
}

void Backups::removeBackupFile(const std::string& path, std::string_view failureText) {
    // A path outside the folder keeps its file, though the callers still delete its record.
    if (!leadsIntoBackupFolder(path)) return;
    try {
        platform_.removeFile(path);
    } catch (const std::exception& error) {
        std::cerr << failureText << ": " << error.what() << '\n';
    }
}

void Backups::pruneBackups(std::int64_t keep) {
    const auto records = repository_.listBackups();
    // A negative keep counts as 0 and removes every record. With keep 3 and 5 records, the entries
    // at indices 3 and 4 go.
    for (std::size_t i = std::size_t(std::max<std::int64_t>(keep, 0)); i < records.size(); ++i) {
        removeBackupFile(records[i].filePath, "failed to remove old backup");
        // The record goes even when its file was left in place or could not be removed.
        repository_.deleteBackupRecord(records[i].id);
    }
}

void Backups::deleteBackup(Id id, const std::string& filePath) {
    removeBackupFile(filePath, "failed to remove backup file");
    repository_.deleteBackupRecord(id);
    store_.refreshBackups();
}

bool Backups::restoreDbBackup(const std::string& filePath) {
    if (!leadsIntoBackupFolder(filePath))
        throw std::runtime_error("バックアップフォルダ（backups）の外にあるファイルからは復元できません");
    const auto connection = database_.getDb();
    PercentProgress progress(progress_, "restore");
    if (!connection->hasDatabaseFile()) {
        // Browser mode's files are already in memory, held to the session's budget. Its program
        // never restarts: the session goes on over the restored image. Three steps: the image
        // read, checked, in place.
        const platform::Bytes image = platform_.readBinaryFile(filePath, std::numeric_limits<std::uint64_t>::max());
        progress(1, 3);
        // A foreign or damaged image throws here, before sync stops or the database changes.
        checkImage(image);
        progress(2, 3);
        // The image knows nothing of the backups made after it, which are the way back: the
        // session's backup history stays as it is.
        const auto history = repository_.listBackups();
        if (stopSync_) stopSync_();
        try {
            database_.replaceWithImage(image);
            database_.writeInTransaction([&history](const db::StatementSink& run) {
                run("DELETE FROM backups", {});
                // The history is inserted from the end of the listed order, so the first listed
                // record goes in last. Each record keeps its created_at.
                for (auto record = history.rbegin(); record != history.rend(); ++record)
                    run("INSERT INTO backups (file_name, file_path, kind, size, created_at) VALUES (?, ?, ?, ?, ?)",
                        {record->fileName, record->filePath, record->kind, record->size, record->createdAt});
            });
        } catch (...) {
            // Sync resumes and the error goes on to the caller.
            if (resumeSync_) resumeSync_();
            throw;
        }
        progress(3, 3);
        // As a start over the restored file would, sync boots anew from the restored data; its
        // database work waits for the caller's refresh of the store.
        if (resumeSync_) resumeSync_();
        return true;
    }
    if (stopSync_) stopSync_();
    try {
        connection->restoreDatabaseFile(filePath, std::ref(progress));
    } catch (...) {
        // The connection is reset before sync resumes and the error is rethrown.
        database_.resetDbConnection();
        if (resumeSync_) resumeSync_();
        throw;
    }
    // On success, sync stays stopped and database work is refused until the restart. The answer
    // false asks for no store refresh.
    database_.refuseUntilRestart(std::string(RESTART_PENDING_ERROR));
    return false;
}

SchemaQuery Backups::query() {
    return [this](const std::string& sql, const db::Params& params) { return database_.select(sql, params); };
}

void Backups::checkJsonBackup(std::string_view text) {
    PercentProgress progress(progress_, "check");
    // The restore object is made only for its check and is then dropped; it throws on a bad
    // document. Progress is the bytes read out of the text's size.
    JsonRestore(text, readBackupSchema(query()), query(),
                [&](std::size_t read) { progress(std::int64_t(read), std::int64_t(text.size())); });
}

void Backups::restoreJsonBackup(std::span<char> text) {
    PercentProgress progress(progress_, "restore");
    // The check's bytes fill the first half of the scale, the rows written the second.
    const auto half = std::int64_t(text.size());
    std::int64_t rows = 0;
    const JsonRestore restore(std::string_view(text.data(), text.size()), readBackupSchema(query()), query(),
                              [&](std::size_t read) {
                                  // Each call of the check's callback counts one row checked,
                                  // which sets the denominator of the second half.
                                  ++rows;
                                  progress(std::int64_t(read), 2 * half);
                              });
    std::int64_t written = 0;
    database_.writeInTransaction([&](const db::StatementSink& run) {
        restore.write(run, text,
                      [&] { progress(half + ++written * half / std::max<std::int64_t>(rows, 1), 2 * half); });
    });
}

bool Backups::runScheduledBackup() {
    try {
        const auto settings = repository_.getSettings();
        if (settings.backupSchedule == "none") return false;
        const auto records = repository_.listBackups();
        if (!records.empty()) {
            // "daily" gives 24 hours, and any other value other than "none" gives 168.
            const std::int64_t interval = (settings.backupSchedule == "daily" ? 24 : 168) * kHourMs;
            const std::int64_t created = db::parseTimestampMs(records.front().createdAt);
            const std::int64_t now =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch()).count();
            // A newest time parsed as 0 skips the backup, as does one younger than the interval;
            // with "daily", a backup 23 hours old skips.
            if (created == 0 || now - created < interval) return false;
        }
        // With no records at all, a backup is made at once. The answer true means only that one
        // was attempted: createDbBackup logs its own failures.
        createDbBackup();
        return true;
    } catch (const std::exception& error) {
        std::cerr << "auto backup failed: " << error.what() << '\n';
        return false;
    }
}

}  // namespace velmora::backup
