/*
 * Tests run_transaction, the command that takes {"db", "statements"} arguments and runs each [sql,
 * values] pair in one transaction on a DatabaseService. The fixture loads a small schema into a
 * temporary folder. runArgs calls the command directly and reduces the outcome to "" or the error
 * text, and rows reads back through the same service. The tests cover commit order, rollback on
 * statement or commit failure, argument checks before anything runs, how JSON values bind to
 * parameters, and routing by invoke_handler through a work queue to a reply.
 */
#include "shell/services/run_transaction.h"
#include "bridge/arguments.h"
#include "shell/commands.h"
#include "shell/services/database/database_service.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>

using namespace velmora::shell;
using nlohmann::json;

namespace {

// The only url loaded by the fixture; every other spelling must be refused as not loaded.
constexpr char kUrl[] = "sqlite:velmora-finance.db";

// The CHECK on c lets a test force one statement to fail, and the deferred foreign key on child
// fails only at COMMIT.
const Migration kSchema{1, "test schema", R"(
CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT, r REAL, c INTEGER CHECK (c IS NULL OR c >= 0));
CREATE TABLE parent (id INTEGER PRIMARY KEY);
CREATE TABLE child (id INTEGER PRIMARY KEY,
                    parent_id INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);
)"};

class RunTransactionTest : public ::testing::Test {
protected:
    // temp_ is declared before service_, so it is constructed first and its path is valid when
    // service_ is built from it.
    RunTransactionTest() : service_(temp_.path(), {{kUrl, {kSchema}}}) { service_.load(kUrl); }

    // The command as the page sends it: the error text, or "" when it resolved with null.
    std::string runArgs(const json& args) {
        try {
            const json result = run_transaction(service_, args);
            // A successful command must resolve with null.
            EXPECT_TRUE(result.is_null());
            return "";
        } catch (const std::exception& error) {
            return error.what();
        }
    }
    std::string run(const json& statements, const std::string& db = kUrl) {
        return runArgs(json{{"db", db}, {"statements", statements}});
    }

    json rows(const std::string& sql) { return service_.select(kUrl, sql, json::array()); }

    TempFolder temp_;
    DatabaseService service_;
};

}  // namespace

TEST_F(RunTransactionTest, AnEmptyBatchCommitsNothing) {
    EXPECT_EQ(run(json::array()), "");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"J([{"n":0}])J"));
}

TEST_F(RunTransactionTest, CommitsEveryStatementInOrder) {
    // The UPDATE sees the row the INSERT just made, so running in order turns "a" into "ab".
    EXPECT_EQ(run(json::parse(R"J([["INSERT INTO t (id, s) VALUES (?, ?)", [1, "a"]],
                                 ["UPDATE t SET s = s || ? WHERE id = ?", ["b", 1]]])J")),
              "");
    EXPECT_EQ(rows("SELECT id, s FROM t"), json::parse(R"J([{"id":1,"s":"ab"}])J"));
}

TEST_F(RunTransactionTest, RefusesADatabaseThatIsNotLoaded) {
    // Neither a different scheme, a missing scheme, a different file nor an empty string matches
    // the loaded url.
    for (const std::string db : {"sqlite:other.db", "sqlite3:velmora-finance.db", "velmora-finance.db", ""})
        EXPECT_EQ(run(json::array(), db), "database not loaded: " + db);
}

TEST_F(RunTransactionTest, StopsAtTheFirstFailingStatementAndKeepsNothing) {
    // The second insert breaks c >= 0; a count of 0 afterwards shows the first insert was undone
    // as well.
    const std::string error = run(json::parse(R"J([
        ["INSERT INTO t (id, c) VALUES (1, 1)", []],
        ["INSERT INTO t (id, c) VALUES (2, -1)", []],
        ["INSERT INTO t (id, c) VALUES (3, 1)", []]])J"));
    EXPECT_TRUE(error.starts_with("statement failed: ")) << error;
    EXPECT_NE(error.find("CHECK constraint failed"), std::string::npos) << error;
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"J([{"n":0}])J"));
}

TEST_F(RunTransactionTest, AFailedCommitRollsBack) {
    // The deferred foreign key is only checked at COMMIT; the connection has enforcement on.
    const std::string error = run(json::parse(R"J([["INSERT INTO child (id, parent_id) VALUES (1, 99)", []]])J"));
    // 787 is SQLite's extended result code for a foreign key constraint failure.
    EXPECT_EQ(error, "commit failed: (code 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM child"), json::parse(R"J([{"n":0}])J"));
}

