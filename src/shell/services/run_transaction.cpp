/*
 * Parses a run_transaction request into a database name and a list of statement pairs, then hands
 * the whole list to the database service in one call, so every pair is checked before any
 * statement reaches the database.
 */
#include "shell/services/run_transaction.h"

#include "bridge/arguments.h"

namespace velmora::shell {

using nlohmann::json;

TransactionArguments transactionArguments(const json& args) {
    TransactionArguments parsed{bridge::stringArg(args, "db", kRunTransaction), {}};
    // An empty statements array passes this loop and still reaches runTransaction with no
    // statements.
    for (const json& pair : bridge::arrayArg(args, "statements", kRunTransaction)) {
        // Rejects entries such as ["INSERT ...", 5] or a three-element entry; an empty values
        // array is accepted.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_array())
            throw bridge::ArgumentError("statements", kRunTransaction,
                                        "expected an array of [sql text, values array] pairs");
        parsed.statements.push_back({pair[0].get<std::string>(), pair[1]});
    }
    return parsed;
}

json run_transaction(DatabaseService& databases, const json& args) {
    const TransactionArguments parsed = transactionArguments(args);
    databases.runTransaction(parsed.db, parsed.statements);
    return nullptr;
}

}  // namespace velmora::shell
