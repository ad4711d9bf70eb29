/*
 * Runs one suite of Database behaviours against both backends, chosen by the test parameter: the
 * browser opener, or the service opener over FakeDatabaseService. The fixture wraps whichever
 * opener it gets in a counting opener. Tests can then count openings, hold an opening with a gate,
 * or make it fail. Database opens only on first use, as the zero openings in
 * FilePathsLieInTheConfigurationFolder show. The tests cover transaction atomicity (including
 * undoing sync_outbox capture), concurrent, failed and reset openings, result shapes, value
 * binding and in-place row visiting. A separate RecordingService test checks the exact arguments
 * the desktop connection hands to the service.
 */
#include "core/db/database.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/db/fake_database_service.h"
#include "core/db/ids.h"
#include "core/db/timestamps.h"
#include "core/platform/memory_platform.h"

namespace velmora::db {
namespace {

enum class Mode { Browser, Desktop };

// Gives the parameterised instances readable suffixes instead of index numbers.
std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
    return info.param == Mode::Browser ? "Browser" : "Desktop";
}

// Returns the what() text of a std::exception thrown by action, or an empty string when action
// returns normally; exceptions of other types propagate out.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The same Database over either backend: browser mode's in-memory database, or the shell's
// database service (here a stand-in that behaves like it, run_transaction included).
class DatabaseTest : public ::testing::TestWithParam<Mode> {
protected:
    // db_ is built here from countingOpener, which uses service_ in desktop mode. This works only
    // because db_ is declared after every member the opener touches, since members are initialised
    // in declaration order.
    DatabaseTest() : db_(countingOpener(), platform_) {}

    // The returned opener runs on every opening attempt. It counts the attempt first, then lets
    // openGate_ block, then throws when failOpening_ is set, and only then opens the real backend.
    // A failed attempt is therefore still counted.
    Database::Opener countingOpener() {
        Database::Opener inner = GetParam() == Mode::Browser ? browserDbOpener() : serviceDbOpener(service_);
        return [this, inner] {
            ++opens_;
            if (openGate_) openGate_();
            if (failOpening_) throw std::runtime_error("unable to open database file");
            return inner();
        };
    }

    // Reads column n of the single count row as an integer; at(0) throws if the select returns no
    // row.
    std::int64_t count(const std::string& table) {
        return db_.select("SELECT count(*) AS n FROM " + table).at(0)["n"].get<std::int64_t>();
    }

