/*
 * Tests the migration runner of DatabaseService against a file in a temporary configuration
 * folder. The load helper builds a fresh service with a given migration list, loads kUrl and
 * closes it, as a new run of the program would. Afterwards query opens the file read-only with raw
 * SQLite, independently of the service, to inspect sqlite_master and the _sqlx_migrations
 * bookkeeping table. The tests cover first application, reloads, incremental application, refusal
 * of modified, partially applied or unknown migrations, rollback of a failing migration, and
 * concurrent loads on one shared service.
 */
#include "shell/services/database/database_service.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QByteArray>

#include <atomic>
#include <thread>

using namespace velmora::shell;
using nlohmann::json;

namespace {

// The file name in this url is the one file() expects inside the configuration folder given to the
// service.
constexpr char kUrl[] = "sqlite:test.db";
// Creates a table and seeds one row, so running it twice would either fail on the existing table
// or add a second row; a count of 1 therefore shows it ran exactly once.
const std::string kFirstSql =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL);\nINSERT INTO items (name) VALUES ('seed');";
// SHA-384 of kFirstSql, computed independently.
constexpr char kFirstChecksum[] =
    "9436d06f5bb376cc3519bfc70f5d96f5490e817d43c37a68ffdf350ecb94f3c0c4aa1235061656334bd6958625320f2d";
const Migration kFirst{1, "first schema", kFirstSql};
const Migration kSecond{2, "second schema", "CREATE TABLE notes (id INTEGER PRIMARY KEY, item_id INTEGER);"};

// Reads the database file directly, outside the service.
json query(const std::filesystem::path& file, const std::string& sql) {
    // Read-only, so inspecting the file can never change what the next load sees.
    const auto db = velmora::db::sqlite::open(file.string(), SQLITE_OPEN_READONLY);
    const auto statement = prepareSingle(db.get(), sql);
    json rows = json::array();
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        json row = json::array();
        for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
            // INTEGER columns map to int64 and NULL to null; every other type, including REAL, is
            // read as text, which is why records() selects hex(checksum) rather than the raw blob.
            if (sqlite3_column_type(statement.get(), c) == SQLITE_INTEGER)
                row.push_back(sqlite3_column_int64(statement.get(), c));
            else if (sqlite3_column_type(statement.get(), c) == SQLITE_NULL)
                row.push_back(nullptr);
            else
                row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c)));
        }
        rows.push_back(row);
    }
    return rows;
}

class MigrationsTest : public ::testing::Test {
protected:
    // This folder and its parents do not exist before the first load, so that load must create
    // them.
    std::filesystem::path configFolder() const { return temp_.path() / "config" / "com.example.finance"; }
    std::filesystem::path file() const { return configFolder() / "test.db"; }

    // Loads through a fresh service, as a new run of the program would.
    std::string load(MigrationList migrations) {
        DatabaseService service(configFolder(), {{kUrl, std::move(migrations)}});
        const std::string loaded = service.load(kUrl);
        // Closing after each load releases the file before the next service or a direct query
        // opens it.
        service.close(std::nullopt);
        return loaded;
    }
    // Returns the exception message, or "" when the load succeeded.
    std::string loadError(MigrationList migrations) {
        try {
            load(std::move(migrations));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    json schema() const { return query(file(), "SELECT type, name, sql FROM sqlite_master ORDER BY name"); }
    // Column positions used by index in the tests: 0 version, 1 description, 2 installed_on, 3
    // success, 4 checksum as hex, 5 execution_time.
    json records() const {
        return query(file(),
                     "SELECT version, description, installed_on, success, hex(checksum), execution_time "
                     "FROM _sqlx_migrations ORDER BY version");
    }

    TempFolder temp_;
};

}  // namespace

TEST_F(MigrationsTest, FirstLoadCreatesFolderAndFileAndRecordsEachMigration) {
    // The list is passed out of version order; the load still succeeds and records both versions.
    EXPECT_EQ(load({kSecond, kFirst}), kUrl);
    ASSERT_TRUE(std::filesystem::exists(file()));
    const json rows = records();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], 1);
    EXPECT_EQ(rows[0][1], "first schema");
    EXPECT_EQ(rows[0][3], 1);
    // hex() yields uppercase digits, so they are lowered before comparing with the lowercase
    // constant.
    EXPECT_EQ(QByteArray::fromStdString(rows[0][4].get<std::string>()).toLower().toStdString(), kFirstChecksum);
    EXPECT_GE(rows[0][5].get<std::int64_t>(), 0) << "the execution time replaces -1";
    EXPECT_FALSE(rows[0][2].get<std::string>().empty());
    EXPECT_EQ(rows[1][0], 2);
    EXPECT_EQ(query(file(), "SELECT name FROM items"), json::parse(R"J([["seed"]])J"));
}

