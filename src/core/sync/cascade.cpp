#include "core/sync/cascade.h"

#include <algorithm>

#include "core/db/timestamps.h"
#include "core/sync/sync_tables.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

constexpr const char* CREATE_PARKED_SQL =
    "CREATE TABLE IF NOT EXISTS sync_parked (entity_table TEXT NOT NULL, entity_id TEXT NOT NULL, "
    "payload TEXT NOT NULL, PRIMARY KEY (entity_table, entity_id))";

const CascadeLink* parentLink(std::string_view table) {
    const auto& links = CASCADE_LINKS();
    const auto found = std::find_if(links.begin(), links.end(), [&](const auto& link) { return link.child == table; });
    return found == links.end() ? nullptr : &*found;
}

// A descendant table of a row and the condition that picks its rows, with one parameter: the
// row's key. Parents come before their children.
struct Descendants {
    const SyncTableSpec* spec;
    std::string where;
};

void collectDescendants(std::string_view parent, const std::string& parentWhere, std::vector<Descendants>& out) {
    for (const auto& link : CASCADE_LINKS()) {
        if (link.parent != parent) continue;
        const std::string column(link.column);
        const std::string where = parentWhere.empty()
                                      ? column + " = ?"
                                      : column + " IN (SELECT id FROM " + std::string(parent) + " WHERE " + parentWhere + ")";
        out.push_back({findSyncTable(link.child), where});
        collectDescendants(link.child, where, out);
    }
}

// The row as its capture triggers write it, so a parked row applies like a pulled version.
std::string payloadSql(const SyncTableSpec& spec) {
    std::string members;
    for (const auto& column : spec.columns) members += (members.empty() ? "'" : ", '") + column + "', " + column;
    return "json_object(" + members + ")";
}

}  // namespace

const std::vector<CascadeLink>& CASCADE_LINKS() {
    static const std::vector<CascadeLink> links = {
        {"product_cost_items", "product_id", "products"},
        {"production_batches", "product_id", "products"},
        {"batch_cost_items", "batch_id", "production_batches"},
        {"order_items", "order_id", "orders"},
    };
    return links;
}

bool hasCascadeChildren(std::string_view table) {
    const auto& links = CASCADE_LINKS();
    return std::any_of(links.begin(), links.end(), [&](const auto& link) { return link.parent == table; });
}

std::optional<std::int64_t> lastDeleteMs(db::Database& db, const std::string& table, const std::string& key) {
    const auto rows = db.select(
        "SELECT changed_at FROM sync_tombstones WHERE entity_table = ?1 AND entity_id = ?2 UNION ALL "
        "SELECT changed_at FROM sync_outbox WHERE entity_table = ?1 AND entity_id = ?2 AND op = 'delete'",
        {table, key});
    std::optional<std::int64_t> latest;
    for (const auto& row : rows) latest = std::max(latest.value_or(0), db::parseTimestampMs(row["changed_at"]));
    return latest;
}

std::optional<std::int64_t> ancestorDeleteMs(db::Database& db, std::string_view table, const json& payload) {
    const CascadeLink* link = parentLink(table);
    if (!link) return std::nullopt;
    const auto parentId = payload.find(std::string(link->column));
    if (parentId == payload.end() || !parentId->is_number_integer()) return std::nullopt;
    const std::string parent(link->parent);
    auto latest = lastDeleteMs(db, parent, std::to_string(parentId->get<std::int64_t>()));
    if (parentLink(parent)) {
        const auto stored = db.select("SELECT * FROM " + parent + " WHERE id = ?", {parentId->get<std::int64_t>()});
        if (!stored.empty())
            if (const auto above = ancestorDeleteMs(db, parent, stored.front()))
                latest = std::max(latest.value_or(0), *above);
    }
    return latest;
}

std::optional<std::pair<std::string, std::string>> storedParentRead(std::string_view table, const json& payload) {
    const CascadeLink* link = parentLink(table);
    if (!link || !parentLink(link->parent)) return std::nullopt;
    const auto parentId = payload.find(std::string(link->column));
    if (parentId == payload.end() || !parentId->is_number_integer()) return std::nullopt;
    return std::make_pair(std::string(link->parent), std::to_string(parentId->get<std::int64_t>()));
}

std::vector<db::SqlStatement> cascadeDeleteStatements(std::string_view table, const db::SqlValue& key,
                                                      const std::string& changedAt,
                                                      std::vector<db::SqlStatement> rowStatements) {
    std::vector<Descendants> descendants;
    collectDescendants(table, "", descendants);
    std::vector<db::SqlStatement> statements{{CREATE_PARKED_SQL, {}}};
    for (const auto& [spec, where] : descendants)
        statements.push_back(
            {"INSERT INTO sync_parked (entity_table, entity_id, payload) SELECT '" + spec->table + "', CAST(" +
                 spec->pk + " AS TEXT), " + payloadSql(*spec) + " FROM " + spec->table + " WHERE " + where + " AND " +
                 instant("updated_at") + " > " + instant("?") +
                 " ON CONFLICT(entity_table, entity_id) DO UPDATE SET payload = excluded.payload WHERE " +
                 instant("json_extract(sync_parked.payload, '$.updated_at')") + " < " +
                 instant("json_extract(excluded.payload, '$.updated_at')"),
             {key, changedAt}});
    statements.insert(statements.end(), rowStatements.begin(), rowStatements.end());
    for (const auto& [spec, where] : descendants)
        statements.push_back({"DELETE FROM " + spec->table + " WHERE " + where + " AND " + instant("updated_at") +
                                  " <= " + instant("?"),
                              {key, changedAt}});
    return statements;
}

std::vector<ParkedRow> readParkedRows(db::Database& db) {
    db.exec(CREATE_PARKED_SQL);
    std::vector<ParkedRow> parked;
    for (const auto& row : db.select("SELECT entity_table, entity_id, payload FROM sync_parked"))
        parked.push_back({row["entity_table"], row["entity_id"], json::parse(row["payload"].get<std::string>())});
    const auto position = [](const std::string& table) {
        const auto& tables = SYNC_TABLES();
        return std::find_if(tables.begin(), tables.end(), [&](const auto& spec) { return spec.table == table; }) -
               tables.begin();
    };
    std::stable_sort(parked.begin(), parked.end(),
                     [&](const auto& a, const auto& b) { return position(a.entityTable) < position(b.entityTable); });
    return parked;
}

void dropParkedRow(db::Database& db, const ParkedRow& row) {
    db.exec("DELETE FROM sync_parked WHERE entity_table = ? AND entity_id = ?", {row.entityTable, row.entityId});
}

}  // namespace velmora::sync
