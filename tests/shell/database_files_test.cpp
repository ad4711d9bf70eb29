/*
 * Runs DatabaseService backups and restores against real SQLite files in a temporary folder. The
 * fixture opens a service over that folder, loads the database at kUrl and makes the backups
 * folder. Helpers fill tables through the service and count rows either through it or by opening a
 * file read-only, so a copy can be checked apart from the live database. The tests check four
 * things. Backups taken during writes, changes by another service and checkpoints are whole
 * snapshots. Taken names are never overwritten. Refused restores leave the live database and
 * folder as they were. Temporary copies left by killed runs are removed only when they are stale
 * and carry the copies' exact names.
 */
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/temp_folder.h"

#include "core/backup/backup_files.h"
#include "core/backup/database_check.h"
#include "core/db/bookkeeping_tables.h"
#include "core/db/database.h"

#include <gtest/gtest.h>

#include "common/error_text.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace velmora;
using namespace velmora::shell;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Every service call uses this key, and registeredMigrations() is indexed by it too.
const std::string kUrl(db::DB_URL);
// Above the ids of the categories the schema brings.
constexpr int kFirstId = 100000;

// Opens the file directly, read-only, and returns the first column of the first row as an integer.
// at(0) throws if the query gives no rows.
std::int64_t countIn(const fs::path& file, const std::string& sql) {
    auto db = db::sqlite::open(file.string(), SQLITE_OPEN_READONLY);
    const auto statement = db::sqlite::prepareFirst(db.get(), sql);
    const auto rows = db::sqlite::readAll(db.get(), statement.get());
    return rows.at(0).begin()->get<std::int64_t>();
}

// SQLite reports the single text "ok" here when it finds no problem.
std::string integrityOf(const fs::path& file) {
    auto db = db::sqlite::open(file.string(), SQLITE_OPEN_READONLY);
    const auto statement = db::sqlite::prepareFirst(db.get(), "PRAGMA integrity_check");
    return db::sqlite::readAll(db.get(), statement.get()).at(0).begin()->get<std::string>();
}

// Files of the folder whose names begin with the text.
std::vector<std::string> filesStarting(const fs::path& folder, std::string_view start) {
    std::vector<std::string> names;
    // A missing folder yields an empty list instead of letting directory_iterator throw.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(start)) names.push_back(name);
    }
    // Sorted, so comparisons with expected lists do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

class DatabaseFilesTest : public ::testing::Test {
protected:
    // service_ can use temp_.path() here only because temp_ is declared first and is therefore
    // built first.
    DatabaseFilesTest() : service_(temp_.path(), registeredMigrations()) {
        service_.load(kUrl);
        // Backup targets must lie in this folder: a target elsewhere is refused.
        fs::create_directories(backups());
    }

    fs::path backups() const { return temp_.path() / "backups"; }
    fs::path file() const { return temp_.path() / std::string(db::DB_FILE_NAME); }
    // The range is half-open and runs in one transaction. For example, (1, 2001) inserts ids
    // 100001 to 102000, which is 2000 rows.
    void addCategories(int from, int to) {
        service_.runTransaction(kUrl, [&] {
            std::vector<BatchStatement> statements;
            for (int id = kFirstId + from; id < kFirstId + to; ++id)
                statements.push_back({"INSERT INTO expense_categories (id, name) VALUES (?, ?)",
                                      json::array({id, "c" + std::to_string(id)})});
            return statements;
        }());
    }
    // Counts only test rows, through the live service, so it shows whether a restore changed the
    // database in use.
    std::int64_t categories() {
        return service_.select(kUrl, "SELECT count(*) AS n FROM expense_categories WHERE id > ?",
                               json::array({kFirstId}))[0]["n"];
    }
    // Fills the database with a few megabytes so that a copy takes several steps: rows of a
    // table of the schema, since a restore takes only this program's schema.
    void addBulk() {
        // 2000 rows, each with 4000 hex characters from 2000 random bytes, add about 8 MB of text.
        service_.execute(kUrl,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                         "INSERT INTO audit_log (entity, entity_id, action, payload) "
                         "SELECT 'bulk', i, 'fill', hex(randomblob(2000)) FROM n",
                         json::array());
    }

