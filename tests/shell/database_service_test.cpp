#include "shell/services/database/database_service.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace velmora::shell;
using nlohmann::json;

namespace {

constexpr char kUrl[] = "sqlite:data.db";
const Migration kSchema{1, "schema", R"(
CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT, score REAL, raw BLOB);
CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent (id) ON DELETE CASCADE);
)"};

std::string errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

class DatabaseServiceTest : public ::testing::Test {
protected:
    DatabaseServiceTest() : service_(temp_.path(), {{kUrl, {kSchema}}}) { service_.load(kUrl); }
    TempFolder temp_;
    DatabaseService service_;
};

}  // namespace

TEST_F(DatabaseServiceTest, ExecuteReportsRowsAffectedAndLastInsertId) {
    const ExecResult first = service_.execute(kUrl, "INSERT INTO parent (name) VALUES (?)", json::array({"a"}));
    EXPECT_EQ(first.rowsAffected, 1);
    EXPECT_EQ(first.lastInsertId, 1);
    service_.execute(kUrl, "INSERT INTO parent (id, name) VALUES (?, ?)", json::array({10, "b"}));
    const ExecResult update = service_.execute(kUrl, "UPDATE parent SET name = name || '!'", json::array());
    EXPECT_EQ(update.rowsAffected, 2);
}

TEST_F(DatabaseServiceTest, SelectReturnsRowsKeyedByColumn) {
    service_.execute(kUrl, "INSERT INTO parent (id, name, score, raw) VALUES (?, ?, ?, x'00ff')",
                     json::array({1, "一", 1.5}));
    service_.execute(kUrl, "INSERT INTO parent (id) VALUES (?)", json::array({2}));
    EXPECT_EQ(
        service_.select(kUrl, "SELECT id, name, score, raw FROM parent WHERE id >= ? ORDER BY id", json::array({1})),
        json::parse(R"J([{"id":1,"name":"一","score":1.5,"raw":"AP8="},
                              {"id":2,"name":null,"score":null,"raw":null}])J"));
}

TEST_F(DatabaseServiceTest, EveryConnectionEnforcesForeignKeys) {
    service_.execute(kUrl, "INSERT INTO parent (id) VALUES (1)", json::array());
    service_.execute(kUrl, "INSERT INTO child (id, parent_id) VALUES (1, 1)", json::array());
    EXPECT_EQ(
        errorOf([&] { service_.execute(kUrl, "INSERT INTO child (id, parent_id) VALUES (2, 9)", json::array()); }),
        "(code 787) FOREIGN KEY constraint failed");
    service_.execute(kUrl, "DELETE FROM parent WHERE id = 1", json::array());
    EXPECT_EQ(service_.select(kUrl, "SELECT count(*) AS n FROM child", json::array()), json::parse(R"J([{"n":0}])J"));
}

// Refused every time: a refused text leaves nothing prepared behind for the next call.
TEST_F(DatabaseServiceTest, RefusesTextWithASecondStatement) {
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(errorOf([&] { service_.execute(kUrl, "DELETE FROM parent; DROP TABLE child", json::array()); }),
                  "only one statement may be sent at a time");
    EXPECT_EQ(service_.select(kUrl, "SELECT count(*) AS n FROM child; -- trailing comment", json::array()),
              json::parse(R"J([{"n":0}])J"));
}

TEST_F(DatabaseServiceTest, CloseForgetsTheDatabase) {
    service_.close(std::string(kUrl));
    EXPECT_EQ(errorOf([&] { service_.select(kUrl, "SELECT 1", json::array()); }),
              "database not loaded: sqlite:data.db");
    EXPECT_EQ(errorOf([&] { service_.close(std::string(kUrl)); }), "database not loaded: sqlite:data.db");
    service_.load(kUrl);
    service_.close(std::nullopt);
    EXPECT_EQ(errorOf([&] { service_.execute(kUrl, "SELECT 1", json::array()); }),
              "database not loaded: sqlite:data.db");
}

TEST_F(DatabaseServiceTest, RefusesAUrlThatLeavesTheConfigurationFolder) {
    for (const std::string url : {"sqlite:../outside.db", "sqlite:/tmp/outside.db", "sqlite:", "file:data.db"})
        EXPECT_EQ(errorOf([&] { service_.load(url); }),
                  "invalid database url " + url + ": expected sqlite: and a file name")
            << url;
    EXPECT_FALSE(std::filesystem::exists(temp_.path().parent_path() / "outside.db"));
}

