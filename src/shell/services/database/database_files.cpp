// Copies of whole database files: the backup of a loaded database and the restore that replaces
// its file. Each copy is one consistent snapshot, taken under a read transaction of the source
// even while other connections write, and each finishes with a rename so that no file under a
// final name is ever half written. A backup copies the bytes of the database file when SQLite
// guarantees that the file holds the snapshot; otherwise, and for every restore, SQLite's online
// backup API copies the pages.
#include "shell/services/database/database_service.h"
#include "shell/services/database/temporary_copy.h"

#include "core/backup/backup_files.h"
#include "core/backup/database_check.h"
#include "shell/services/file_scope.h"

#include "core/db/timestamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora::shell {

namespace fs = std::filesystem;

namespace {

// Pages copied between two progress reports: 4 MiB of the default page size.
constexpr int kPagesPerStep = 1024;
// A copy of the file's bytes passes through a buffer this large, which stays in the CPU's cache.
constexpr std::int64_t kBytesPerRead = 256 << 10;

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

// Copies every page of the snapshot of `source` into the empty file `file` through SQLite's
// backup API, in steps. The caller holds a read transaction on the source, so the copy never
// restarts.
void copyPages(sqlite3* source, const fs::path& file, const DatabaseService::CopyProgress& progress) {
    auto target = db::sqlite::open(file.string(), SQLITE_OPEN_READWRITE);
    // The temporary file is thrown away on any failure and flushed once at the end, so its
    // writes need neither a journal nor a flush of their own.
    execScript(target.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    struct Finisher {
        void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
    };
    const std::unique_ptr<sqlite3_backup, Finisher> backup(sqlite3_backup_init(target.get(), "main", source, "main"));
    if (!backup) throw SqliteError(target.get(), sqlite3_errcode(target.get()));
    int code;
    while ((code = sqlite3_backup_step(backup.get(), kPagesPerStep)) == SQLITE_OK || code == SQLITE_BUSY ||
           code == SQLITE_LOCKED) {
        if (code != SQLITE_OK) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int total = sqlite3_backup_pagecount(backup.get());
        if (progress) progress(total - sqlite3_backup_remaining(backup.get()), total);
    }
    if (code != SQLITE_DONE) throw SqliteError(target.get(), code);
    // The step that ends the copy is reported too: for a small file it is the only one.
    const int total = sqlite3_backup_pagecount(backup.get());
    if (progress) progress(total, total);
}

std::string pragmaText(sqlite3* db, const std::string& pragma) {
    const auto statement = prepareSingle(db, "PRAGMA " + pragma);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) throw SqliteError(db, sqlite3_errcode(db));
    const auto* text = sqlite3_column_text(statement.get(), 0);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Whether the database file of `source` holds exactly the snapshot of the read transaction that
// `source` has open, and keeps holding it until that transaction ends. In WAL mode only a
// checkpoint writes the file, and it never writes a frame that an open reader does not see; so
// once a checkpoint that ran after the snapshot began finds every frame of the log in the file,
// the file is the snapshot and stays so. A frame it cannot write (a newer change, or an older
// reader holding it back) answers false, and so does any mode but WAL.
bool fileHoldsSnapshot(sqlite3* source) {
    if (pragmaText(source, "journal_mode") != "wal") return false;
    // A connection of its own: a checkpoint is refused inside a transaction.
    auto checker = db::sqlite::open(sqlite3_db_filename(source, "main"), SQLITE_OPEN_READWRITE);
    // Reading once opens the log; before that a checkpoint does nothing and reports no log. A
    // busy log (being recovered, say) proves nothing either.
    if (sqlite3_exec(checker.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    int logged = -1;
    int inFile = -1;
    const int code = sqlite3_wal_checkpoint_v2(checker.get(), "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &inFile);
    return code == SQLITE_OK && logged >= 0 && logged == inFile;
}

void writeAll(int fd, const char* data, std::size_t size, off_t offset, const fs::path& path) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            systemFailure("failed to write", path);
        }
        data += written;
        size -= std::size_t(written);
        offset += written;
    }
}

// Copies the pages of `source`'s snapshot from its database file into `copy`, in steps. Reads
// go through SQLite's own handle of the file: opening and closing a descriptor of our own would
// drop the locks that SQLite holds on it in this process.
void copyFileBytes(sqlite3* source, const TemporaryCopy& copy, const DatabaseService::CopyProgress& progress) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(source, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods) {
        throw SqliteError("failed to reach the database file");
    }
    const std::int64_t pageSize = std::stoll(pragmaText(source, "page_size"));
    const std::int64_t pages = std::stoll(pragmaText(source, "page_count"));
    const std::int64_t pagesPerRead = std::max<std::int64_t>(1, kBytesPerRead / pageSize);
    std::vector<char> buffer(std::size_t(pageSize * pagesPerRead));
    for (std::int64_t done = 0, reported = 0; done < pages;) {
        const std::int64_t chunk = std::min<std::int64_t>(pagesPerRead, pages - done);
        const int size = int(chunk * pageSize);
        const sqlite3_int64 offset = done * pageSize;
        // A short read is an error too: the file must hold every page of the snapshot.
        if (const int code = file->pMethods->xRead(file, buffer.data(), size, offset); code != SQLITE_OK)
            throw SqliteError("failed to read the database file (code " + std::to_string(code) + ")");
        writeAll(copy.descriptor(), buffer.data(), std::size_t(size), off_t(offset), copy.path());
        done += chunk;
        if (progress && (done - reported >= kPagesPerStep || done == pages)) {
            progress(done, pages);
            reported = done;
        }
    }
}

enum class Copying { Pages, FileBytesWhenConsistent };

// Writes a consistent copy of `source` into the (empty) temporary file, as a self-contained file
// in rollback-journal mode, flushed to the disk.
void writeCopy(sqlite3* source, const TemporaryCopy& copy, const DatabaseService::CopyProgress& progress,
               Copying copying) {
    execScript(source, "BEGIN; SELECT count(*) FROM sqlite_master;");
    try {
        if (copying == Copying::FileBytesWhenConsistent && fileHoldsSnapshot(source)) {
            copyFileBytes(source, copy, progress);
        } else {
            copyPages(source, copy.path(), progress);
        }
    } catch (...) {
        sqlite3_exec(source, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    execScript(source, "ROLLBACK");
    {
        // The copied header may still name the source's WAL mode.
        auto target = db::sqlite::open(copy.path().string(), SQLITE_OPEN_READWRITE);
        execScript(target.get(), "PRAGMA synchronous = OFF; PRAGMA journal_mode = DELETE;");
    }
    if (::fsync(copy.descriptor()) != 0) systemFailure("failed to flush", copy.path());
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

// Whether the file is a regular file that begins with the SQLite header. A pipe or a device is
// not waited for.
bool isSqliteFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct ::stat info {};
    char header[16] = {};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    ::close(fd);
    return read && backup::hasSqliteHeader(std::string_view(header, sizeof header));
}

// A backup is checked against a database that this program's migrations build up to the
// migrations the backup records: an unknown, modified or missing record refuses it.
backup::RestoreCheck restoreCheck(const MigrationList& migrations) {
    return {[migrations](sqlite3* candidate) {
                auto reference = db::sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
                applyMigrations(reference.get(), appliedMigrations(candidate, migrations));
                return reference;
            },
            true};
}

// What a database's history says of one backup file.
struct BackupRow {
    std::string kind;
    std::int64_t size = 0;
    std::string createdAt;
};

// The history's rows by file name; nothing when the table cannot be read.
std::map<std::string, BackupRow> backupRows(sqlite3* db) {
    std::map<std::string, BackupRow> rows;
    try {
        const auto statement = prepareSingle(db, "SELECT file_name, kind, size, created_at FROM backups");
        const auto text = [&](int column) {
            const auto* value = sqlite3_column_text(statement.get(), column);
            return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
        };
        while (sqlite3_step(statement.get()) == SQLITE_ROW)
            rows[text(0)] = {text(1), sqlite3_column_int64(statement.get(), 2), text(3)};
    } catch (const std::exception& error) {
        std::cerr << "failed to read the backup history: " << error.what() << '\n';
    }
    return rows;
}

// Rewrites the restored copy's backup history to list every backup file in the folder (regular
// files named *.db or *.json, links left out): a restored file knows nothing of the backups made
// after it, which are the way back. A file keeps what the live database, else the copy, recorded
// of it; a file neither knows of counts as made when it was last written.
void listBackupFolder(sqlite3* copy, const fs::path& folder, const std::map<std::string, BackupRow>& live) {
    const auto restored = backupRows(copy);
    std::vector<std::pair<std::string, BackupRow>> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored) || name.starts_with('.') ||
            (extension != ".db" && extension != ".json")) {
            continue;
        }
        BackupRow row{extension.substr(1), std::int64_t(entry.file_size(ignored)), ""};
        if (const auto known = live.find(name); known != live.end()) {
            row.kind = known->second.kind;
            row.createdAt = known->second.createdAt;
        } else if (const auto kept = restored.find(name); kept != restored.end()) {
            row.kind = kept->second.kind;
            row.createdAt = kept->second.createdAt;
        } else {
            struct ::stat info {};
            if (::lstat(entry.path().c_str(), &info) != 0) continue;
            row.createdAt =
                db::formatTimestampMs(std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000);
        }
        files.emplace_back(name, std::move(row));
    }
    if (error) return;  // no folder: the copy's history stays as it was
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.second.createdAt < b.second.createdAt; });
    execScript(copy, "BEGIN; DELETE FROM backups;");
    const auto insert = prepareSingle(
        copy, "INSERT INTO backups (file_name, file_path, kind, size, created_at) VALUES (?, ?, ?, ?, ?)");
    for (const auto& [name, row] : files) {
        const std::string path = (folder / name).string();
        sqlite3_reset(insert.get());
        sqlite3_bind_text(insert.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 2, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 3, row.kind.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.get(), 4, row.size);
        sqlite3_bind_text(insert.get(), 5, row.createdAt.c_str(), -1, SQLITE_TRANSIENT);
        runToCompletion(insert.get());
    }
    execScript(copy, "COMMIT");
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
        writeCopy(connection->get(), temporary, progress, Copying::FileBytesWhenConsistent);
    }
    const fs::path written = linkUnderFreeName(temporary.path(), destination);
    syncPath(destination.parent_path(), O_RDONLY | O_DIRECTORY);
    return written.string();
}

