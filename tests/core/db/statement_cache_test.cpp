#include "core/db/statement_cache.h"

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

std::int64_t stepValue(sqlite3_stmt* statement, std::int64_t value) {
    sqlite3_bind_int64(statement, 1, value);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    return sqlite3_column_int64(statement, 0);
}

sqlite::Database memoryDb() { return sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

int prepared = 0;
sqlite::Statement countingPrepare(sqlite3* db, std::string_view sql) {
    ++prepared;
    return sqlite::prepareFirst(db, sql);
}

// More texts than the cache holds, in turns, so every borrow past the first round prepares
// again after an eviction: each text must still run its own statement.
TEST(StatementCache, EvictedTextsComeBackAsTheirOwnStatements) {
    const auto db = memoryDb();
    StatementCache cache(sqlite::prepareFirst, 2);
    for (int round = 0; round < 4; ++round)
        for (std::int64_t offset : {10, 20, 30, 20}) {
            const auto loan = cache.borrow(db.get(), "SELECT ? + " + std::to_string(offset));
            EXPECT_EQ(stepValue(loan.get(), round), round + offset);
        }
}

TEST(StatementCache, KeepsTheRecentlyUsedAndPreparesOnlyWhatItLacks) {
    const auto db = memoryDb();
    StatementCache cache(countingPrepare, 2);
    prepared = 0;
    const auto use = [&](const std::string& sql) { (void)cache.borrow(db.get(), sql); };
    use("SELECT 1");
    use("SELECT 2");
    use("SELECT 1");  // now the most recent: "SELECT 2" is the one to go
    use("SELECT 3");
    EXPECT_EQ(prepared, 3);
    use("SELECT 1");
    EXPECT_EQ(prepared, 3) << "kept";
    use("SELECT 2");
    EXPECT_EQ(prepared, 4) << "dropped when the cache was full";
}

TEST(StatementCache, TextThatFailsToPrepareIsRefusedEveryTime) {
    const auto db = memoryDb();
    StatementCache cache(countingPrepare);
    prepared = 0;
    for (int attempt = 0; attempt < 2; ++attempt) EXPECT_THROW(cache.borrow(db.get(), "SELEC 1"), std::runtime_error);
    EXPECT_EQ(prepared, 2);
    const auto loan = cache.borrow(db.get(), "SELECT ? * 2");
    EXPECT_EQ(stepValue(loan.get(), 21), 42);
}

// A loan ends with its statement reset and its values cleared, so the connection can close once
// the cache is emptied, and no value or open read passes to the next borrower.
TEST(StatementCache, ALoanEndsWithTheStatementResetAndItsValuesCleared) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    {
        StatementCache cache(sqlite::prepareFirst);
        sqlite::execScript(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)");
        {
            const auto loan = cache.borrow(db, "SELECT x, ? FROM t");
            sqlite3_bind_int64(loan.get(), 1, 7);
            ASSERT_EQ(sqlite3_step(loan.get()), SQLITE_ROW);  // left on its first row
        }
        EXPECT_NE(sqlite3_next_stmt(db, nullptr), nullptr) << "kept for the next borrower";
        {
            const auto loan = cache.borrow(db, "SELECT x, ? FROM t");
            EXPECT_FALSE(sqlite3_stmt_busy(loan.get())) << "no read left open";
            ASSERT_EQ(sqlite3_step(loan.get()), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int64(loan.get(), 0), 1) << "starts from the first row";
            EXPECT_EQ(sqlite3_column_type(loan.get(), 1), SQLITE_NULL) << "no value of the last use";
        }
        cache.clear();
        EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr) << "every statement finalized";
    }
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

}  // namespace
}  // namespace velmora::db