// Page script must not reach any file but the database's own: not by attaching another file,
// not by vacuuming into one, not through an extension.
TEST_F(DatabaseServiceTest, RefusesStatementsThatReachOtherFiles) {
    const std::string other = (temp_.path() / "other.db").string();
    const std::string copy = (temp_.path() / "copy.db").string();
    {
        // A database file that exists and that a plain connection could attach.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &raw), SQLITE_OK);
        velmora::db::sqlite::Database held(raw);
        execScript(raw, "CREATE TABLE secret (v TEXT); INSERT INTO secret VALUES ('x')");
    }
    service_.execute(kUrl, "INSERT INTO parent (id, name) VALUES (1, 'mine')", json::array());
    const struct {
        const char* name;
        std::string sql;
    } cases[] = {
        {"attach by literal", "ATTACH DATABASE '" + other + "' AS o"},
        {"attach by parameter", "ATTACH DATABASE ? AS o"},
        {"detach", "DETACH DATABASE o"},
        {"vacuum into", "VACUUM INTO '" + copy + "'"},
        {"vacuum into by parameter", "VACUUM main INTO ?"},
        {"load an extension", "SELECT load_extension('/tmp/x.so')"},
    };
    for (const auto& c : cases) {
        const json values = c.sql.find('?') == std::string::npos ? json::array() : json::array({copy});
        EXPECT_NE(errorOf([&] { service_.execute(kUrl, c.sql, values); }), "") << c.name;
        EXPECT_NE(errorOf([&] { service_.select(kUrl, c.sql, values); }), "") << c.name;
    }
    EXPECT_NE(errorOf([&] { service_.select(kUrl, "SELECT v FROM o.secret", json::array()); }), "");
    EXPECT_FALSE(std::filesystem::exists(copy)) << "nothing was copied out";
    EXPECT_EQ(service_.select(kUrl, "SELECT name FROM parent", json::array()), json::parse(R"J([{"name":"mine"}])J"))
        << "the connection still serves its own file";
}

TEST(ConnectionPool, ReportsWhyNoConnectionCanBeHad) {
    TempFolder temp;
    ConnectionPool pool(temp.path() / "pool.db",
                        {.maxConnections = 1, .acquireTimeout = std::chrono::milliseconds(20)});
    {
        const auto held = pool.acquire();
        EXPECT_EQ(errorOf([&] { pool.acquire(); }), "pool timed out while waiting for an open connection");
    }
    EXPECT_NE(pool.acquire(), nullptr) << "a returned connection serves again";
    pool.close();
    EXPECT_EQ(errorOf([&] { pool.acquire(); }), "attempted to acquire a connection on a closed pool");
}

// A connection has no lock of its own: the pool must never lend one to two borrowers at once.
TEST(ConnectionPool, LendsEachConnectionToOneBorrowerAtATime) {
    TempFolder temp;
    ConnectionPool pool(temp.path() / "pool.db", {.maxConnections = 3});
    execScript(pool.acquire()->get(), "CREATE TABLE n (v INTEGER)");
    std::mutex mutex;
    std::set<sqlite3*> lent;
    std::atomic<int> shared{0};
    std::vector<std::thread> borrowers;
    for (int t = 0; t < 8; ++t) {
        borrowers.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                const auto lease = pool.acquire();
                {
                    std::lock_guard lock(mutex);
                    if (!lent.insert(lease->get()).second) ++shared;
                }
                execScript(lease->get(), "INSERT INTO n VALUES (1)");
                std::lock_guard lock(mutex);
                lent.erase(lease->get());
            }
        });
    }
    for (auto& borrower : borrowers) borrower.join();
    EXPECT_EQ(shared, 0) << "leases that found their connection already lent";
    const auto lease = pool.acquire();
    const auto count = velmora::db::sqlite::prepareFirst(lease->get(), "SELECT count(*) FROM n");
    ASSERT_EQ(sqlite3_step(count.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count.get(), 0), 8 * 200);
}

