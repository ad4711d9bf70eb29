/*
 * Works out what deletes and incoming versions do to related rows across the synced tables, using
 * three fixed link lists: cascading links whose child rows go with their parent, cleared links
 * whose reference is set to NULL, and restricting links whose parent stays while it is referred
 * to. A version written after a delete that reaches it is set aside in sync_parked instead of
 * being lost. Later, returningReferences and carryWaitingReferences put its references back once
 * their parent is present and no later delete covers them. Delete times come from sync_tombstones
 * and from deletes still waiting in sync_outbox.
 */
#include "core/sync/cascade.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/db/timestamps.h"
#include "core/sync/sync_tables.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

// A row set aside again keeps the newest version.
std::string parkConflictSql() {
    // The payload is replaced only when its updated_at, compared through instant(), is strictly
    // later than the one already parked; an equal or older version leaves the parked row as it is.
    return " ON CONFLICT(entity_table, entity_id) DO UPDATE SET payload = excluded.payload WHERE " +
           instant("json_extract(sync_parked.payload, '$.updated_at')") + " < " +
           instant("json_extract(excluded.payload, '$.updated_at')");
}

const CascadeLink* parentLink(std::string_view table) {
    const auto& links = CASCADE_LINKS();
    // The first cascade link that names the table as child; each child appears once in
    // CASCADE_LINKS, so a table has at most one cascading parent.
    const auto found = std::find_if(links.begin(), links.end(), [&](const auto& link) { return link.child == table; });
    return found == links.end() ? nullptr : &*found;
}

// A descendant table of a row and the condition that picks its rows, with one parameter: the
// row's key. Parents come before their children.
struct Descendants {
    const SyncTableSpec* spec;
    std::string where;
};

// Walks CASCADE_LINKS depth first. Each condition keeps exactly one placeholder, the key of the
// starting row, by nesting the parent's condition in a subselect: from products,
// production_batches gets "product_id = ?" and batch_cost_items gets "batch_id IN (SELECT id FROM
// production_batches WHERE product_id = ?)".
void collectDescendants(std::string_view parent, const std::string& parentWhere, std::vector<Descendants>& out) {
    for (const auto& link : CASCADE_LINKS()) {
        if (link.parent != parent) continue;
        const std::string column(link.column);
        const std::string where =
            parentWhere.empty() ? column + " = ?"
                                : column + " IN (SELECT id FROM " + std::string(parent) + " WHERE " + parentWhere + ")";
        out.push_back({findSyncTable(link.child), where});
        collectDescendants(link.child, where, out);
    }
}

// The row as its capture triggers write it, so a parked row applies like a pulled version.
std::string payloadSql(const SyncTableSpec& spec) {
    std::string members;
    // For the columns id and name this gives json_object('id', id, 'name', name).
    for (const auto& column : spec.columns) members += (members.empty() ? "'" : ", '") + column + "', " + column;
    return "json_object(" + members + ")";
}

// A parent row as the checks of a referring version see it: whether it is here, and the latest
// delete of it or of one of its ancestors.
struct ParentState {
    bool present = false;
    std::optional<std::int64_t> deletedMs;
};

ParentState parentState(db::Database& db, const std::string& table, std::int64_t id) {
    ParentState state;
    state.deletedMs = lastDeleteMs(db, table, std::to_string(id));
    const auto stored = db.select("SELECT * FROM " + table + " WHERE id = ?", {id});
    state.present = !stored.empty();
    // Deletes of ancestors are read through the stored row, so they count only while the parent is
    // here; an absent parent is judged by its own deletes alone.
    if (state.present)
        if (const auto above = ancestorDeleteMs(db, table, stored.front()))
            state.deletedMs = std::max(state.deletedMs.value_or(0), *above);
    return state;
}

std::optional<std::int64_t> referencedId(const json& payload, std::string_view column) {
    const auto member = payload.find(std::string(column));
    // Only integer members count: a missing, null or string reference gives nullopt and is passed
    // over by every caller.
    if (member == payload.end() || !member->is_number_integer()) return std::nullopt;
    return member->get<std::int64_t>();
}

// Stored and received values alike: a flag as 1 or 0.
bool sameValue(const json& a, const json& b) {
    // A flag stored as 1 equals a received true, and 0 equals false; any other values are compared
    // as they are.
    const auto plain = [](const json& value) { return value.is_boolean() ? json(value.get<bool>() ? 1 : 0) : value; };
    return plain(a) == plain(b);
}

