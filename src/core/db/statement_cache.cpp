/*
 * Lends prepared statements kept in a use-ordered list indexed by their text: a hit moves its
 * entry to the front, and a miss prepares, evicts the oldest when full, then inserts first.
 */
#include "core/db/statement_cache.h"

namespace velmora::db {

StatementCache::Loan StatementCache::borrow(sqlite3* db, std::string_view sql) {
    if (const auto found = bySql_.find(sql); found != bySql_.end()) {
        entries_.splice(entries_.begin(), entries_, found->second);
        return Loan(found->second->statement.get());
    }
    // Preparing before evicting means a text that throws leaves the cache untouched.
    sqlite::Statement statement = prepare_(db, sql);
    if (entries_.size() >= capacity_) {
        bySql_.erase(entries_.back().sql);
        entries_.pop_back();
    }
    entries_.push_front({std::string(sql), std::move(statement)});
    bySql_.emplace(entries_.front().sql, entries_.begin());
    return Loan(entries_.front().statement.get());
}

void StatementCache::clear() {
    bySql_.clear();
    entries_.clear();
}

}  // namespace velmora::db