// Statements are kept prepared between calls: a reused one must start as a fresh one would.
TEST_F(DatabaseServiceTest, AReusedStatementKeepsNoValueOfItsLastUse) {
    const std::string insert = "INSERT INTO parent (id, name, score) VALUES (?, ?, ?)";
    service_.execute(kUrl, insert, json::array({1, "first", 2.5}));
    service_.execute(kUrl, insert, json::array({2}));
    service_.runTransaction(kUrl, {{insert, json::array({3, "third", 1})}, {insert, json::array({4})}});
    EXPECT_EQ(service_.select(kUrl, "SELECT id, name, score FROM parent ORDER BY id", json::array()),
              json::parse(R"J([{"id":1,"name":"first","score":2.5},{"id":2,"name":null,"score":null},
                              {"id":3,"name":"third","score":1.0},{"id":4,"name":null,"score":null}])J"));
}

TEST_F(DatabaseServiceTest, AReadLeftHalfwayHoldsNothingOpen) {
    for (int id = 1; id <= 3; ++id) service_.execute(kUrl, "INSERT INTO parent (id) VALUES (?)", json::array({id}));
    const std::string read = "SELECT id FROM parent ORDER BY id";
    EXPECT_EQ(errorOf([&] {
                  service_.selectRows(kUrl, read, json::array(), [](const auto&) { throw std::runtime_error("stop"); });
              }),
              "stop");
    // Another connection writes and folds the log back into the file: a read still open on the
    // kept statement would keep the checkpoint from finishing.
    auto other = velmora::db::sqlite::open((temp_.path() / "data.db").string(), SQLITE_OPEN_READWRITE);
    velmora::db::sqlite::execScript(other.get(), "INSERT INTO parent (id) VALUES (4)");
    const auto checkpoint = velmora::db::sqlite::prepareFirst(other.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(sqlite3_step(checkpoint.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(checkpoint.get(), 0), 0) << "a reader still holds the log";
    EXPECT_EQ(service_.select(kUrl, read, json::array()).size(), 4u);
}

// A statement kept from before a change of the schema runs on the new one: its rows carry the
// columns it has now, whether read whole or visited in place.
TEST_F(DatabaseServiceTest, AKeptStatementReadsTheColumnsOfTheSchemaItRunsOn) {
    service_.execute(kUrl, "INSERT INTO parent (id, name) VALUES (1, 'a')", json::array());
    // Two texts, each prepared and kept before the change.
    const std::string read = "SELECT * FROM parent";
    const std::string visit = "SELECT * FROM parent WHERE id > 0";
    EXPECT_EQ(service_.select(kUrl, read, json::array()).at(0).size(), 4u);
    service_.selectRows(kUrl, visit, json::array(), [](const auto&) {});

    service_.execute(kUrl, "ALTER TABLE parent ADD COLUMN note TEXT DEFAULT 'n'", json::array());
    EXPECT_EQ(service_.select(kUrl, read, json::array()),
              json::parse(R"J([{"id":1,"name":"a","score":null,"raw":null,"note":"n"}])J"));
    std::vector<std::string> visited;
    service_.selectRows(kUrl, visit, json::array(), [&](const velmora::db::ResultRow& row) {
        visited.push_back(std::string(row["name"].text) + std::string(row["note"].text));
    });
    EXPECT_EQ(visited, std::vector<std::string>{"an"});
}

// A page reads while other work changes the schema on another connection (a table made and
// dropped again and again). Each read must give its rows whole or fail with a clear error: a
// statement kept from before the change is brought up to the new schema, never read with the
// column names of the old one.
TEST_F(DatabaseServiceTest, ReadsGiveWholeRowsWhileAnotherConnectionChangesTheSchema) {
    service_.execute(kUrl, "INSERT INTO parent (id, name, score) VALUES (1, 'a', 0.5), (2, 'b', 1.5)", json::array());
    const std::string read = "SELECT * FROM parent ORDER BY id";
    const json expected = json::parse(R"J([{"id":1,"name":"a","score":0.5,"raw":null},
                                          {"id":2,"name":"b","score":1.5,"raw":null}])J");

    std::atomic<bool> reading{true};
    std::vector<std::string> writerErrors;
    std::thread writer([&] {
        for (int k = 0; reading && k < 100'000; ++k) {
            const std::string table = "probe_" + std::to_string(k % 3);
            try {
                service_.execute(kUrl, "CREATE TABLE IF NOT EXISTS " + table + " (a)", json::array());
                service_.execute(kUrl, "DROP TABLE " + table, json::array());
            } catch (const std::exception& error) {
                writerErrors.emplace_back(error.what());
            }
        }
    });

    int blank = 0;
    std::vector<std::string> errors;
    for (int k = 0; k < 20'000; ++k) {
        try {
            if (service_.select(kUrl, read, json::array()) != expected) ++blank;
            std::vector<std::pair<std::int64_t, std::string>> visited;
            service_.selectRows(kUrl, read, json::array(), [&](const velmora::db::ResultRow& row) {
                visited.emplace_back(row["id"].integer, std::string(row["name"].text));
            });
            if (visited != std::vector<std::pair<std::int64_t, std::string>>{{1, "a"}, {2, "b"}}) ++blank;
        } catch (const std::exception& error) {
            errors.emplace_back(error.what());
        }
    }
    reading = false;
    writer.join();

    EXPECT_EQ(blank, 0) << "reads that gave rows without their values";
    EXPECT_TRUE(errors.empty()) << errors.size() << " failed reads, the first: " << errors.front();
    EXPECT_TRUE(writerErrors.empty()) << writerErrors.front();
}

// The core's values are bound as the page's JSON values are: a whole number as a REAL (a text
// column keeps "5.0"), numbered parameters, a text whole with a NUL inside, values past the
// parameters ignored.
TEST_F(DatabaseServiceTest, AStreamedTransactionBindsTheCoresValuesAsThePagesAre) {
    using velmora::db::Params;
    const std::vector<std::pair<std::string, Params>> statements{
        {"INSERT INTO parent (id, name, score) VALUES (?, ?, ?)", {std::int64_t{1}, std::int64_t{5}, nullptr}},
        {"INSERT INTO parent (id, name, score) VALUES (?1, ?3, ?2)", {std::int64_t{2}, 2.5, std::string("a\0b", 3)}},
        {"INSERT INTO parent (id, name) VALUES (?, ?)", {std::int64_t{3}, std::string("三"), std::int64_t{9}}},
    };
    const auto stored = [&] {
        return service_.select(kUrl, "SELECT id, name, typeof(name) AS kind, score FROM parent ORDER BY id",
                               json::array());
    };
    std::vector<BatchStatement> page;
    for (const auto& [sql, values] : statements) page.push_back({sql, velmora::db::toJson(values)});
    service_.runTransaction(kUrl, page);
    const json fromPage = stored();
    service_.execute(kUrl, "DELETE FROM parent", json::array());

    service_.runTransaction(kUrl, [&](const velmora::db::StatementSink& run) {
        for (const auto& [sql, values] : statements) run(sql, values);
    });
    EXPECT_EQ(stored(), fromPage);
    EXPECT_EQ(fromPage, json::parse(R"J([{"id":1,"name":"5.0","kind":"text","score":null},
        {"id":2,"name":"a\u0000b","kind":"text","score":2.5},
        {"id":3,"name":"三","kind":"text","score":null}])J"));
}

// A streamed transaction runs each statement as it is handed over, reusing nothing of the last
// one's values; a failing statement in the middle, or a failure of the writer between two
// statements, leaves nothing of it written and no transaction open.
TEST_F(DatabaseServiceTest, AStreamedTransactionTakesEffectWholeOrNotAtAll) {
    const std::string insert = "INSERT INTO parent (id, name) VALUES (?, ?)";
    const auto stream = [&](const std::vector<int>& ids, int failAfter = 0) {
        service_.runTransaction(kUrl, [&](const velmora::db::StatementSink& run) {
            velmora::db::Params values{std::int64_t{0}, std::string()};
            for (const int id : ids) {
                values[0] = std::int64_t{id};
                values[1] = "n" + std::to_string(id);
                run(insert, values);
                if (id == failAfter) throw std::runtime_error("writer failed");
            }
        });
    };
    const auto names = [&] { return service_.select(kUrl, "SELECT id, name FROM parent ORDER BY id", json::array()); };
    stream({1, 2});
    const json written = json::parse(R"J([{"id":1,"name":"n1"},{"id":2,"name":"n2"}])J");
    EXPECT_EQ(names(), written);

    const std::string failure = errorOf([&] { stream({3, 1, 4}); });
    EXPECT_TRUE(failure.starts_with("statement failed: ")) << failure;
    EXPECT_NE(failure.find("UNIQUE constraint failed"), std::string::npos) << failure;
    EXPECT_EQ(names(), written);
    EXPECT_EQ(errorOf([&] { stream({5, 6, 7}, 6); }), "writer failed") << "the writer's own failure is not prefixed";
    EXPECT_EQ(names(), written);

    // The connection that ran the failed transactions serves the next one.
    stream({8});
    EXPECT_EQ(names().size(), 3u);
}
