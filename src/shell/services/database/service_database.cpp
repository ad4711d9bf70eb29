/*
 * Forwards each call to the DatabaseService held as databases_. Writes and transactions go through
 * Lane::Own, which keeps their commits out of the pool's commit stamp as the service header
 * describes. The result of execute is reshaped into a JSON object.
 */
#include "shell/services/database/service_database.h"

namespace velmora::shell {

using nlohmann::json;

std::string ServiceDatabase::load(const std::string& url) { return databases_.load(url); }

json ServiceDatabase::execute(const std::string& db, const std::string& sql, const json& values) {
    const ExecResult result = databases_.execute(db, sql, values, Lane::Own);
    // The object carries the keys rowsAffected and lastInsertId.
    return {{"rowsAffected", result.rowsAffected}, {"lastInsertId", result.lastInsertId}};
}

json ServiceDatabase::select(const std::string& db, const std::string& sql, const json& values) {
    return databases_.select(db, sql, values);
}

void ServiceDatabase::selectRows(const std::string& db, const std::string& sql, const json& values,
                                 const db::RowVisitor& visit) {
    databases_.selectRows(db, sql, values, visit);
}

void ServiceDatabase::close(const std::optional<std::string>& db) { databases_.close(db); }

std::optional<db::CommitStamp> ServiceDatabase::commitStamp(const std::string& db) {
    // The optional always holds a value here: an unloaded or restored database throws rather than
    // giving an empty result.
    return databases_.commitStamp(db);
}

void ServiceDatabase::runTransaction(const std::string& db,
                                     const std::function<void(const db::StatementSink&)>& write) {
    // Unlike the batch form of the service, which uses Lane::Shared, these transactions run on the
    // own lane.
    databases_.runTransaction(db, write, Lane::Own);
}

std::string ServiceDatabase::backupTo(const std::string& db, const std::string& target, const CopyProgress& progress) {
    return databases_.backupTo(db, target, progress);
}

void ServiceDatabase::restoreFrom(const std::string& db, const std::string& source, const CopyProgress& progress) {
    databases_.restoreFrom(db, source, progress);
}

}  // namespace velmora::shell