    // It is built before service_ and destroyed after it, so the folder outlives the service that
    // uses it.
    TempFolder temp_;
    DatabaseService service_;
};

TEST_F(DatabaseFilesTest, BackupWhileWritesRunHoldsEveryAcknowledgedWriteAndRestoresWhole) {
    // The last id inserted here is kFirstId + 2000, which is where acknowledged starts.
    addCategories(1, 2001);
    addBulk();
    // Holds the highest id whose insert has returned, so every id up to it is committed.
    std::atomic<int> acknowledged = kFirstId + 2000;
    std::atomic<bool> writerFailed = false;
    std::string writerError;  // written before writerFailed is set
    // However the test leaves (a failed assertion, a throwing backup), the writer is told to stop
    // and joined on the way out, so a failure fails this test alone.
    std::jthread writer([&](std::stop_token stop) {
        try {
            for (int id = kFirstId + 2001; !stop.stop_requested(); ++id) {
                service_.execute(kUrl, "INSERT INTO expense_categories (id, name) VALUES (?, ?)",
                                 json::array({id, "w" + std::to_string(id)}));
                // Set only after execute returns; an id counted here is never an uncommitted row.
                acknowledged = id;
            }
        } catch (const std::exception& error) {
            writerError = error.what();
            writerFailed = true;
        }
    });
    while (acknowledged < kFirstId + 2100 && !writerFailed) std::this_thread::yield();
    ASSERT_FALSE(writerFailed) << writerError;
    // Read before backupTo starts, so every row up to this id was committed before the copy began
    // and must be in it.
    const int before = acknowledged;
    const fs::path made = service_.backupTo(kUrl, (backups() / "velmora-finance-20250101-000000.db").string(), {});
    writer.request_stop();
    writer.join();
    // Read after join, so the writer can no longer be writing it.
    EXPECT_EQ(writerError, "");

    EXPECT_EQ(made, backups() / "velmora-finance-20250101-000000.db");
    EXPECT_EQ(integrityOf(made), "ok");
    const std::string acknowledgedRows = "SELECT count(*) FROM expense_categories WHERE id > " +
                                         std::to_string(kFirstId) + " AND id <= " + std::to_string(before);
    // Ids kFirstId + 1 to before are all present. For example, before = 102150 means 2150 rows.
    EXPECT_EQ(countIn(made, acknowledgedRows), before - kFirstId);
    // May also hold rows written during the copy; a restore of this file must bring back exactly
    // this count.
    const std::int64_t inBackup = countIn(made, "SELECT count(*) FROM expense_categories");
    // Taken after the writer stopped: the live count that the kept pre-restore file must show.
    const std::int64_t live = categories();
    // Temporary copies are named with a leading ".velmora", so none may be left in the folder.
    EXPECT_EQ(filesStarting(backups(), ".velmora"), std::vector<std::string>{});

    service_.restoreFrom(kUrl, made.string(), {});
    // Reads that run beside the restore meet the restart's message once the file is replaced.
    EXPECT_EQ(errorOf([&] { categories(); }), backup::RESTART_PENDING_ERROR);
    EXPECT_EQ(errorOf([&] { service_.load(kUrl); }), backup::RESTART_PENDING_ERROR);
    // A restore keeps the file it replaced beside it under this name, holding the live rows as
    // they were.
    const fs::path kept = file().string() + ".pre-restore";
    EXPECT_EQ(countIn(kept, "SELECT count(*) FROM expense_categories WHERE id > " + std::to_string(kFirstId)), live);

    // A fresh service over the same folder stands for the restarted program that opens the
    // restored file.
    DatabaseService restarted(temp_.path(), registeredMigrations());
    restarted.load(kUrl);
    EXPECT_EQ(restarted.select(kUrl, "PRAGMA integrity_check", json::array())[0]["integrity_check"], "ok");
    EXPECT_EQ(restarted.select(kUrl, "SELECT count(*) AS n FROM expense_categories", json::array())[0]["n"], inBackup);
    // The restore's own temporary copies are gone from the data folder too.
    EXPECT_EQ(filesStarting(temp_.path(), ".velmora"), std::vector<std::string>{});
}

