#pragma once

#include "shell/services/database/database_service.h"

#include <nlohmann/json.hpp>

namespace velmora::shell {

inline constexpr char kRunTransaction[] = "run_transaction";

// The statements of a `run_transaction` request: `db` a string, `statements` an array of
// [sql text, values array] pairs. A wrong shape throws bridge::ArgumentError before any work.
struct TransactionArguments {
    std::string db;
    std::vector<BatchStatement> statements;
};
TransactionArguments transactionArguments(const nlohmann::json& args);

// The command body: resolves with JSON null or throws the failure's text.
nlohmann::json run_transaction(DatabaseService& databases, const nlohmann::json& args);

}  // namespace velmora::shell
