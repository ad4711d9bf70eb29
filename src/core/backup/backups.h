#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/backup/json_backup.h"
#include "core/backup/percent_progress.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/platform/platform.h"

namespace velmora::backup {

// What a backup wrote.
struct BackupResult {
    std::string path;
    std::int64_t size = 0;
};

nlohmann::json toJson(const BackupResult& result);

// Database-file and JSON backups into the folder "backups", retention, the start-up schedule,
// deleting a backup and restoring either kind. Files are removed or restored only inside that
// folder; any other path of a record loses only its record.
class Backups {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Progress = backup::Progress;

    Backups(db::Database& database, data::Repository& repository, data::DataStore& store, platform::Platform& platform,
            Clock clock, Progress progress = {});

    // Called around a database-file restore: the cloud sync must stop before the file is
    // replaced (and may go on when the restore failed).
    void setSyncHooks(std::function<void()> stopSync, std::function<void()> resumeSync);

    // Never throw: a failure is written to the developer console and answers nothing.
    std::optional<BackupResult> createDbBackup();
    std::optional<BackupResult> createJsonBackup();
    // The two steps of either backup, kind "db" or "json": the file, which reads the database and
    // writes the file only (so it may run beside the data store's readers), then its record, the
    // retention of database backups and the store's list of backups. Never throw, as above.
    std::optional<std::string> writeBackupFile(std::string_view kind);
    std::optional<BackupResult> recordBackupFile(const std::string& path, std::string_view kind);
    // The JSON backup document of the data as it stands, handed to `write` in pieces as it is read.
    void writeJsonBackup(const platform::ByteSink& write);
    // Keeps the newest `keep` records of either kind; removes the others' files and records.
    void pruneBackups(std::int64_t keep);
    void deleteBackup(Id id, const std::string& filePath);
    // Desktop: checks the backup, replaces the database file and refuses database work until the
    // restart, which the caller asks for; answers false. Browser mode: the checked image becomes
    // the session's database, and the answer true asks the caller to refresh the data store from
    // it. Reports the task "restore". Touches no data store, so it may run beside the store's
    // readers. Throws on failure, leaving the database as it was.
    bool restoreDbBackup(const std::string& filePath);
    // Throws what restoreJsonBackup would refuse the document's text for, writing nothing.
    // Reports the task "check": bytes of the text read.
    void checkJsonBackup(std::string_view text);
    // Replaces the rows of every table the document holds, all in one transaction that takes
    // the rows as they are read from the text. Reports the task "restore" on one scale for its
    // two readings: the check's bytes read, then the rows written out of the rows checked. The
    // text is written into while the restore runs and is as it was when it ends.
    void restoreJsonBackup(std::span<char> text);
    // The start-up check: a database-file backup when none exists or the newest is as old as the
    // schedule's interval. Never throws.
    bool runScheduledBackup();

    std::string backupFolder();

private:
    std::string writeDbCopy(const std::string& stamp);
    // The database's rows, as the JSON backup reads them.
    SchemaQuery query();
    // The first backup name of the stamp not yet taken among the platform's files.
    std::string freePath(const std::string& stamp, std::string_view extension);
    BackupResult record(const std::string& path, std::string_view kind);
    // Whether the path, with its links followed, names a file inside the backup folder: a
    // link there may lead to any file, the database itself included.
    bool leadsIntoBackupFolder(const std::string& path);
    void removeBackupFile(const std::string& path, std::string_view failureText);

    db::Database& database_;
    data::Repository& repository_;
    data::DataStore& store_;
    platform::Platform& platform_;
    Clock clock_;
    Progress progress_;
    std::function<void()> stopSync_;
    std::function<void()> resumeSync_;
};

}  // namespace velmora::backup