// Another program's changes land while the copy runs, and a checkpoint tries to write them into
// the database file: the copy stays the snapshot it began with, whole and in rollback mode.
TEST_F(DatabaseFilesTest, ChangesAndCheckpointsDuringTheCopyStayOutOfIt) {
    // 4000 bulk rows make the copy take several steps, so the progress callback sees done < total.
    addCategories(1, 11);
    addBulk();
    addBulk();
    // A second service over the same folder stands for another program with its own connection.
    DatabaseService other(temp_.path(), registeredMigrations());
    other.load(kUrl);
    bool changed = false;
    const fs::path made = service_.backupTo(
        kUrl, (backups() / "velmora-finance-20250101-000000.db").string(), [&](std::int64_t done, std::int64_t total) {
            // The changes are made once, at a step before the last, so they land while the copy is
            // still unfinished.
            if (changed || done == total) return;
            changed = true;
            other.execute(kUrl, "DELETE FROM audit_log WHERE rowid % 2 = 0", json::array());
            other.execute(kUrl, "UPDATE expense_categories SET name = name || ' changed'", json::array());
            other.execute(kUrl, "INSERT INTO expense_categories (id, name) VALUES (?, 'late')",
                          json::array({kFirstId + 11}));
            // A passive checkpoint tries to write the changes from the log into the database file
            // while the copy reads it.
            other.select(kUrl, "PRAGMA wal_checkpoint(PASSIVE)", json::array());
        });
    ASSERT_TRUE(changed) << "the copy ended in one step";
    // Confirms that the changes reached the live database, so their absence from the copy means
    // something.
    ASSERT_EQ(other.select(kUrl, "SELECT count(*) AS n FROM audit_log", json::array())[0]["n"], 2000);

    EXPECT_EQ(integrityOf(made), "ok");
    // The copy keeps the 4000 rows, the 10 test categories without the 'late' row, and no changed
    // names.
    EXPECT_EQ(countIn(made, "SELECT count(*) FROM audit_log"), 4000);
    EXPECT_EQ(countIn(made, "SELECT count(*) FROM expense_categories WHERE id > " + std::to_string(kFirstId)), 10);
    EXPECT_EQ(countIn(made, "SELECT count(*) FROM expense_categories WHERE name LIKE '% changed'"), 0);
    auto copy = db::sqlite::open(made.string(), SQLITE_OPEN_READONLY);
    const auto mode = db::sqlite::prepareFirst(copy.get(), "PRAGMA journal_mode");
    // "delete" is SQLite's rollback-journal mode, so the copy is a single file and needs no log
    // beside it.
    EXPECT_EQ(db::sqlite::readAll(copy.get(), mode.get()).at(0).begin()->get<std::string>(), "delete");
}

// Committed changes that only the write-ahead log holds yet are in the backup: when a checkpoint
// can write them into the database file first, and when a reader from before them holds them back.
TEST_F(DatabaseFilesTest, ABackupHoldsChangesThatOnlyTheLogHolds) {
    addBulk();
    // Runs the same checks twice, the second time with a reader open from before the new writes.
    for (const bool olderReader : {false, true}) {
        SCOPED_TRACE(olderReader ? "an older reader holds the log back" : "no other reader");
        db::sqlite::Database reader;
        if (olderReader) {
            // Opens the file directly, outside the service. The read transaction pins an older
            // snapshot, so a checkpoint cannot move the newer log frames into the file.
            reader = db::sqlite::open(file().string(), SQLITE_OPEN_READWRITE);
            db::sqlite::execScript(reader.get(), "BEGIN; SELECT count(*) FROM audit_log;");
        }
        // Counts add up across the two passes: ids 1 to 100, then 101 to 200. So from + 99 gives
        // 100, then 200.
        const int from = olderReader ? 101 : 1;
        addCategories(from, from + 100);
        service_.execute(kUrl, "DELETE FROM audit_log WHERE rowid IN (SELECT rowid FROM audit_log LIMIT 100)",
                         json::array());
        const fs::path made = service_.backupTo(kUrl, (backups() / "velmora-finance-20250101-000000.db").string(), {});

        EXPECT_EQ(integrityOf(made), "ok");
        EXPECT_EQ(countIn(made, "SELECT count(*) FROM expense_categories WHERE id > " + std::to_string(kFirstId)),
                  from + 99);
        // Each pass deletes 100 bulk rows: 2000 becomes 1900, then 1800.
        EXPECT_EQ(countIn(made, "SELECT count(*) FROM audit_log"), olderReader ? 1800 : 1900);
    }
}