TEST_F(RunTransactionTest, AConnectionServesTheNextRequestWithoutTheFailedTransaction) {
    // With a single connection the next request must reuse the one that ran the failed
    // transaction.
    DatabaseService single(temp_.path(), {}, {.maxConnections = 1});
    single.load(kUrl);
    const json failing =
        json::parse(R"J([["INSERT INTO t (id) VALUES (5)", []], ["INSERT INTO nowhere VALUES (1)", []]])J");
    EXPECT_THROW(single.runTransaction(kUrl, transactionArguments({{"db", kUrl}, {"statements", failing}}).statements),
                 std::runtime_error);
    // The one connection runs this outside any transaction: it is visible to other connections.
    single.execute(kUrl, "INSERT INTO t (id) VALUES (6)", json::array());
    // Read through the fixture's separate service: only row 6 is visible, so it was committed and
    // row 5 was rolled back.
    EXPECT_EQ(rows("SELECT id FROM t"), json::parse(R"J([{"id":6}])J"));
}

TEST_F(RunTransactionTest, CannotCopyTheDatabaseOutOrAttachAnother) {
    const std::string copy = (temp_.path() / "copy.db").string();
    // Both batches must fail; the copy file never appears and the insert before VACUUM INTO is
    // rolled back.
    EXPECT_NE(run(json::array({json::array({"INSERT INTO t (id) VALUES (1)", json::array()}),
                               json::array({"VACUUM INTO ?", json::array({copy})})})),
              "");
    EXPECT_NE(run(json::array({json::array({"ATTACH DATABASE ? AS o", json::array({copy})})})), "");
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"J([{"n":0}])J")) << "the batch was rolled back";
}

TEST_F(RunTransactionTest, RefusesAWrongArgumentShapeBeforeAnythingRuns) {
    const json insert = json::parse(R"J(["INSERT INTO t (id) VALUES (1)", []])J");
    // Each case names the argument key its error message must cite.
    const struct {
        const char* name;
        json args;
        const char* key;
    } cases[] = {
        {"db missing", {{"statements", json::array()}}, "db"},
        {"db not a text", {{"db", 1}, {"statements", json::array()}}, "db"},
        {"statements missing", {{"db", kUrl}}, "statements"},
        {"statements not an array", {{"db", kUrl}, {"statements", "INSERT"}}, "statements"},
        {"pair of one", {{"db", kUrl}, {"statements", {insert, json::array({"SELECT 1"})}}}, "statements"},
        {"pair of three",
         {{"db", kUrl}, {"statements", {insert, json::array({"SELECT 1", json::array(), 1})}}},
         "statements"},
        {"text not a string", {{"db", kUrl}, {"statements", {insert, json::array({1, json::array()})}}}, "statements"},
        {"values not an array", {{"db", kUrl}, {"statements", {insert, json::array({"SELECT 1", 1})}}}, "statements"},
        {"element not an array", {{"db", kUrl}, {"statements", {insert, "SELECT 1"}}}, "statements"},
    };
    for (const auto& c : cases) {
        const std::string error = runArgs(c.args);
        EXPECT_TRUE(error.starts_with(std::string("invalid args `") + c.key + "` for command `run_transaction`: "))
            << c.name << ": " << error;
    }
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"J([{"n":0}])J"));
}

TEST_F(RunTransactionTest, BindsValuesByTheirJsonKind) {
    // The expected rows show JSON numbers bind as floating values: 5 becomes integer 5 in n
    // through INTEGER affinity but the text "5.0" in s, and an integer above 2^53 loses precision.
    // Booleans bind as the texts true and false, null as NULL, and arrays and objects as their
    // JSON dump with object keys sorted.
    EXPECT_EQ(run(json::parse(R"J([
        ["INSERT INTO t (id, n, s) VALUES (1, ?, ?)", [5, 5]],
        ["INSERT INTO t (id, n, s) VALUES (2, ?, ?)", [true, false]],
        ["INSERT INTO t (id, n, s, r) VALUES (3, ?, ?, ?)", [null, [1, "a", {"k": null}], 2.5]],
        ["INSERT INTO t (id, s) VALUES (4, ?)", [{"b": 1, "a": [true]}]],
        ["INSERT INTO t (id, s) VALUES (5, ?)", [9007199254740993]]])J")),
              "");
    EXPECT_EQ(rows("SELECT id, n, typeof(n) AS nt, s, typeof(s) AS st, r FROM t ORDER BY id"), json::parse(R"J([
        {"id":1,"n":5,"nt":"integer","s":"5.0","st":"text","r":null},
        {"id":2,"n":"true","nt":"text","s":"false","st":"text","r":null},
        {"id":3,"n":null,"nt":"null","s":"[1,\"a\",{\"k\":null}]","st":"text","r":2.5},
        {"id":4,"n":null,"nt":"null","s":"{\"a\":[true],\"b\":1}","st":"text","r":null},
        {"id":5,"n":null,"nt":"null","s":"9.00719925474099e+15","st":"text","r":null}])J"));
}

