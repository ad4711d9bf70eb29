#include "core/backup/database_check.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/db/bookkeeping_tables.h"
#include "core/db/lookup_indexes.h"

namespace velmora::backup {

namespace {

// The schema's objects by type and name: the table they belong to and their SQL as stored.
using Schema = std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;

Schema schemaOf(sqlite3* db) {
    const auto statement = db::sqlite::prepareFirst(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    Schema schema;
    const auto text = [&](int column) {
        const auto* value = sqlite3_column_text(statement.get(), column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    int code;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) schema[{text(0), text(1)}] = {text(2), text(3)};
    if (code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    return schema;
}

// Whether the candidate holds every object of the reference as it is there, and nothing else
// but the objects that the program makes as it runs (the sync's tables for this device, the
// lookup indexes), each exactly as the program makes it. Those are added to the reference here.
bool fitsReference(const Schema& candidate, sqlite3* reference) {
    const Schema required = schemaOf(reference);
    // One that names a table the recorded version lacks is simply not allowed.
    for (const std::string& sql : db::bookkeepingTableStatements())
        sqlite3_exec(reference, sql.c_str(), nullptr, nullptr, nullptr);
    for (const std::string& sql : db::lookupIndexStatements())
        sqlite3_exec(reference, sql.c_str(), nullptr, nullptr, nullptr);
    const Schema allowed = schemaOf(reference);
    for (const auto& [key, object] : required) {
        const auto found = candidate.find(key);
        if (found == candidate.end() || found->second != object) return false;
    }
    for (const auto& [key, object] : candidate) {
        const auto known = allowed.find(key);
        if (known == allowed.end() || known->second != object) return false;
    }
    return true;
}

// Whether the pragma answers nothing but "ok" (integrity) or nothing at all (foreign keys).
bool pragmaClean(sqlite3* db, std::string_view pragma, bool answersOk) {
    const auto statement = db::sqlite::prepareFirst(db, pragma);
    const int code = sqlite3_step(statement.get());
    if (code == SQLITE_DONE) return !answersOk;
    if (code != SQLITE_ROW || !answersOk) return false;
    const auto* first = sqlite3_column_text(statement.get(), 0);
    return first && std::string_view(reinterpret_cast<const char*>(first)) == "ok" &&
           sqlite3_step(statement.get()) == SQLITE_DONE;
}

[[noreturn]] void refuse(std::string_view message) { throw std::runtime_error(std::string(message)); }

}  // namespace

bool hasSqliteHeader(std::string_view bytes) {
    static constexpr std::string_view header("SQLite format 3\0", 16);
    return bytes.substr(0, header.size()) == header;
}

void checkRestorableDatabase(sqlite3* candidate, const RestoreCheck& check) {
    bool intact = false;
    try {
        intact = pragmaClean(candidate, "PRAGMA integrity_check", true);
    } catch (const std::exception&) {
    }
    if (!intact) refuse(DAMAGED_BACKUP_ERROR);

    bool ours = false;
    try {
        const auto reference = check.reference(candidate);
        ours = fitsReference(schemaOf(candidate), reference.get());
    } catch (const std::exception&) {
    }
    if (!ours) refuse(FOREIGN_DATABASE_ERROR);

    if (!check.foreignKeys) return;
    bool keysHold = false;
    try {
        keysHold = pragmaClean(candidate, "PRAGMA foreign_key_check", false);
    } catch (const std::exception&) {
    }
    if (!keysHold) refuse(DAMAGED_BACKUP_ERROR);
}

}  // namespace velmora::backup