TEST_F(DatabaseFilesTest, ATakenNameGetsASuffixAndNothingIsReplaced) {
    const fs::path target = backups() / "velmora-finance-20250101-000000.db";
    std::ofstream(target) << "keep";
    // Each taken name moves to the next numeric suffix, -1 and then -2, instead of overwriting.
    EXPECT_EQ(service_.backupTo(kUrl, target.string(), {}),
              (backups() / "velmora-finance-20250101-000000-1.db").string());
    EXPECT_EQ(service_.backupTo(kUrl, target.string(), {}),
              (backups() / "velmora-finance-20250101-000000-2.db").string());
    EXPECT_EQ(fs::file_size(target), 4u);
    // A target outside the backups folder is refused, and no file is created there.
    EXPECT_NE(errorOf([&] { service_.backupTo(kUrl, (temp_.path() / "elsewhere.db").string(), {}); }), "");
    EXPECT_FALSE(fs::exists(temp_.path() / "elsewhere.db"));
}

TEST_F(DatabaseFilesTest, AFailedRestoreLeavesTheDatabaseAsItWas) {
    addCategories(1, 11);
    addBulk();
    const std::string good = service_.backupTo(kUrl, (backups() / "good.db").string(), {});
    addCategories(11, 21);

    // A copy that fails midway.
    EXPECT_EQ(errorOf([&] {
                  // The callback's exception ends the restore, and errorOf returns its text
                  // unchanged.
                  service_.restoreFrom(kUrl, good, [](std::int64_t done, std::int64_t total) {
                      if (done > 0 && done < total) throw std::runtime_error("disk full");
                  });
              }),
              "disk full");

    // A damaged backup: pages overwritten in the middle of the file.
    const fs::path damaged = backups() / "damaged.db";
    fs::copy_file(good, damaged);
    {
        std::fstream bytes(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites 20000 bytes from the midpoint, so the header stays readable while pages
        // inside are broken.
        bytes.seekp(std::streamoff(fs::file_size(damaged) / 2));
        bytes << std::string(20000, '\x5a');
    }
    fs::path truncated = backups() / "truncated.db";
    fs::copy_file(good, truncated);
    // Cut to three 4096-byte pages: a valid header with most pages missing.
    fs::resize_file(truncated, 4096 * 3);
    const fs::path foreign = backups() / "foreign.db";
    // A valid SQLite database with an unrelated table.
    db::sqlite::execScript(db::sqlite::open(foreign.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).get(),
                           "CREATE TABLE t (x)");
    // Not SQLite at all; this is refused as foreign, not damaged.
    std::ofstream(backups() / "text.db") << "not a database at all";
    // A good backup that lies outside the backups folder.
    fs::copy_file(good, temp_.path() / "outside.db");

    // "forbidden path" marks the cases whose message is not compared, only required to be
    // non-empty.
    const std::vector<std::pair<fs::path, std::string>> refused{
        {damaged, std::string(backup::DAMAGED_BACKUP_ERROR)},
        {truncated, std::string(backup::DAMAGED_BACKUP_ERROR)},
        {foreign, std::string(backup::FOREIGN_DATABASE_ERROR)},
        {backups() / "text.db", std::string(backup::FOREIGN_DATABASE_ERROR)},
        {backups() / "missing.db", "forbidden path"},
        {temp_.path() / "outside.db", "forbidden path"},
        {backups() / ".." / "outside.db", "forbidden path"}};
    for (const auto& [source, message] : refused) {
        const std::string error = errorOf([&] { service_.restoreFrom(kUrl, source.string(), {}); });
        if (message == "forbidden path") {
            // A missing file has nothing to check; either refusal leaves the database alone.
            EXPECT_FALSE(error.empty()) << source;
        } else {
            EXPECT_EQ(error, message) << source;
        }
        // After each refusal the live database still holds all 20 test rows.
        EXPECT_EQ(categories(), 20) << source;
    }
    // No restore got as far as setting the current file aside.
    EXPECT_FALSE(fs::exists(file().string() + ".pre-restore"));
    EXPECT_EQ(filesStarting(temp_.path(), ".velmora"), std::vector<std::string>{});
    EXPECT_EQ(integrityOf(file()), "ok");
}

TEST_F(DatabaseFilesTest, AKilledBackupLeavesNoFileUnderABackupName) {
    addBulk();
    addBulk();
    // The child tells at its first copied step that the copy is under way, then holds there
    // until it is killed: the kill always lands in the middle of the copy.
    int started[2];
    // The child writes one byte through this pipe once the copy has begun.
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(started[0]);
        DatabaseService own(temp_.path(), registeredMigrations());
        own.load(kUrl);
        own.backupTo(kUrl, (backups() / "velmora-finance-20250101-000000.db").string(),
                     [&](std::int64_t, std::int64_t) {
                         const char mark = 1;
                         if (write(started[1], &mark, 1) != 1) _exit(1);
                         // pause() only returns after a handled signal, so the loop holds until
                         // SIGKILL.
                         for (;;) pause();
                     });
        // _exit keeps the child from returning into the test and running the fixture's
        // destructors.
        _exit(0);
    }
    // With its own write end closed, the parent's read gets end of file if the child exits without
    // writing.
    close(started[1]);
    char mark = 0;
    const ssize_t got = read(started[0], &mark, 1);
    close(started[0]);
    ASSERT_EQ(got, 1) << "the backup ended before its first step";
    const std::vector<std::string> leftBehind = filesStarting(backups(), ".velmora-backup");
    // Exactly one temporary copy exists while the child is held mid-copy.
    EXPECT_EQ(leftBehind.size(), 1u);
    // A program started while the copy runs leaves the file alone: its writer still holds it.
    DatabaseService later(temp_.path(), registeredMigrations());
    later.load(kUrl);
    EXPECT_EQ(filesStarting(backups(), ".velmora-backup"), leftBehind);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The child was killed by a signal, not ended with _exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The killed copy never got a final backup name.
    EXPECT_EQ(filesStarting(backups(), "velmora-finance"), std::vector<std::string>{});
    EXPECT_EQ(integrityOf(file()), "ok");

    // Its writer gone, the next backup removes it.
    const fs::path made = later.backupTo(kUrl, (backups() / "velmora-finance-20250101-000000.db").string(), {});
    EXPECT_EQ(filesStarting(backups(), ".velmora"), std::vector<std::string>{});
    EXPECT_EQ(integrityOf(made), "ok");
}

