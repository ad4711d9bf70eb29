#pragma once

#include <memory>
#include <mutex>

#include "core/db/db_connection.h"
#include "core/db/sqlite.h"
#include "core/db/statement_cache.h"

namespace velmora::db {

// Browser mode's database: a private in-memory SQLite database, made fresh with every
// migration for every session and gone when the session ends. Foreign keys are not
// enforced here, so reference actions do not run.
class BrowserDb final : public DbConnection {
public:
    static std::shared_ptr<BrowserDb> load();

    std::vector<Row> select(const std::string& sql, const Params& params) override;
    void selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) override;
    // Runs only the first statement of the text.
    ExecResult execute(const std::string& sql, const Params& params) override;
    void close() override;
    std::optional<platform::Bytes> exportDb() override;
    void replaceWithImage(const platform::Bytes& image) override;
    // The pages of an in-memory database all live in its page cache.
    std::size_t heapBytes() override;

private:
    explicit BrowserDb(sqlite::Database db);
    sqlite3* handle();  // the open database; throws "database not loaded" after close

    std::mutex mutex_;
    sqlite::Database db_;
    // Emptied before the database closes, and declared after it so that it goes first.
    StatementCache statements_{sqlite::prepareFirst};
};

}  // namespace velmora::db