    platform::MemoryPlatform platform_{"", nullptr};
    testing::FakeDatabaseService service_;
    // Atomic because ConcurrentFirstCallsShareOneOpening opens from two threads at once.
    std::atomic<int> opens_{0};
    std::function<void()> openGate_;
    bool failOpening_ = false;
    Database db_;
};

TEST_P(DatabaseTest, AFailingStatementUndoesTheWholeList) {
    const std::vector<SqlStatement> statements = {
        {"INSERT INTO products (id, name) VALUES (?, ?)", {std::int64_t{1}, std::string("P1")}},
        {"INSERT INTO products (id, name) VALUES (?, ?)", {std::int64_t{2}, std::string("P2")}},
        {"INSERT INTO draws (id, draw_date, amount) VALUES (?, ?, ?)",
         {std::int64_t{3}, std::string("2024-05-01"), std::int64_t{-1}}},
        {"INSERT INTO draws (id, draw_date, amount) VALUES (?, ?, ?)",
         {std::int64_t{4}, std::string("2024-05-01"), std::int64_t{1}}},
    };
    // The third statement breaks a CHECK constraint on draws with amount -1, after two products
    // inserts have already run; the fourth statement never runs.
    const std::string error = errorOf([&] { db_.execInTransaction(statements); });
    EXPECT_NE(error.find("CHECK constraint failed"), std::string::npos) << error;
    if (GetParam() == Mode::Desktop) {
        // Only the service wraps a statement error with this prefix; for the browser backend only
        // the constraint message is checked.
        EXPECT_TRUE(error.starts_with("statement failed: ")) << error;
    }
    // Both products rows written before the failing statement must be gone.
    EXPECT_EQ(count("products"), 0);
    EXPECT_EQ(count("draws"), 0);
    EXPECT_EQ(count("sync_outbox"), 0) << "capture is undone with the write";

    // No transaction is left open: the next list commits.
    db_.execInTransaction({statements[0]});
    // This succeeds only if the failed list left no transaction open.
    EXPECT_EQ(count("products"), 1);
}

// The writer reuses one value list for every row, as a long import does: each row keeps the
// values it was run with, and a failure (of a statement, or of the writer between two
// statements) leaves nothing of the transaction written and none open.
TEST_P(DatabaseTest, StatementsHandedOneByOneTakeEffectTogetherOrNotAtAll) {
    const auto writeProducts = [&](const std::vector<std::int64_t>& ids, std::int64_t failAfter = 0) {
        db_.writeInTransaction([&](const Database::StatementSink& run) {
            // One two-slot Params is overwritten for each id. So run must use the values as they
            // stand at the call, and a later overwrite must not change a row already run.
            Params values(2);
            for (const std::int64_t id : ids) {
                values[0] = id;
                values[1] = "P" + std::to_string(id);
                run("INSERT INTO products (id, name) VALUES (?, ?)", values);
                // Throwing from the writer after a statement has run tests rollback of a failure
                // between statements, not inside one.
                if (id == failAfter) throw std::runtime_error("writer failed");
            }
        });
    };
    const auto products = [&] {
        std::vector<std::string> names;
        for (const auto& row : db_.select("SELECT id, name FROM products ORDER BY id"))
            names.push_back(std::to_string(row["id"].get<std::int64_t>()) + "=" + row["name"].get<std::string>());
        return names;
    };
    writeProducts({1, 2, 3});
    EXPECT_EQ(products(), (std::vector<std::string>{"1=P1", "2=P2", "3=P3"}));
    // Whatever the first commit captured into sync_outbox is the baseline; the failed writes below
    // must leave it unchanged.
    const std::int64_t captured = count("sync_outbox");

    // Products 4 and 5 are inserted, then the writer throws after 5. The error reaches the caller
    // with no prefix, and both rows are undone.
    EXPECT_EQ(errorOf([&] { writeProducts({4, 5, 6}, 5); }), "writer failed");
    // Product 7 is inserted, then id 2 collides with the row committed above. So 7 must be undone
    // with it, and 9 is never reached.
    EXPECT_NE(errorOf([&] { writeProducts({7, 2, 9}); }).find("UNIQUE constraint failed"), std::string::npos);
    EXPECT_EQ(products(), (std::vector<std::string>{"1=P1", "2=P2", "3=P3"}));
    EXPECT_EQ(count("sync_outbox"), captured) << "capture is undone with the write";

    // Succeeds only if neither failure left a transaction open.
    writeProducts({10});
    EXPECT_EQ(products(), (std::vector<std::string>{"1=P1", "2=P2", "3=P3", "10=P10"}));
}

TEST_P(DatabaseTest, AnEmptyListCommitsNothing) {
    // The second empty list checks that the first left no transaction behind; neither may capture
    // anything.
    EXPECT_NO_THROW(db_.execInTransaction({}));
    EXPECT_NO_THROW(db_.execInTransaction({}));
    EXPECT_EQ(count("sync_outbox"), 0);
}

TEST_P(DatabaseTest, ConcurrentFirstCallsShareOneOpening) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The first opening signals that it has started, then blocks until release is set, so thread b
    // arrives while it is still pending.
    openGate_ = [&] {
        if (opens_ > 1) return;  // a second opening is the fault under test; let it finish
        entered.set_value();
        released.wait();
    };
    std::vector<Row> first, second;
    std::thread a([&] { first = db_.select("SELECT id FROM expense_categories"); });
    entered.get_future().wait();  // the opening is under way
    std::thread b([&] { second = db_.select("SELECT id FROM expense_categories"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let b reach the pending opening
    release.set_value();
    a.join();
    b.join();
    // Both threads must be served by the single opening thread a began. 19 is the row count of
    // expense_categories in a freshly migrated database, as migrations_test also counts.
    EXPECT_EQ(opens_, 1);
    EXPECT_EQ(first.size(), 19u);
    EXPECT_EQ(second.size(), 19u);
}

TEST_P(DatabaseTest, AFailedOpeningStaysUntilReset) {
    failOpening_ = true;
    // select, exec and execInTransaction each report the same error, taken from the remembered
    // failed opening.
    EXPECT_EQ(errorOf([&] { db_.select("SELECT 1"); }), "unable to open database file");
    EXPECT_EQ(errorOf([&] { db_.exec("SELECT 1"); }), "unable to open database file");
    EXPECT_EQ(errorOf([&] { db_.execInTransaction({}); }), "unable to open database file");
    EXPECT_EQ(opens_, 1) << "no retry";
    failOpening_ = false;
    // resetDbConnection forgets the failure, so the next call opens again; that is the second
    // counted attempt.
    db_.resetDbConnection();
    EXPECT_EQ(db_.select("SELECT id FROM expense_categories").size(), 19u);
    EXPECT_EQ(opens_, 2);
}

TEST_P(DatabaseTest, ResetOpensAgain) {
    db_.exec("INSERT INTO settings (key, value, updated_at) VALUES ('theme', 'dark', ?)", {nowIso()});
    // The connection is closed directly on the handle and then reset, so the select below has to
    // make a second opening.
    db_.getDb()->close();
    db_.resetDbConnection();
    const auto settings = db_.select("SELECT * FROM settings");
    EXPECT_EQ(opens_, 2);
    // Browser mode starts from an empty database; the desktop file keeps its rows.
    EXPECT_EQ(settings.size(), GetParam() == Mode::Browser ? 0u : 1u);
}

TEST_P(DatabaseTest, ExecReportsChangesAndTheInsertedRow) {
    // The first row into an empty backups table gets id 1, which lastInsertId reports.
    const auto inserted = db_.exec("INSERT INTO backups (file_name, file_path) VALUES (?, ?)",
                                   {std::string("a.db"), std::string("/b/a.db")});
    EXPECT_EQ(inserted.rowsAffected, 1);
    EXPECT_EQ(inserted.lastInsertId, 1);
    for (int i = 1; i <= 3; ++i)
        db_.exec("INSERT INTO draws (id, draw_date, amount) VALUES (?, '2024-05-01', ?)",
                 {std::int64_t{i}, 1000.0 * i});
    // The UPDATE has no WHERE, so all three draws rows match and rowsAffected is 3.
    EXPECT_EQ(db_.exec("UPDATE draws SET note = ?", {std::string("n")}).rowsAffected, 3);
    // amount >= 2000.0 keeps ids 2 and 3. The doubles bound as 2000.0 and 3000.0 must read back as
    // whole numbers from the INTEGER column.
    const auto rows = db_.select("SELECT id, amount, note, method FROM draws WHERE amount >= ? ORDER BY id", {2000.0});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Row{{"id", 2}, {"amount", 2000}, {"note", "n"}, {"method", ""}}));
    EXPECT_TRUE(rows[0]["amount"].is_number_integer()) << "the INTEGER column keeps a whole number";
}

// Renders a Cell as text for comparison. Real uses std::to_string, so it shows six decimals; Text
// copies cell.text into a std::string.
std::string describe(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Null:
            return "null";
        case Cell::Kind::Integer:
            return "integer " + std::to_string(cell.integer);
        case Cell::Kind::Real:
            return "real " + std::to_string(cell.real);
        case Cell::Kind::Text:
            return "text '" + std::string(cell.text) + "'";
        case Cell::Kind::Other:
            return "other";
    }
    return "";
}

