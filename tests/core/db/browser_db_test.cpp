/*
 * Exercises the in-process SQLite session that loads the migrations. It covers how execute and
 * select run statements, count changes and pass on engine errors, and how kept prepared statements
 * are reset and re-prepared. It also covers readsBesideWork, which returns a callable that runs a
 * read only while the data still stands as it did, and reports whether the read ran. The last
 * tests cover exporting and restoring the database image and the refusals after close. Each test
 * loads its own session; the concurrency tests run the work on another thread and the read beside
 * it on the calling thread.
 */
#include "core/db/browser_db.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace velmora::db {
namespace {

// Reads the first column of the first row. at(0) throws if the query returns no rows.
std::int64_t scalar(BrowserDb& db, const std::string& sql) {
    return db.select(sql, {}).at(0).begin()->get<std::int64_t>();
}

TEST(BrowserDb, LoadsBothMigrationsWithoutForeignKeys) {
    const auto db = BrowserDb::load();
    // The migrations seed 19 system expense categories with ids 1 to 19. The trigger count pins
    // the whole set that both migrations create, so adding or dropping a trigger changes it.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM expense_categories WHERE id BETWEEN 1 AND 19 AND is_system = 1"), 19);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 33);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name IN ('sync_outbox', 'draws', 'sales')"), 3);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM settings"), 0);
    EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 0);
    EXPECT_NE(db->select("PRAGMA journal_mode", {}).at(0)["journal_mode"], "wal");
}

TEST(BrowserDb, ExecuteRunsOnlyTheFirstStatement) {
    const auto db = BrowserDb::load();
    // The text holds two statements. Only the first is prepared and run and no error is raised, so
    // callers must send one statement per call.
    db->execute(
        "INSERT INTO settings (key, value) VALUES ('a', '1'); INSERT INTO settings (key, value) VALUES ('b', '2')", {});
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM settings"), 1);
}

TEST(BrowserDb, CountsOnlyRowsTheStatementChanged) {
    const auto db = BrowserDb::load();
    const auto insert =
        db->execute("INSERT INTO orders (id, order_number, order_date) VALUES (42, 'A', '2024-05-01')", {});
    EXPECT_EQ(insert.rowsAffected, 1) << "the trigger's outbox row is not counted";
    EXPECT_EQ(insert.lastInsertId, 42);
    // A statement that matches no row, creates a table, or opens or ends a transaction reports 0
    // changes, not the count left from the statement before.
    EXPECT_EQ(db->execute("UPDATE orders SET memo = 'x' WHERE id = 0", {}).rowsAffected, 0);
    EXPECT_EQ(db->execute("CREATE TEMP TABLE t (x)", {}).rowsAffected, 0);
    EXPECT_EQ(db->execute("BEGIN", {}).rowsAffected, 0);
    EXPECT_EQ(db->execute("COMMIT", {}).rowsAffected, 0);
    EXPECT_EQ(db->execute("UPDATE orders SET memo = ?", {std::string("y")}).lastInsertId, 42)
        << "the connection's last insert stays the answer";
}

TEST(BrowserDb, EngineErrorsPassUnchanged) {
    const auto db = BrowserDb::load();
    db->execute("INSERT INTO orders (id, order_number, order_date) VALUES (1, 'A', '2024-05-01')", {});
    try {
        db->execute("INSERT INTO orders (id, order_number, order_date) VALUES (2, 'A', '2024-05-01')", {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "UNIQUE constraint failed: orders.order_number");
    }
    // A syntax error, caught when the statement is prepared, is also thrown as runtime_error.
    EXPECT_THROW(db->select("SELEC 1", {}), std::runtime_error);
    // Text holding only whitespace contains no statement, and that is an error, not a no-op.
    EXPECT_THROW(db->execute("   ", {}), std::runtime_error);
}

TEST(BrowserDb, ExportsAnImageThatOpensAsTheSameDatabase) {
    const auto db = BrowserDb::load();
    db->execute("INSERT INTO products (id, name) VALUES (5, 'トート')", {});
    const auto image = db->exportDb();
    ASSERT_TRUE(image.has_value());
    // A SQLite database file is at least as long as its 100-byte header, and its first 16 bytes
    // are the format string followed by a NUL.
    ASSERT_GE(image->size(), 100u);
    EXPECT_EQ(std::string(image->begin(), image->begin() + 16), std::string("SQLite format 3") + '\0');

    auto copy = sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // With FREEONCLOSE, sqlite3_deserialize takes ownership of the buffer. The buffer must
    // therefore come from sqlite3_malloc64, not from new or a vector.
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(image->size()));
    std::copy(image->begin(), image->end(), buffer);
    ASSERT_EQ(sqlite3_deserialize(copy.get(), "main", buffer, static_cast<sqlite3_int64>(image->size()),
                                  static_cast<sqlite3_int64>(image->size()),
                                  SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE),
              SQLITE_OK);
    // Reading the row back through the second connection shows that the image carries the data,
    // not just the schema.
    const auto statement = sqlite::prepareFirst(copy.get(), "SELECT name FROM products");
    EXPECT_EQ(sqlite::readAll(copy.get(), statement.get()).at(0)["name"], "トート");
}

