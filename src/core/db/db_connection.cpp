#include "core/db/db_connection.h"

namespace velmora::db {

void DbConnection::runTransaction(const std::function<void(const StatementSink&)>& write) {
    execute("BEGIN", {});
    try {
        write([this](const std::string& sql, const Params& params) { execute(sql, params); });
        execute("COMMIT", {});
    } catch (...) {
        // A failing ROLLBACK throws its own error in place of the statement's.
        execute("ROLLBACK", {});
        throw;
    }
}

}  // namespace velmora::db