// Files with the temporary copies' own names, as a killed run leaves them, and their look-alikes.
TEST_F(DatabaseFilesTest, StaleTemporaryCopiesAreRemovedAtTheNextStartOrBackup) {
    // An hour back marks a file as older than this run.
    const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Writes a small file and sets its modification time.
    const auto touch = [](const fs::path& path, fs::file_time_type written) {
        std::ofstream(path) << "half a copy";
        fs::last_write_time(path, written);
    };
    // One stale copy per folder: backups hold backup copies, the data folder holds restore copies.
    const fs::path staleBackup = backups() / ".velmora-backup-Ab3xYz";
    const fs::path staleRestore = temp_.path() / ".velmora-restore-Qw9876";
    touch(staleBackup, before);
    touch(staleRestore, before);
    // What SQLite makes beside a copy while its journal mode is switched, left by a kill then.
    const auto companions = [](const fs::path& copy) {
        return std::vector<fs::path>{copy.string() + "-journal", copy.string() + "-wal", copy.string() + "-shm"};
    };
    for (const fs::path& path : companions(staleBackup)) touch(path, before);
    for (const fs::path& path : companions(staleRestore)) touch(path, before);
    // Kept: written after this run started (a copy of this run, with its companions), or not one
    // of our names, or beside no stale copy of ours.
    std::vector<fs::path> kept{backups() / ".velmora-backup-Fresh1",
                               backups() / ".velmora-backup-short",
                               backups() / ".velmora-backup-Ab3xYz.db",
                               backups() / "x.velmora-backup-Ab3xYz",
                               backups() / ".velmora-backup-Ab3-Yz",
                               backups() / "velmora-finance-20240101-000000.db",
                               temp_.path() / ".velmora-backup-Zz9zZ9",
                               backups() / ".velmora-backup-Gone12-wal",
                               backups() / "velmora-finance-20240101-000000.db-journal",
                               backups() / (staleBackup.filename().string() + "-journal.db")};
    // The fresh copy's companions stay with it.
    for (const fs::path& path : companions(kept.front())) kept.push_back(path);
    for (const fs::path& path : kept) touch(path, before);
    // One minute ahead, so it counts as written after this run started.
    fs::last_write_time(kept.front(), fs::file_time_type::clock::now() + std::chrono::minutes(1));
    fs::create_directory(backups() / ".velmora-backup-Folder");
    // A directory with a copy's name and an old time is left in place.
    fs::last_write_time(backups() / ".velmora-backup-Folder", before);
    const fs::path elsewhere = temp_.path() / "elsewhere.txt";
    touch(elsewhere, before);
    // A link with a copy's name stays, and so does the file it points to.
    fs::create_symlink(elsewhere, backups() / ".velmora-backup-Link12");
    // A companion that is a link: the link stays, and so does what it points to.
    touch(backups() / ".velmora-backup-Lnk999", before);
    fs::create_symlink(elsewhere, backups() / ".velmora-backup-Lnk999-wal");

    // A backup cleans only the backups folder.
    service_.backupTo(kUrl, (backups() / "velmora-finance-20250101-000000.db").string(), {});
    EXPECT_FALSE(fs::exists(staleBackup));
    for (const fs::path& path : companions(staleBackup)) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(staleRestore)) << "a backup looks only in its own folder";
    for (const fs::path& path : companions(staleRestore)) EXPECT_TRUE(fs::exists(path)) << path;

    // Loading a new service cleans the data folder as well.
    DatabaseService restarted(temp_.path(), registeredMigrations());
    restarted.load(kUrl);
    EXPECT_FALSE(fs::exists(staleRestore));
    for (const fs::path& path : companions(staleRestore)) EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_directory(backups() / ".velmora-backup-Folder"));
    EXPECT_TRUE(fs::is_symlink(backups() / ".velmora-backup-Link12"));
    EXPECT_FALSE(fs::exists(backups() / ".velmora-backup-Lnk999"));
    EXPECT_TRUE(fs::is_symlink(backups() / ".velmora-backup-Lnk999-wal"));
    EXPECT_TRUE(fs::exists(elsewhere));
}

}  // namespace