// Statements are kept prepared between calls: a reused one must start as a fresh one would.
TEST(BrowserDb, AReusedStatementKeepsNoValueNorReadOfItsLastUse) {
    const auto db = BrowserDb::load();
    db->execute("CREATE TABLE pairs (key TEXT PRIMARY KEY, value TEXT)", {});
    const std::string insert = "INSERT INTO pairs (key, value) VALUES (?, ?)";
    db->execute(insert, {std::string("a"), std::string("1")});
    // This call binds one value for two placeholders. The second placeholder must read as null,
    // not as the "1" bound by the call before.
    db->execute(insert, {std::string("b")});
    EXPECT_EQ(db->select("SELECT key, value FROM pairs ORDER BY key", {}),
              (std::vector<Row>{{{"key", "a"}, {"value", "1"}}, {{"key", "b"}, {"value", nullptr}}}));

    const std::string read = "SELECT key FROM pairs ORDER BY key";
    // The callback throws partway through stepping. The kept statement must still be reset as the
    // exception leaves selectRows.
    EXPECT_THROW(db->selectRows(read, {}, [](const ResultRow&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    // A read left open on the kept statement would lock the table against this.
    db->execute("DROP TABLE pairs", {});
    db->execute("CREATE TABLE pairs (key TEXT PRIMARY KEY, value TEXT)", {});
    db->execute(insert, {std::string("c"), std::string("3")});
    EXPECT_EQ(db->select(read, {}), (std::vector<Row>{{{"key", "c"}}})) << "prepared again for the new table";
}

// A statement kept from before a change of the schema runs on the new one: its rows carry the
// columns it has now, whether read whole or visited in place.
TEST(BrowserDb, AKeptStatementReadsTheColumnsOfTheSchemaItRunsOn) {
    const auto db = BrowserDb::load();
    db->execute("CREATE TABLE probe (a INTEGER)", {});
    db->execute("INSERT INTO probe (a) VALUES (1)", {});
    // Two texts, each prepared and kept before the change.
    const std::string read = "SELECT * FROM probe";
    const std::string visit = "SELECT * FROM probe WHERE a > 0";
    EXPECT_EQ(db->select(read, {}).at(0), Row({{"a", 1}}));
    db->selectRows(visit, {}, [](const ResultRow&) {});

    db->execute("ALTER TABLE probe ADD COLUMN b TEXT DEFAULT 'x'", {});
    // The added column appears with its DEFAULT for the existing row. A column list taken when the
    // statement was first prepared would miss b.
    EXPECT_EQ(db->select(read, {}).at(0), Row({{"a", 1}, {"b", "x"}}));
    std::vector<std::string> visited;
    db->selectRows(visit, {}, [&](const ResultRow& row) {
        // Cells are read in place through their integer and text members. b is found by name only
        // if the visit sees the columns as they are after the ALTER.
        visited.push_back(std::to_string(row["a"].integer) + std::string(row["b"].text));
    });
    EXPECT_EQ(visited, std::vector<std::string>{"1x"});
}

TEST(BrowserDb, SessionsShareNothing) {
    const auto first = BrowserDb::load();
    const auto second = BrowserDb::load();
    // A write through one session is not seen by another session loaded in the same process, so
    // each load has its own database.
    first->execute("INSERT INTO settings (key, value) VALUES ('a', '1')", {});
    EXPECT_EQ(scalar(*second, "SELECT count(*) FROM settings"), 0);
    bool read = false;
    // The callable runs the function as a read and returns whether it ran. It returns true here
    // because the first session's write does not touch the second.
    ASSERT_TRUE(second->readsBesideWork()([&] {
        EXPECT_EQ(scalar(*second, "SELECT count(*) FROM settings"), 0);
        read = true;
    }));
    EXPECT_TRUE(read);
}

// What long work has done to the database since it started decides whether a read beside it can
// show the data as it stood then.
TEST(BrowserDb, AReadBesideWorkRunsOnlyWhileTheDataIsAsItStood) {
    struct Case {
        const char* work;
        std::vector<std::string> statements;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"nothing yet", {}, true},
        {"reads", {"SELECT count(*) FROM settings"}, true},
        {"an open write", {"BEGIN", "INSERT INTO settings (key, value) VALUES ('b', '2')"}, false},
        {"a committed write", {"INSERT INTO settings (key, value) VALUES ('b', '2')"}, false},
        {"a committed write, then reads in a transaction",
         {"INSERT INTO settings (key, value) VALUES ('b', '2')", "BEGIN", "SELECT count(*) FROM settings"},
         false},
    };
    // In each case the database holds one committed row. The work runs its statements on another
    // thread, and then the read beside it asks for the count.
    for (const auto& [work, statements, answered] : cases) {
        SCOPED_TRACE(work);
        const auto db = BrowserDb::load();
        db->execute("INSERT INTO settings (key, value) VALUES ('a', '1')", {});
        const auto readBeside = db->readsBesideWork();
        // The work runs on a thread of its own; the read comes on this one.
        std::thread([&] {
            // The thread is joined before the read. In the open-write case the transaction is
            // therefore still open when the read is asked.
            for (const auto& sql : statements) db->execute(sql, {});
        }).join();
        std::int64_t seen = -1;
        // Once the work has written, committed or not, the read is refused: it returns false and
        // the function never runs, so seen stays -1. Reads done after a write, even inside a new
        // transaction, do not lift the refusal.
        EXPECT_EQ(readBeside([&] { seen = scalar(*db, "SELECT count(*) FROM settings"); }), answered);
        EXPECT_EQ(seen, answered ? 1 : -1);
    }
}

// The work writes while a read beside it runs: the read sees none of it, and the work's commit,
// which the read holds off, goes through once the read ends.
TEST(BrowserDb, TheWorksCommitWaitsForAReadBesideIt) {
    const auto db = BrowserDb::load();
    const auto readBeside = db->readsBesideWork();
    std::future<void> work;
    // The read starts while the work has written nothing, so it is answered. The work is then
    // started from inside the read.
    ASSERT_TRUE(readBeside([&] {
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM settings"), 0);
        std::promise<void> written;
        const auto writtenNow = written.get_future();
        // The future is stored in work, which lives outside the read. Otherwise its destructor
        // would block inside the read until the commit, which is waiting for the read to end.
        work = std::async(std::launch::async, [&] {
            db->execute("BEGIN", {});
            db->execute("INSERT INTO settings (key, value) VALUES ('a', '1')", {});
            written.set_value();
            db->execute("COMMIT", {});
        });
        // Waiting on the promise makes sure the insert has run before this count. A zero therefore
        // shows that an uncommitted row is hidden, not that it has yet to be written.
        writtenNow.wait();
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM settings"), 0) << "the work's row is not committed";
    }));
    // get() returns once COMMIT has gone through after the read ended, and it rethrows any error
    // the work raised.
    work.get();
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM settings"), 1);
    EXPECT_FALSE(readBeside([] {})) << "the work has written since";
}

TEST(BrowserDb, AReadBesideWorkCannotWrite) {
    const auto db = BrowserDb::load();
    EXPECT_TRUE(db->readsBesideWork()([&] {
        // Inside the read the insert throws, and the count afterwards shows that nothing was
        // written.
        EXPECT_THROW(db->execute("INSERT INTO settings (key, value) VALUES ('a', '1')", {}), std::runtime_error);
    }));
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM settings"), 0);
}

// A restored image replaces the pages the reads beside long work share.
TEST(BrowserDb, ARestoredImageIsWhatReadsBesideWorkSee) {
    const auto db = BrowserDb::load();
    db->execute("INSERT INTO products (id, name) VALUES (5, 'トート')", {});
    const auto image = db->exportDb();
    db->execute("DELETE FROM products", {});
    ASSERT_TRUE(db->readsBesideWork()([] {}));  // the reader is open before the restore

    // After the restore, both the main connection and a new read beside work count the restored
    // row as 1, not the 0 left by the DELETE.
    db->replaceWithImage(*image);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM products"), 1);
    EXPECT_TRUE(db->readsBesideWork()([&] { EXPECT_EQ(scalar(*db, "SELECT count(*) FROM products"), 1); }));
    // 4096 bytes of the value 7 are not a database image, so the restore throws.
    EXPECT_THROW(db->replaceWithImage(platform::Bytes(4096, 7)), std::runtime_error);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM products"), 1) << "a refused image leaves the database as it was";
}

TEST(BrowserDb, ClosedDatabaseRefusesEverything) {
    const auto db = BrowserDb::load();
    db->close();
    // select, execute and exportDb must each throw runtime_error with the same text after close.
    // ADD_FAILURE, unlike FAIL, lets the loop go on to the next action.
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { db->select("SELECT 1", {}); }, [&] { db->execute("SELECT 1", {}); }, [&] { db->exportDb(); }}) {
        try {
            action();
            ADD_FAILURE() << "expected a refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "database not loaded");
        }
    }
    // A read beside work waits for the work instead, and meets the refusal when it runs.
    EXPECT_FALSE(db->readsBesideWork()([] { ADD_FAILURE() << "read beside a closed database"; }));
}

}  // namespace
}  // namespace velmora::db
