#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/db/sqlite.h"

namespace velmora::db {

// Statements prepared on one connection, kept by their text for the next call with the same
// text: for a short statement, preparing costs more than running it. The least recently used
// statement goes when the cache is full. One borrower at a time, like the connection it serves.
class StatementCache {
public:
    // How the connection turns a text into its statement; its failures are thrown.
    using Prepare = sqlite::Statement (*)(sqlite3* db, std::string_view sql);

    explicit StatementCache(Prepare prepare, std::size_t capacity = 64) : prepare_(prepare), capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // A statement lent out of the cache. When the loan ends the statement is reset and its values
    // cleared, so it holds no read open and brings no value into its next use.
    class Loan {
    public:
        explicit Loan(sqlite3_stmt* statement) : statement_(statement) {}
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        ~Loan() {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
        sqlite3_stmt* get() const { return statement_; }

    private:
        sqlite3_stmt* statement_;
    };

    // The statement of `sql` on `db` (which must be the connection of every call), prepared the
    // first time; a text that fails to prepare is thrown and nothing is kept.
    Loan borrow(sqlite3* db, std::string_view sql);

    // Finalizes every kept statement: a connection closes only once none is left.
    void clear();

private:
    struct Entry {
        std::string sql;
        sqlite::Statement statement;
    };

    const Prepare prepare_;
    const std::size_t capacity_;
    std::list<Entry> entries_;                                                // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> bySql_;  // views of the entries' texts
};

}  // namespace velmora::db