TEST_F(MigrationsTest, SecondLoadRunsNothingAndKeepsTheRecords) {
    load({kFirst, kSecond});
    const json before = records();
    // kFirstSql would fail if it ran again (the table exists) and would add a second seed row.
    EXPECT_EQ(load({kFirst, kSecond}), kUrl);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(query(file(), "SELECT count(*) FROM items"), json::parse("[[1]]"));
}

TEST_F(MigrationsTest, AppliesOnlyTheMissingMigrations) {
    load({kFirst});
    load({kFirst, kSecond});
    EXPECT_EQ(records().size(), 2u);
    // Only version 2 ran on the second load; one seed row shows version 1 was not repeated.
    EXPECT_EQ(query(file(), "SELECT count(*) FROM items"), json::parse("[[1]]"));
}

TEST_F(MigrationsTest, RefusesAModifiedMigrationAndAppliesNothing) {
    load({kFirst});
    const json before = schema();
    Migration altered = kFirst;
    // A trailing SQL comment changes only the text, yet the checksum differs, so the stored record
    // no longer matches.
    altered.sql += "\n-- changed";
    EXPECT_EQ(loadError({altered, kSecond}), "migration 1 was previously applied but has been modified");
    // The refusal happens before kSecond runs, so the schema still lacks the notes table.
    EXPECT_EQ(schema(), before);
}

TEST_F(MigrationsTest, RefusesAPartiallyAppliedMigration) {
    load({kFirst});
    {
        // A service with no migration lists opens the file without running anything, giving the
        // test a way to tamper with the bookkeeping row.
        DatabaseService service(configFolder(), {});
        service.load(kUrl);
        service.execute(kUrl, "UPDATE _sqlx_migrations SET success = false WHERE version = 1", json::array());
        service.close(std::nullopt);
    }
    EXPECT_EQ(loadError({kFirst, kSecond}),
              "migration 1 is partially applied; fix it and remove its row from the _sqlx_migrations table");
    // Only the record of version 1 remains, so version 2 was not applied after the refusal.
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(MigrationsTest, AFailingMigrationLeavesTheFileAsBefore) {
    load({kFirst});
    const json schemaBefore = schema();
    const json recordsBefore = records();
    // The CREATE TABLE succeeds and the INSERT then fails, so the file staying as before shows
    // both statements are undone together.
    const Migration failing{2, "broken", "CREATE TABLE extra (x INTEGER);\nINSERT INTO missing VALUES (1);"};

    // Kept in scope after the failed load so the next check can show the failed pool was not
    // registered.
    DatabaseService service(configFolder(), {{kUrl, {kFirst, failing}}});
    try {
        service.load(kUrl);
        FAIL() << "the load should fail";
    } catch (const std::exception& error) {
        // The message carries the version, the description in parentheses and SQLite's code and
        // text.
        EXPECT_EQ(std::string(error.what()), "migration 2 (broken) failed: (code 1) no such table: missing");
    }
    EXPECT_EQ(schema(), schemaBefore);
    EXPECT_EQ(records(), recordsBefore);
    EXPECT_EQ(query(file(), "SELECT count(*) FROM items"), json::parse("[[1]]"));
    // The pool of a failed load is not registered.
    EXPECT_THROW(service.execute(kUrl, "SELECT 1", json::array()), std::runtime_error);
}

TEST_F(MigrationsTest, RefusesADatabaseThatRecordsAnUnknownVersion) {
    load({kFirst, kSecond});
    const json before = schema();
    // The list lacks version 2, which the file records from the first load.
    const std::string error = loadError({kFirst});
    EXPECT_EQ(error,
              "the database records migration 2, which this version of VELMORA Finance does not know; it was "
              "written by a newer version and is not opened");
    EXPECT_EQ(schema(), before);
}

TEST_F(MigrationsTest, ConcurrentLoadsApplyEachMigrationOnce) {
    // One service shared by four threads, each calling load on the same url at once.
    DatabaseService service(configFolder(), {{kUrl, {kFirst, kSecond}}});
    std::vector<std::thread> loaders;
    std::atomic<int> failures = 0;
    for (int i = 0; i < 4; ++i)
        loaders.emplace_back([&] {
            try {
                service.load(kUrl);
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& loader : loaders) loader.join();
    service.close(std::nullopt);
    // No thread may fail, and the two records and single seed row show each migration ran once in
    // total.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(records().size(), 2u);
    EXPECT_EQ(query(file(), "SELECT count(*) FROM items"), json::parse("[[1]]"));
}