// Rows visited in place give each column's value as select's rows give it, however the visitor
// asks: the same columns row after row, another order, a column the statement does not have.
TEST_P(DatabaseTest, RowsVisitedInPlaceGiveWhatSelectGives) {
    // Three rows with integer, real, text and null columns. The first has a non-ASCII text and a
    // null. The second has an empty text and a text where the first had null. The third has
    // 9007199254740993, which is 2^53 + 1 and has no exact double, plus an escaped apostrophe.
    const std::string sql =
        "SELECT 7 AS n, 2.5 AS r, 'テキスト' AS t, NULL AS z UNION ALL SELECT -3, 0.25, '', 'x' "
        "UNION ALL SELECT 9007199254740993, -1.5, 'a''b', NULL";
    // The columns asked of each row. The third list uses another order and includes a column the
    // SELECT does not have.
    const std::vector<std::vector<const char*>> asked = {
        {"n", "r", "t", "z"}, {"n", "r", "t", "z"}, {"z", "t", "missing", "n", "r"}};
    const auto rows = db_.select(sql);
    ASSERT_EQ(rows.size(), asked.size());
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        for (const char* name : asked[k]) {
            // In the expected list, a column absent from the Row object counts as null, so the
            // visitor must also give null for a missing column.
            expected.push_back(name + std::string(": ") +
                               (rows[k].contains(name) ? describe(cellOf(rows[k][name])) : "null"));
        }
    }
    std::vector<std::string> visited;
    std::size_t k = 0;
    // The visitor is called once per row; k advances on each call, so each row is asked its own
    // column list.
    db_.selectRows(sql, {}, [&](const ResultRow& row) {
        for (const char* name : asked.at(k)) visited.push_back(name + std::string(": ") + describe(row[name]));
        ++k;
    });
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(visited.front(), "n: integer 7");
    // Row 0 fills indices 0 to 3, row 1 fills 4 to 7 and row 2 fills 8 to 12. So index 11 is the n
    // of the third row, after z, t and missing.
    EXPECT_EQ(visited[11], "n: integer 9007199254740993") << "whole numbers stay exact";
    // A statement that cannot be prepared must surface as an exception with a message.
    EXPECT_EQ(errorOf([&] { db_.selectRows("SELECT * FROM no_such_table", {}, [](const ResultRow&) {}); }).empty(),
              false);
}

