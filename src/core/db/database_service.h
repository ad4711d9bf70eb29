#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/db_connection.h"
#include "core/db/result_row.h"

namespace velmora::db {

// The shell's database service and its run_transaction command, as the desktop core calls
// them in-process. Every operation throws std::runtime_error carrying the service's error
// text unchanged. Values and rows travel as JSON, as on the bridge; a transaction's values go as
// the core made them, so that long texts are not copied.
class DatabaseService {
public:
    virtual ~DatabaseService() = default;

    // Opens the database named by the connection string (creating the folder and the file,
    // applying the registered migrations) and answers the name under which it is held.
    virtual std::string load(const std::string& url) = 0;
    // One statement with positional values (a JSON array); answers {rowsAffected, lastInsertId}.
    virtual nlohmann::json execute(const std::string& db, const std::string& sql, const nlohmann::json& values) = 0;
    // The rows (a JSON array of objects keyed by column name).
    virtual nlohmann::json select(const std::string& db, const std::string& sql, const nlohmann::json& values) = 0;
    // The same rows visited in place (see DbConnection::selectRows); this default visits those
    // of select.
    virtual void selectRows(const std::string& db, const std::string& sql, const nlohmann::json& values,
                            const RowVisitor& visit);
    // Closes the named database, or every database when none is named.
    virtual void close(const std::optional<std::string>& db) = 0;
    // The statements that `write` hands to the sink, run as it makes them between BEGIN and
    // COMMIT on the named database, their values bound as they are (every number as a REAL, as
    // run_transaction binds them): all take effect or, when a statement or `write` itself fails,
    // none does. `write` must not use the service.
    virtual void runTransaction(const std::string& db, const std::function<void(const StatementSink&)>& write) = 0;

    // Where the named database stands (see CommitStamp); nullopt where the service cannot tell.
    virtual std::optional<CommitStamp> commitStamp(const std::string& /*db*/) { return std::nullopt; }

    // Pages copied so far and in all, for long copies of the database file.
    using CopyProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    // Writes a consistent copy of the open database to a new file at `target` inside the backup
    // folder (a taken name gets a numbered suffix; nothing is overwritten) and answers the path
    // written. Services without database files refuse.
    virtual std::string backupTo(const std::string& db, const std::string& target, const CopyProgress& progress);
    // Replaces the database's file with a checked copy of the backup file `source`, keeping the
    // previous file beside it; afterwards the database stays closed until the program restarts.
    // A failure leaves the database file as it was. Services without database files refuse.
    virtual void restoreFrom(const std::string& db, const std::string& source, const CopyProgress& progress);
};

}  // namespace velmora::db
