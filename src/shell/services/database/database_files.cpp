// Copies of whole database files: the backup of a loaded database and the restore that replaces
// its file. Both work on SQLite's online backup API, so a copy is one consistent snapshot even
// while other connections write, and both finish with a rename so that no file under a final
// name is ever half written.
#include "shell/services/database/database_service.h"
#include "shell/services/database/temporary_copy.h"

#include "core/backup/backup_files.h"
#include "core/backup/database_check.h"
#include "shell/services/file_scope.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace velmora::shell {

namespace fs = std::filesystem;

namespace {

constexpr int kPagesPerStep = 1024;  // 4 MiB of the default page size per step

// The names of the temporary files of a backup (in "backups") and of a restore (beside the database).
constexpr std::string_view kBackupCopyStem = ".velmora-backup";
constexpr std::string_view kRestoreCopyStem = ".velmora-restore";

[[noreturn]] void systemFailure(const std::string& what, const fs::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void syncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) systemFailure("failed to open", path);
    const int result = ::fsync(fd);
    ::close(fd);
    if (result != 0) systemFailure("failed to flush", path);
}

// Copies every page of `source` into `target` in steps, reporting the pages done. The caller
// holds a read transaction on the source, so the copy is one snapshot and never restarts.
void copyPages(sqlite3* source, sqlite3* target, const DatabaseService::CopyProgress& progress) {
    struct Finisher {
        void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
    };
    const std::unique_ptr<sqlite3_backup, Finisher> backup(sqlite3_backup_init(target, "main", source, "main"));
    if (!backup) throw SqliteError(target, sqlite3_errcode(target));
    int code;
    while ((code = sqlite3_backup_step(backup.get(), kPagesPerStep)) == SQLITE_OK || code == SQLITE_BUSY ||
           code == SQLITE_LOCKED) {
        if (code != SQLITE_OK) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int total = sqlite3_backup_pagecount(backup.get());
        if (progress) progress(total - sqlite3_backup_remaining(backup.get()), total);
    }
    if (code != SQLITE_DONE) throw SqliteError(target, code);
}

// Writes a consistent copy of `source` into the (empty) file `file`, as a self-contained file in
// rollback-journal mode, flushed to the disk.
void writeCopy(sqlite3* source, const fs::path& file, const DatabaseService::CopyProgress& progress) {
    {
        auto target = db::sqlite::open(file.string(), SQLITE_OPEN_READWRITE);
        // The temporary file is thrown away on any failure and flushed once at the end, so its
        // writes need neither a journal nor a flush of their own.
        execScript(target.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
        execScript(source, "BEGIN; SELECT count(*) FROM sqlite_master;");
        try {
            copyPages(source, target.get(), progress);
        } catch (...) {
            sqlite3_exec(source, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        execScript(source, "ROLLBACK");
        execScript(target.get(), "PRAGMA journal_mode = DELETE");
    }
    syncPath(file, O_RDONLY);
}

// Gives `temporary` the name `target`, or the first free numbered variant of it; never replaces.
fs::path linkUnderFreeName(const fs::path& temporary, const fs::path& target) {
    const std::string stem = target.stem().string();
    const std::string extension = target.extension().string();
    for (int n = 0; n < 1000; ++n) {
        const fs::path name = n == 0 ? target : target.parent_path() / (stem + "-" + std::to_string(n) + extension);
        if (::link(temporary.c_str(), name.c_str()) == 0) return name;
        if (errno != EEXIST) systemFailure("failed to name the backup", name);
    }
    throw std::runtime_error("no free backup name for " + target.string());
}

fs::path insideBackups(const fs::path& configFolder, const std::string& path) {
    const auto folder = resolvePath(configFolder / backup::BACKUP_FOLDER);
    const auto resolved = resolvePath(path);
    if (!folder || !resolved || !liesBeneath(*resolved, *folder))
        throw std::runtime_error("forbidden path: " + path + " (outside the backup folder)");
    return *resolved;
}

bool hasSqliteHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[16] = {};
    in.read(header, sizeof header);
    return in.gcount() == sizeof header && backup::hasSqliteHeader(std::string_view(header, sizeof header));
}

}  // namespace

std::string DatabaseService::backupTo(const std::string& url, const std::string& target, const CopyProgress& progress) {
    const fs::path destination = insideBackups(configFolder_, target);
    shell::removeStaleCopies(destination.parent_path(), kBackupCopyStem, startedAt_);
    TemporaryCopy temporary(destination.parent_path(), kBackupCopyStem);
    {
        std::shared_lock lock(registryMutex_);
        const auto pool = loadedPool(url);
        const auto connection = pool->acquire();
        writeCopy(connection->get(), temporary.path(), progress);
    }
    const fs::path written = linkUnderFreeName(temporary.path(), destination);
    syncPath(destination.parent_path(), O_RDONLY | O_DIRECTORY);
    return written.string();
}

void DatabaseService::restoreFrom(const std::string& url, const std::string& source, const CopyProgress& progress) {
    const fs::path file = databaseFile(configFolder_, url);
    const fs::path backupFile = insideBackups(configFolder_, source);
    if (!hasSqliteHeader(backupFile)) throw std::runtime_error(std::string(backup::FOREIGN_DATABASE_ERROR));

    // The copy is made and checked beside the database before anything of it is touched.
    shell::removeStaleCopies(file.parent_path(), kRestoreCopyStem, startedAt_);
    TemporaryCopy copy(file.parent_path(), kRestoreCopyStem);
    {
        auto original = db::sqlite::open(backupFile.string(), SQLITE_OPEN_READONLY);
        backup::checkRestorableDatabase(original.get());
        writeCopy(original.get(), copy.path(), progress);
    }
    {
        auto restored = db::sqlite::open(copy.path().string(), SQLITE_OPEN_READONLY);
        backup::checkRestorableDatabase(restored.get());
    }

    // Waits for running transactions, which hold the read side; then no one uses the file.
    std::unique_lock lock(registryMutex_);
    if (const auto loaded = pools_.find(url); loaded != pools_.end()) {
        loaded->second->close();
        pools_.erase(loaded);
    }
    if (fs::exists(file)) {
        // Folds the write-ahead log into the file, so that the kept copy is complete.
        {
            auto current = db::sqlite::open(file.string(), SQLITE_OPEN_READWRITE);
            execScript(current.get(), "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
        }
        const fs::path kept = file.string() + std::string(backup::PRE_RESTORE_SUFFIX);
        std::error_code ignored;
        fs::remove(kept, ignored);
        if (::link(file.c_str(), kept.c_str()) != 0) systemFailure("failed to keep the database as", kept);
    }
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        fs::remove(file.string() + side, ignored);
    }
    if (::rename(copy.path().c_str(), file.c_str()) != 0) systemFailure("failed to replace the database", file);
    copy.release();
    restored_.insert(url);
    syncPath(file.parent_path(), O_RDONLY | O_DIRECTORY);
}

void DatabaseService::removeStaleCopies() const {
    shell::removeStaleCopies(configFolder_ / backup::BACKUP_FOLDER, kBackupCopyStem, startedAt_);
    shell::removeStaleCopies(configFolder_, kRestoreCopyStem, startedAt_);
}

}  // namespace velmora::shell
