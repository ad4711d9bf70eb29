/*
 * Adapts DatabaseService to DbConnection. Each call forwards the stored database name, with the
 * parameters turned into a JSON array, and turns JSON answers back into rows or an ExecResult.
 * DatabaseService also gets two defaults here: row visiting built on select, and file copies that
 * throw.
 */
#include "core/db/service_connection.h"

#include <stdexcept>

namespace velmora::db {

namespace {

// A missing key, a value that is not a number, or an answer that is not an object each give 0. A
// float such as 3.0 is truncated to 3.
std::int64_t numberOrZero(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object()) return 0;
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_number()) return 0;
    return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>()) : it->get<std::int64_t>();
}

}  // namespace

ServiceConnection::ServiceConnection(DatabaseService& service, std::string name)
    : service_(service), name_(std::move(name)) {}

std::vector<Row> ServiceConnection::select(const std::string& sql, const Params& params) {
    auto rows = service_.select(name_, sql, toJson(params));
    // An answer that is not an array yields no rows rather than an error.
    if (!rows.is_array()) return {};
    // Move iterators take each element out of the answer instead of copying it.
    return std::vector<Row>(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

void ServiceConnection::selectRows(const std::string& sql, const Params& params, const RowVisitor& visit) {
    service_.selectRows(name_, sql, toJson(params), visit);
}

ExecResult ServiceConnection::execute(const std::string& sql, const Params& params) {
    const auto answer = service_.execute(name_, sql, toJson(params));
    return {numberOrZero(answer, "rowsAffected"), numberOrZero(answer, "lastInsertId")};
}

void ServiceConnection::close() { service_.close(std::nullopt); }

void ServiceConnection::runTransaction(const std::function<void(const StatementSink&)>& write) {
    service_.runTransaction(name_, write);
}

std::string ServiceConnection::backupDatabaseFile(const std::string& target, const CopyProgress& progress) {
    return service_.backupTo(name_, target, progress);
}

void ServiceConnection::restoreDatabaseFile(const std::string& source, const CopyProgress& progress) {
    service_.restoreFrom(name_, source, progress);
}

void DatabaseService::selectRows(const std::string& db, const std::string& sql, const nlohmann::json& values,
                                 const RowVisitor& visit) {
    auto rows = select(db, sql, values);
    if (!rows.is_array()) return;
    // Each JsonRow refers to an element of rows, which lives until the loop ends. So any text a
    // visitor reads stays valid for the whole visit.
    for (const auto& row : rows) visit(JsonRow(row));
}

std::string DatabaseService::backupTo(const std::string&, const std::string&, const CopyProgress&) {
    throw std::runtime_error("database file copies are not available here");
}

void DatabaseService::restoreFrom(const std::string&, const std::string&, const CopyProgress&) {
    throw std::runtime_error("database file copies are not available here");
}

}  // namespace velmora::db
