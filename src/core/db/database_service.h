#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::db {

// The shell's database service and its run_transaction command, as the desktop core calls
// them in-process. Every operation throws std::runtime_error carrying the service's error
// text unchanged. Values and rows travel as JSON, as on the bridge.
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
    // Closes the named database, or every database when none is named.
    virtual void close(const std::optional<std::string>& db) = 0;
    // The command run_transaction with its argument record {db, statements}.
    virtual void runTransaction(const nlohmann::json& args) = 0;
};

}  // namespace velmora::db