// A restore takes only a database this program made: its recorded migrations known, its schema
// what they make, its rows whole. Any other file is refused and the database stays as it was.
TEST_F(DatabaseFilesTest, ARestoreRefusesAPoisonedDatabaseAndChangesNothing) {
    addCategories(1, 11);
    // Every poisoned file starts from this good backup, which holds 10 test rows.
    const fs::path good = service_.backupTo(kUrl, (backups() / "good.db").string(), {});
    // Copies the good backup under a new name, runs the script on the copy and returns its path.
    const auto poisoned = [&](const std::string& name, const std::string& script) {
        const fs::path file = backups() / name;
        fs::copy_file(good, file);
        db::sqlite::execScript(db::sqlite::open(file.string(), SQLITE_OPEN_READWRITE).get(), script);
        return file;
    };
    const fs::path bare = backups() / "bare.db";
    {
        auto db = db::sqlite::open(bare.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Every table name is right but each has a single column x, so only the schema gives it
        // away.
        for (const std::string_view table : backup::BACKUP_TABLES)
            db::sqlite::execScript(db.get(), "CREATE TABLE " + std::string(table) + " (x)");
    }
    const std::string foreign(backup::FOREIGN_DATABASE_ERROR);
    const std::vector<std::pair<fs::path, std::string>> refused{
        {bare, foreign},
        {poisoned("columns.db", "ALTER TABLE products ADD COLUMN extra TEXT"), foreign},
        {poisoned("newer.db",
                  "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
                  "VALUES (99, 'future', TRUE, x'00', 0)"),
         foreign},
        {poisoned("modified.db", "UPDATE _sqlx_migrations SET checksum = x'00' WHERE version = 1"), foreign},
        {poisoned("partial.db", "UPDATE _sqlx_migrations SET success = FALSE WHERE version = 2"), foreign},
        {poisoned("trigger.db", "CREATE TRIGGER poison AFTER INSERT ON draws BEGIN DELETE FROM orders; END"), foreign},
        {poisoned("view.db", "CREATE VIEW extra AS SELECT 1"), foreign},
        {poisoned("parked.db", "CREATE TABLE sync_parked (entity_table TEXT, entity_id TEXT, payload TEXT)"), foreign},
        {poisoned("keys.db",
                  "PRAGMA foreign_keys = OFF; INSERT INTO product_cost_items (product_id, label) "
                  "VALUES (999999, 'orphan')"),
         std::string(backup::DAMAGED_BACKUP_ERROR)},
    };
    for (const auto& [source, message] : refused) {
        EXPECT_EQ(errorOf([&] { service_.restoreFrom(kUrl, source.string(), {}); }), message) << source;
        // The live database keeps its 10 test rows after every refusal.
        EXPECT_EQ(categories(), 10) << source;
    }
    EXPECT_FALSE(fs::exists(file().string() + ".pre-restore"));

    // The program still starts over its own file.
    DatabaseService restarted(temp_.path(), registeredMigrations());
    restarted.load(kUrl);
    EXPECT_EQ(restarted.select(kUrl, "SELECT count(*) AS n FROM expense_categories WHERE id > ?",
                               json::array({kFirstId}))[0]["n"],
              10);
}

// What the program makes as it runs, outside the migrations, and a file of an older version
// restore; the program then starts over them.
TEST_F(DatabaseFilesTest, ARestoreTakesASyncedDeviceAndAnOlderVersion) {
    addCategories(1, 6);
    const fs::path synced = service_.backupTo(kUrl, (backups() / "synced.db").string(), {});
    {
        auto db = db::sqlite::open(synced.string(), SQLITE_OPEN_READWRITE);
        // Adds the tables the program creates as it runs, outside the migrations, as a synced
        // device's file would have.
        for (const std::string& sql : db::bookkeepingTableStatements()) db::sqlite::execScript(db.get(), sql);
    }
    const fs::path older = backups() / "older.db";
    {
        auto db = db::sqlite::open(older.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        MigrationList first = registeredMigrations().at(kUrl);
        // A file made by the first migration alone stands for an older version.
        first.resize(1);
        applyMigrations(db.get(), first);
    }
    // The fixture's service is closed before the loop's services open and replace the file.
    service_.close(std::nullopt);
    for (const fs::path& source : {synced, older}) {
        {
            // The inner scope ends running before restarted opens the replaced file.
            DatabaseService running(temp_.path(), registeredMigrations());
            running.load(kUrl);
            // An empty error means the restore went through.
            EXPECT_EQ(errorOf([&] { running.restoreFrom(kUrl, source.string(), {}); }), "") << source;
        }
        DatabaseService restarted(temp_.path(), registeredMigrations());
        restarted.load(kUrl);
        const json versions = restarted.select(kUrl, "SELECT count(*) AS n FROM _sqlx_migrations", json::array());
        // Both sources end with two versions recorded: the older file has the later migration
        // applied at load.
        EXPECT_EQ(versions[0]["n"], 2) << source;
    }
}
