/*
 * Derives the synced-table registry from the record table descriptions and builds the SQL that
 * applies, records and deletes synced rows. SYNC_TABLES builds the registry once, and
 * findSyncTable searches it by name. The statement builders paste the spec's table and column
 * names straight into SQL text, so their parameter order follows the spec's column order.
 */
#include "core/sync/sync_tables.h"

#include <algorithm>

#include "core/data/records.h"

namespace velmora::sync {

namespace {

// Parts are joined with ", "; an empty list gives "".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

// julianday gives null for unreadable text, and COALESCE turns that into 0.
std::string instant(const std::string& expression) { return "COALESCE(julianday(" + expression + "), 0)"; }

const std::vector<SyncTableSpec>& SYNC_TABLES() {
    // A function-local static is initialised once, on first call; entries follow the order of
    // describedTables.
    static const std::vector<SyncTableSpec> tables = [] {
        std::vector<SyncTableSpec> specs;
        for (const auto* described : describedTables()) {
            SyncTableSpec& spec = specs.emplace_back(SyncTableSpec{described->name, described->key, {}});
            for (const auto& column : described->columns) spec.columns.push_back(column.name);
        }
        return specs;
    }();
    return tables;
}

const SyncTableSpec* findSyncTable(std::string_view table) {
    const auto& tables = SYNC_TABLES();
    const auto found =
        std::find_if(tables.begin(), tables.end(), [&](const auto& spec) { return spec.table == table; });
    // The pointer refers into the static vector and stays valid for the life of the program.
    return found == tables.end() ? nullptr : &*found;
}

bool isSyncedTable(std::string_view table) { return findSyncTable(table) != nullptr; }

std::string buildUpsertSql(const SyncTableSpec& spec) {
    // One "?" per column, so values bind in the spec's column order.
    std::vector<std::string> placeholders(spec.columns.size(), "?");
    std::vector<std::string> updates;
    for (const auto& column : spec.columns)
        if (column != spec.pk) updates.push_back(column + " = excluded." + column);
    const std::string stored = spec.table + ".";
    const bool hasCreatedAt = std::find(spec.columns.begin(), spec.columns.end(), "created_at") != spec.columns.end();
    // When the stored row's created_at equals its updated_at, the fallback writer is '', so any
    // incoming device wins the tie; otherwise it is a parameter. For example, with equal times and
    // a recorded writer "b", an incoming "a" fails 'a' >= 'b' and the row stays. The SQL always
    // takes the columns plus two parameters.
    const std::string unrecordedWriter =
        hasCreatedAt ? "CASE WHEN " + stored + "created_at = " + stored + "updated_at THEN '' ELSE ? END" : "?";
    return "INSERT INTO " + spec.table + " (" + joined(spec.columns) + ") VALUES (" + joined(placeholders) +
           ") ON CONFLICT(" + spec.pk + ") DO UPDATE SET " + joined(updates) + " WHERE " +
           instant(stored + "updated_at") + " < " + instant("excluded.updated_at") + " OR (" +
           instant(stored + "updated_at") + " = " + instant("excluded.updated_at") +
           " AND ? >= COALESCE((SELECT w.device_uuid FROM sync_row_writers w WHERE " + "w.entity_table = '" +
           spec.table + "' AND w.entity_key = " + stored + spec.pk + " AND w.updated_at = " + stored + "updated_at), " +
           unrecordedWriter + "))";
}

std::string buildCaptureSql(const SyncTableSpec& spec, const std::vector<std::string>& given) {
    std::vector<std::string> members;
    for (const auto& column : spec.columns) {
        // COALESCE reads the column only when the parameter is null.
        const bool isGiven = std::find(given.begin(), given.end(), column) != given.end();
        // A given column "title" becomes "'title', COALESCE(?, title)"; only given columns consume
        // a parameter.
        members.push_back("'" + column + "', " + (isGiven ? "COALESCE(?, " + column + ")" : column));
    }
    // Selects the row by last_insert_rowid, so the statement must follow the insert on the same
    // connection; the device is '' when no device_uuid is stored.
    return "INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid) "
           "SELECT lower(hex(randomblob(16))), '" +
           spec.table + "', CAST(" + spec.pk + " AS TEXT), 'upsert', json_object(" + joined(members) +
           "), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
           "COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '') FROM " +
           spec.table + " WHERE rowid = last_insert_rowid()";
}

std::string buildDeleteSql(const SyncTableSpec& spec) {
    // Spares any row whose updated_at is later than the given time, with unreadable times compared
    // as 0.
    return "DELETE FROM " + spec.table + " WHERE " + spec.pk + " = ? AND " + instant("updated_at") +
           " <= " + instant("?");
}

}  // namespace velmora::sync