// A text is bound whole, read where it is or not: a text marked as ended by a NUL is read in
// place by the SQL functions of texts, and one that holds a NUL keeps its length all the same.
TEST_P(DatabaseTest, TextsAreBoundWholeWhetherOrNotANulEndsThem) {
    // Holds non-ASCII text and double quotes, which json_object must escape.
    const std::string plain = "メモ \"memo\"";
    // Three bytes with a NUL in the middle; the length constructor keeps the trailing b.
    const std::string withNul("a\0b", 3);
    // The first four borrow a text, with and without the true flag that the comment above reads as
    // NUL-ended; the fifth is an owned std::string.
    const std::vector<SqlValue> values{BorrowedText{plain, true}, BorrowedText{plain}, BorrowedText{withNul, true},
                                       BorrowedText{withNul}, withNul};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values 0 and 1 carry plain; values 2 to 4 carry withNul.
        const std::string expected = i < 2 ? plain : withNul;
        const auto row = db_.select("SELECT ? AS text, json_object('v', ?) AS object", {values[i], values[i]}).at(0);
        EXPECT_EQ(row["text"], expected) << i;
        // json_object sees the bound text as SQL does, so a text cut at its NUL would show only
        // the a.
        EXPECT_EQ(row["object"], nlohmann::json({{"v", expected}}).dump()) << i;
    }
}

TEST_P(DatabaseTest, IdentifiersSurviveTheTransactionCommand) {
    // run_transaction binds every number as a REAL: ids below 2^53 come back exact.
    const std::int64_t id = newId();
    // 2^53 - 1 = 9007199254740991, the largest value below 2^53. It and a fresh newId must both
    // survive being bound as a double.
    const std::int64_t largest = (std::int64_t{1} << 53) - 1;
    db_.execInTransaction({{"INSERT INTO products (id, name) VALUES (?, 'a')", {id}},
                           {"INSERT INTO products (id, name) VALUES (?, 'b')", {largest}}});
    const auto rows = db_.select("SELECT id FROM products ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"].get<std::int64_t>(), id);
    EXPECT_EQ(rows[1]["id"].get<std::int64_t>(), largest);
}

