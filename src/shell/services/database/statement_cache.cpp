/*
 * Keeps prepared statements in most-recently-used order, found by their SQL text, and lends them
 * out while keeping ownership of them.
 */
#include "shell/services/database/statement_cache.h"

namespace velmora::shell {

StatementCache::Loan StatementCache::borrow(sqlite3* db, const std::string& sql) {
    if (const auto found = bySql_.find(sql); found != bySql_.end()) {
        entries_.splice(entries_.begin(), entries_, found->second);
        return Loan(found->second->statement.get());
    }
    // Preparing before evicting means a statement that fails to prepare leaves the cache
    // unchanged.
    db::sqlite::Statement statement = prepareSingle(db, sql);
    if (entries_.size() >= capacity_) {
        bySql_.erase(entries_.back().sql);
        entries_.pop_back();
    }
    entries_.push_front({sql, std::move(statement)});
    bySql_.emplace(entries_.front().sql, entries_.begin());
    return Loan(entries_.front().statement.get());
}

}  // namespace velmora::shell