// Whether `row` holds the version `version` of a row of `spec`, its cleared references aside.
bool isSameVersion(const SyncTableSpec& spec, const json& row, const json& version) {
    const auto& links = CLEARED_LINKS();
    for (const auto& column : spec.columns) {
        const bool isReference = std::any_of(links.begin(), links.end(), [&](const auto& link) {
            return link.child == spec.table && link.column == column;
        });
        // A column missing on either side reads as null, so it matches only a null or missing
        // column on the other side.
        if (!isReference && !sameValue(row.value(column, json()), version.value(column, json()))) return false;
    }
    return true;
}

// Puts into `payload`, a version of a row of `spec` set aside as `parked`, the references that
// `parked` holds and no delete has cleared since; true when one was missing.
bool putWaitingReferences(db::Database& db, const SyncTableSpec& spec, const json& parked, json& payload) {
    // A newer version of the row keeps its own references: nothing is put back unless the row is
    // the parked version, with only its references differing.
    if (!isSameVersion(spec, payload, parked)) return false;
    const auto writtenMs = db::parseTimestampMs(parked.value("updated_at", json()));
    bool changed = false;
    for (const auto& link : CLEARED_LINKS()) {
        const std::string column(link.column);
        const auto wanted = referencedId(parked, column);
        if (link.child != spec.table || !wanted || !payload.value(column, json()).is_null()) continue;
        const auto parent = parentState(db, std::string(link.parent), *wanted);
        // A delete of the parent, or of one of its ancestors, at or after the time the parked
        // version was written keeps the reference cleared.
        if (parent.deletedMs && *parent.deletedMs >= writtenMs) continue;
        payload[column] = *wanted;
        changed = true;
    }
    return changed;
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

const std::vector<CascadeLink>& CLEARED_LINKS() {
    static const std::vector<CascadeLink> links = {
        {"expenses", "category_id", "expense_categories"},
        {"expenses", "product_id", "products"},
        {"expenses", "batch_id", "production_batches"},
    };
    return links;
}

const std::vector<CascadeLink>& RESTRICTING_LINKS() {
    static const std::vector<CascadeLink> links = {
        {"order_items", "product_id", "products"},
        {"inventory_entries", "product_id", "products"},
    };
    return links;
}

bool hasRestrictingLinks(std::string_view table) {
    const auto& links = RESTRICTING_LINKS();
    return std::any_of(links.begin(), links.end(), [&](const auto& link) { return link.parent == table; });
}

bool isStillReferred(db::Database& db, std::string_view table, const db::SqlValue& key) {
    // Checks each restricting link that names the table as parent, and stops at the first child
    // row that holds the key.
    for (const auto& link : RESTRICTING_LINKS())
        if (link.parent == table && !db.select("SELECT 1 FROM " + std::string(link.child) + " WHERE " +
                                                   std::string(link.column) + " = ? LIMIT 1",
                                               {key})
                                         .empty())
            return true;
    return false;
}

bool isParentTable(std::string_view table) {
    const auto isParent = [&](const auto& link) { return link.parent == table; };
    // Restricting links are left out here: only tables that a cascade or a cleared reference hangs
    // from count.
    return std::any_of(CASCADE_LINKS().begin(), CASCADE_LINKS().end(), isParent) ||
           std::any_of(CLEARED_LINKS().begin(), CLEARED_LINKS().end(), isParent);
}

bool hasClearedReferences(std::string_view table) {
    const auto& links = CLEARED_LINKS();
    return std::any_of(links.begin(), links.end(), [&](const auto& link) { return link.child == table; });
}

std::optional<std::int64_t> lastDeleteMs(db::Database& db, const std::string& table, const std::string& key) {
    // Deletes made here and not yet uploaded sit in sync_outbox, so they count alongside the
    // tombstones, and the latest of all wins; with neither, the result is nullopt.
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
    // The parent's stored row is read only when it has a parent of its own. For a batch_cost_items
    // payload with batch_id 7, the deletes of batch 7 are read, then the stored batch 7 gives its
    // product_id and the deletes of that product; products has no cascading parent, so the walk
    // stops there.
    if (parentLink(parent)) {
        const auto stored = db.select("SELECT * FROM " + parent + " WHERE id = ?", {parentId->get<std::int64_t>()});
        if (!stored.empty())
            if (const auto above = ancestorDeleteMs(db, parent, stored.front()))
                latest = std::max(latest.value_or(0), *above);
    }
    return latest;
}

std::vector<std::pair<std::string, std::string>> storedParentReads(std::string_view table, const json& payload) {
    std::vector<std::pair<std::string, std::string>> reads;
    const CascadeLink* link = parentLink(table);
    // Lists the stored rows that the checks of this payload read: the cascading parent only where
    // ancestorDeleteMs selects it, that is when it has a parent itself, and the parent of each
    // integer cleared reference, which parentState selects.
    if (link && parentLink(link->parent))
        if (const auto id = referencedId(payload, link->column))
            reads.emplace_back(std::string(link->parent), std::to_string(*id));
    for (const auto& cleared : CLEARED_LINKS())
        if (cleared.child == table)
            if (const auto id = referencedId(payload, cleared.column))
                reads.emplace_back(std::string(cleared.parent), std::to_string(*id));
    return reads;
}

ClearedReferences clearedReferences(db::Database& db, std::string_view table, const json& payload) {
    ClearedReferences result;
    const auto writtenMs = db::parseTimestampMs(payload.value("updated_at", json()));
    for (const auto& link : CLEARED_LINKS()) {
        if (link.child != table) continue;
        const auto id = referencedId(payload, link.column);
        if (!id) continue;
        const auto parent = parentState(db, std::string(link.parent), *id);
        // A delete at the same millisecond as the version counts as since. For an expense written
        // at 1000 ms that refers to category 3: if the category is present and not deleted since,
        // the reference stays. If it is absent with a delete at 2000, the reference is cleared and
        // does not wait. If it is absent with no delete, or one at 500, the reference is cleared
        // and waits, since the category may still arrive.
        const bool deletedSince = parent.deletedMs && *parent.deletedMs >= writtenMs;
        if (parent.present && !deletedSince) continue;
        result.columns.emplace_back(link.column);
        if (!deletedSince) result.waiting = true;
    }
    return result;
}

std::vector<db::SqlStatement> parkStatements(const std::string& table, const std::string& key, const json& payload) {
    return {{"INSERT INTO sync_parked (entity_table, entity_id, payload) VALUES (?, ?, ?)" + parkConflictSql(),
             {table, key, payload.dump()}}};
}

std::vector<db::SqlStatement> cascadeDeleteStatements(std::string_view table, const db::SqlValue& key,
                                                      const std::string& changedAt,
                                                      std::vector<db::SqlStatement> rowStatements) {
    std::vector<Descendants> descendants;
    collectDescendants(table, "", descendants);
    std::vector<db::SqlStatement> statements;
    // Copies the rows of spec chosen by where and written after the delete into sync_parked,
    // shaped as their capture triggers would shape them, while the rows themselves stay. The two
    // placeholders are bound as key, then changedAt, the order in which they appear in the text.
    const auto parkWrittenAfter = [&](const SyncTableSpec& spec, const std::string& where) {
        statements.push_back({"INSERT INTO sync_parked (entity_table, entity_id, payload) SELECT '" + spec.table +
                                  "', CAST(" + spec.pk + " AS TEXT), " + payloadSql(spec) + " FROM " + spec.table +
                                  " WHERE " + where + " AND " + instant("updated_at") + " > " + instant("?") +
                                  parkConflictSql(),
                              {key, changedAt}});
    };
    // The descendants newer than the delete are parked first, so they survive as parked versions.
    for (const auto& [spec, where] : descendants) parkWrittenAfter(*spec, where);
    // References to the row or to a descendant: those written after the delete wait for their
    // parent (the delete below clears them where it goes), the others are cleared even where
    // the parent stays. Both before the deletes, while the descendants can still be found.
    std::vector<std::pair<std::string_view, std::string>> reached{{table, ""}};
    // The row itself has an empty condition, which becomes "column = ?" below.
    for (const auto& [spec, where] : descendants) reached.emplace_back(spec->table, where);
    for (const auto& [parent, where] : reached)
        for (const auto& link : CLEARED_LINKS()) {
            if (link.parent != parent) continue;
            const std::string column(link.column);
            const std::string refers =
                where.empty() ? column + " = ?"
                              : column + " IN (SELECT id FROM " + std::string(parent) + " WHERE " + where + ")";
            const SyncTableSpec* child = findSyncTable(link.child);
            parkWrittenAfter(*child, refers);
            // Older references are cleared outright; newer ones were parked just above and keep
            // their value here.
            statements.push_back({"UPDATE " + child->table + " SET " + column + " = NULL WHERE " + refers + " AND " +
                                      instant("updated_at") + " <= " + instant("?"),
                                  {key, changedAt}});
        }
    // The caller's statements for the row itself run after all parking and clearing, and before
    // its descendants are deleted.
    statements.insert(statements.end(), rowStatements.begin(), rowStatements.end());
    // Only descendants written at or before the delete are removed; newer ones were parked above
    // and stay in their tables.
    for (const auto& [spec, where] : descendants)
        statements.push_back(
            {"DELETE FROM " + spec->table + " WHERE " + where + " AND " + instant("updated_at") + " <= " + instant("?"),
             {key, changedAt}});
    return statements;
}

std::vector<ParkedRow> readParkedRows(db::Database& db) {
    std::vector<ParkedRow> parked;
    for (const auto& row : db.select("SELECT entity_table, entity_id, payload FROM sync_parked"))
        parked.push_back({row["entity_table"], row["entity_id"], json::parse(row["payload"].get<std::string>())});
    // Tables are ordered as in SYNC_TABLES, and a table not listed there sorts last; the stable
    // sort keeps the order of the select within a table.
    const auto position = [](const std::string& table) {
        const auto& tables = SYNC_TABLES();
        return std::find_if(tables.begin(), tables.end(), [&](const auto& spec) { return spec.table == table; }) -
               tables.begin();
    };
    std::stable_sort(parked.begin(), parked.end(),
                     [&](const auto& a, const auto& b) { return position(a.entityTable) < position(b.entityTable); });
    return parked;
}

ReferenceReturn returningReferences(db::Database& db, const ParkedRow& row) {
    ReferenceReturn result;
    const SyncTableSpec* spec = findSyncTable(row.entityTable);
    const auto id = referencedId(row.payload, "id");
    // An unknown table, or a payload without an integer id, gives no statements and waiting false.
    if (!spec || !id) return result;
    const auto stored = db.select("SELECT * FROM " + spec->table + " WHERE id = ?", {*id});
    // Only the version that was set aside gets its references back.
    if (stored.empty() || !isSameVersion(*spec, stored.front(), row.payload)) return result;
    const auto cleared = clearedReferences(db, spec->table, row.payload);
    // References that clearedReferences still clears are left as stored; each other reference the
    // parked version holds is set back where the stored value differs.
    for (const auto& link : CLEARED_LINKS()) {
        const std::string column(link.column);
        if (link.child != spec->table ||
            std::find(cleared.columns.begin(), cleared.columns.end(), column) != cleared.columns.end())
            continue;
        const auto wanted = referencedId(row.payload, column);
        if (wanted && !sameValue(stored.front().value(column, json()), *wanted))
            result.statements.push_back(
                {"UPDATE " + spec->table + " SET " + column + " = ? WHERE id = ?", {*wanted, *id}});
    }
    // Tells the caller whether some reference still lacks its parent.
    result.waiting = cleared.waiting;
    return result;
}

void carryWaitingReferences(db::Database& db, std::vector<db::Row>& outboxRows) {
    // Rows are set aside rarely: with none, the batch goes as it is, without a look-up per row.
    std::optional<bool> anyParked;
    for (auto& row : outboxRows) {
        const SyncTableSpec* spec =
            row["entity_table"].is_string() ? findSyncTable(row["entity_table"].get<std::string>()) : nullptr;
        if (row["op"] != "upsert" || !spec || !hasClearedReferences(spec->table) || !row["payload"].is_string())
            continue;
        if (!anyParked) {
            anyParked = !db.select("SELECT 1 FROM sync_parked LIMIT 1").empty();
        }
        if (!*anyParked) return;
        const auto parked = db.select("SELECT payload FROM sync_parked WHERE entity_table = ? AND entity_id = ?",
                                      {spec->table, row["entity_id"].get<std::string>()});
        if (parked.empty()) continue;
        auto payload = json::parse(row["payload"].get<std::string>(), nullptr, false);
        if (!payload.is_object() ||
            !putWaitingReferences(db, *spec, json::parse(parked.front()["payload"].get<std::string>()), payload))
            continue;
        // Both the row handed in and its outbox entry get the new payload, so the caller's batch
        // and any later read of the outbox agree.
        row["payload"] = payload.dump();
        db.exec("UPDATE sync_outbox SET payload = ? WHERE id = ?",
                {row["payload"].get<std::string>(), row["id"].get<std::int64_t>()});
    }
}

void dropParkedRow(db::Database& db, const ParkedRow& row) {
    // A version of the row captured here and not yet sent (a local delete cleared another of
    // its references) keeps the references the row got back.
    if (hasClearedReferences(row.entityTable)) {
        auto pending = db.select(
            "SELECT id, entity_table, entity_id, op, payload FROM sync_outbox WHERE entity_table = ? AND "
            "entity_id = ? AND op = 'upsert'",
            {row.entityTable, row.entityId});
        // Runs before the parked row is deleted below, because carryWaitingReferences reads the
        // references to carry from sync_parked.
        carryWaitingReferences(db, pending);
    }
    db.exec("DELETE FROM sync_parked WHERE entity_table = ? AND entity_id = ?", {row.entityTable, row.entityId});
}

}  // namespace velmora::sync