TEST_P(DatabaseTest, SnapshotIsBrowserModesOnly) {
    const auto snapshot = db_.exportDbSnapshot();
    if (GetParam() == Mode::Desktop) {
        EXPECT_EQ(snapshot, std::nullopt);
        return;
    }
    ASSERT_TRUE(snapshot.has_value());
    const std::string header = "SQLite format 3";
    ASSERT_GT(snapshot->size(), header.size());
    // An SQLite database file starts with the 16 bytes "SQLite format 3" followed by a NUL, so
    // exactly that prefix is compared.
    EXPECT_EQ(std::string(snapshot->begin(), snapshot->begin() + 16), header + '\0');
}

TEST_P(DatabaseTest, FilePathsLieInTheConfigurationFolder) {
    EXPECT_EQ(db_.getDbFilePath(), "/mock/appdata/velmora-finance.db");
    EXPECT_EQ(db_.getAppDataDir(), "/mock/appdata");
    EXPECT_EQ(opens_, 0) << "paths need no database";
}

// Runs every TEST_P above once per backend, under the names Browser and Desktop.
INSTANTIATE_TEST_SUITE_P(, DatabaseTest, ::testing::Values(Mode::Browser, Mode::Desktop), modeName);

// The desktop connection hands each statement of a transaction to the service as a
// [db, sql, values] triple.
class RecordingService final : public DatabaseService {
public:
    // Each statement run in a transaction is appended as a [db, sql, values] triple.
    nlohmann::json transaction = nlohmann::json::array();
    // The prefix makes it visible that later calls pass on load's return value, not the URL
    // itself.
    std::string load(const std::string& url) override { return "held:" + url; }
    // An empty answer, so exec's rowsAffected and lastInsertId fall back to 0.
    nlohmann::json execute(const std::string&, const std::string&, const nlohmann::json&) override { return {}; }
    // Echoes its arguments back as a single row, so the test can read what select was sent.
    nlohmann::json select(const std::string& db, const std::string& sql, const nlohmann::json& values) override {
        return nlohmann::json::array({{{"db", db}, {"sql", sql}, {"values", values}}});
    }
    // A close with no database name means all; closedAll records which kind the last call was.
    void close(const std::optional<std::string>& db) override { closedAll = !db.has_value(); }
    void runTransaction(const std::string& db, const std::function<void(const StatementSink&)>& write) override {
        write([&](const std::string& sql, const Params& values) {
            transaction.push_back(nlohmann::json::array({db, sql, toJson(values)}));
        });
    }
    bool closedAll = false;
};

TEST(DesktopConnection, SpeaksTheServiceAndCommandShapes) {
    RecordingService service;
    platform::MemoryPlatform platform{"", nullptr};
    Database db(serviceDbOpener(service), platform);
    // Text, null, integer and real values check that each kind reaches the service in JSON form
    // unchanged.
    db.execInTransaction(
        {{"UPDATE t SET a = ?", {std::string("x"), nullptr, std::int64_t{5}, 1.5}}, {"DELETE FROM t", {}}});
    EXPECT_EQ(service.transaction, nlohmann::json::parse(R"([
        ["held:sqlite:velmora-finance.db", "UPDATE t SET a = ?", ["x", null, 5, 1.5]],
        ["held:sqlite:velmora-finance.db", "DELETE FROM t", []]])"));
    EXPECT_EQ(db.select("SELECT ?", {std::int64_t{7}}).at(0),
              nlohmann::json::parse(R"({"db": "held:sqlite:velmora-finance.db", "sql": "SELECT ?", "values": [7]})"));
    const auto result = db.exec("DELETE FROM t");
    EXPECT_EQ(result.rowsAffected, 0) << "missing parts of the answer read as 0";
    EXPECT_EQ(result.lastInsertId, 0);
    db.getDb()->close();
    EXPECT_TRUE(service.closedAll);
}

}  // namespace
}  // namespace velmora::db