void DatabaseService::restoreFrom(const std::string& url, const std::string& source, const CopyProgress& progress) {
    const fs::path file = databaseFile(configFolder_, url);
    const fs::path backupFile = insideBackups(configFolder_, source);
    if (!isSqliteFile(backupFile)) throw std::runtime_error(std::string(backup::FOREIGN_DATABASE_ERROR));
    const auto registered = migrations_.find(url);
    const backup::RestoreCheck check =
        restoreCheck(registered == migrations_.end() ? MigrationList{} : registered->second);

    // The copy is made and checked beside the database before anything of it is touched.
    shell::removeStaleCopies(file.parent_path(), kRestoreCopyStem, startedAt_);
    TemporaryCopy copy(file.parent_path(), kRestoreCopyStem);
    {
        auto original = db::sqlite::open(backupFile.string(), SQLITE_OPEN_READONLY);
        backup::checkRestorableDatabase(original.get(), check);
        // The backup file is only read: no checkpoint or log of ours touches it.
        writeCopy(original.get(), copy, progress, Copying::Pages);
    }
    std::map<std::string, BackupRow> history;
    {
        std::shared_lock lock(registryMutex_);
        if (pools_.contains(url)) {
            const auto connection = loadedPool(url)->acquire();
            history = backupRows(connection->get());
        }
    }
    {
        auto restored = db::sqlite::open(copy.path().string(), SQLITE_OPEN_READWRITE);
        listBackupFolder(restored.get(), backupFile.parent_path(), history);
        backup::checkRestorableDatabase(restored.get(), check);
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