// Texts are bound as they are: a NUL inside does not end one, and a trigger's function reads the
// whole text.
TEST_F(RunTransactionTest, TextsKeepEveryByte) {
    // The trigger passes NEW.s through json_object into copied, so the test can check the text a
    // SQL function receives, not only the stored value.
    ASSERT_EQ(run(json::parse(R"J([["CREATE TABLE copied (s TEXT)", []],
        ["CREATE TRIGGER copy AFTER INSERT ON t BEGIN INSERT INTO copied VALUES (json_object('s', NEW.s)); END", []]])J")),
              "");
    // Texts covering a 1 MiB run, an embedded NUL, the empty string, and non-ASCII with a newline
    // and quotes.
    const std::vector<std::string> texts{std::string(1 << 20, 'x'), std::string("a\0b", 3), "", "改行\n\"引用\""};
    json statements = json::array();
    for (std::size_t i = 0; i < texts.size(); ++i)
        statements.push_back({"INSERT INTO t (id, s) VALUES (?, ?)", {i + 1, texts[i]}});
    ASSERT_EQ(run(statements), "");
    const json stored = rows("SELECT s FROM t ORDER BY id");
    const json copied = rows("SELECT s FROM copied ORDER BY rowid");
    ASSERT_EQ(stored.size(), texts.size());
    ASSERT_EQ(copied.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(stored[i]["s"], texts[i]) << "text " << i;
        // The trigger's JSON is parsed back and its s member must equal the original, embedded NUL
        // included.
        EXPECT_EQ(json::parse(copied[i]["s"].get<std::string>())["s"], texts[i]) << "text " << i;
    }
}

TEST_F(RunTransactionTest, BindsPositionalAndNumberedParameters) {
    // Missing values leave their parameters NULL and extra values are ignored. ?N and $N take the
    // Nth value, so ?3 with two values also binds NULL.
    EXPECT_EQ(run(json::parse(R"J([
        ["INSERT INTO t (id, s, c) VALUES (1, ?, ?)", ["only one"]],
        ["INSERT INTO t (id, s) VALUES (2, ?)", ["first", "ignored", "ignored too"]],
        ["INSERT INTO t (id, s, n) VALUES (3, ?2, ?1)", [7, "second"]],
        ["INSERT INTO t (id, s, n) VALUES (4, $2, $1)", [8, "dollar"]],
        ["INSERT INTO t (id, s, n) VALUES (5, ?1, ?3)", ["a", "b"]]])J")),
              "");
    EXPECT_EQ(rows("SELECT id, s, n, c FROM t ORDER BY id"), json::parse(R"J([
        {"id":1,"s":"only one","n":null,"c":null},
        {"id":2,"s":"first","n":null,"c":null},
        {"id":3,"s":"second","n":7,"c":null},
        {"id":4,"s":"dollar","n":8,"c":null},
        {"id":5,"s":"a","n":null,"c":null}])J"));
}

TEST_F(RunTransactionTest, ANamedParameterFailsTheStatement) {
    // :s, @s and $s are all named forms and fail with the same message prefix, even though a value
    // is supplied.
    for (const std::string sql : {"INSERT INTO t (id, s) VALUES (1, :s)", "INSERT INTO t (id, s) VALUES (1, @s)",
                                  "INSERT INTO t (id, s) VALUES (1, $s)"}) {
        const std::string error = run(json::array({json::array({sql, json::array({"x"})})}));
        EXPECT_TRUE(error.starts_with("statement failed: named parameter")) << error;
    }
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"J([{"n":0}])J"));
}

TEST_F(RunTransactionTest, InvokeHandlerTakesOnlyTheExactCommandName) {
    std::vector<std::function<void()>> queued;
    // The queue stores work items instead of running them, so the test controls when the command
    // body executes.
    const OwnCommands commands{service_, [&queued](std::function<void()> work) { queued.push_back(std::move(work)); }};
    std::vector<json> replies;
    const velmora::bridge::Responder responder(
        42, [&replies](std::string reply) { replies.push_back(json::parse(reply)); });
    const json args{{"db", kUrl}, {"statements", json::parse(R"J([["INSERT INTO t (id) VALUES (1)", []]])J")}};

    // Case changes, a trailing space and a hyphen are not matched; the handler returns false and
    // queues nothing.
    for (const std::string name : {"Run_Transaction", "run_transaction ", "RUN_TRANSACTION", "run-transaction"})
        EXPECT_FALSE(invoke_handler(commands, {42, "", name, args}, responder)) << name;
    EXPECT_TRUE(queued.empty());

    EXPECT_TRUE(invoke_handler(commands, {42, "", "run_transaction", args}, responder));
    // The handler only queues the work; the reply arrives when that work runs.
    EXPECT_TRUE(replies.empty()) << "the body runs on the worker pool, not in the handler";
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    // The reply carries the responder's id 42, ok true and the null result.
    EXPECT_EQ(replies, std::vector<json>{json::parse(R"J({"id":42,"ok":true,"result":null})J")});
    EXPECT_EQ(rows("SELECT id FROM t"), json::parse(R"J([{"id":1}])J"));
}
