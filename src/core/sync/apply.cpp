#include "core/sync/apply.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/db/timestamps.h"
#include "core/sync/cascade.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_tables.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

constexpr std::size_t MAX_NAME_LENGTH = 128;
constexpr std::size_t MAX_PAYLOAD_BYTES = 1 << 20;

// Statements inside a gated transaction whose writes are captured and sent like the user's.
std::vector<db::SqlStatement> outsideApplyGate(std::vector<db::SqlStatement> statements) {
    statements.insert(statements.begin(), {CLOSE_CAPTURE_GATE_SQL, {}});
    statements.push_back({OPEN_CAPTURE_GATE_SQL, {}});
    return statements;
}

std::optional<std::int64_t> decimalKey(const std::string& text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end || std::to_string(value) != text) return std::nullopt;
    return value;
}

// The key as the table stores it: a number for tables keyed by id, the text for the others.
db::SqlValue keyValue(const SyncTableSpec& spec, const std::string& entityId) {
    if (spec.pk != "id") return entityId;
    const auto number = decimalKey(entityId);
    if (!number) throw std::invalid_argument("entity id is not a row identifier: " + entityId);
    return *number;
}

db::SqlValue columnValue(const json& value) {
    if (value.is_null()) return nullptr;
    if (value.is_boolean()) return std::int64_t{value.get<bool>() ? 1 : 0};
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) return value.get<std::string>();
    throw std::invalid_argument("payload holds a value that is not a scalar");
}

void checkPayloadKey(const SyncTableSpec& spec, const RemoteChange& change) {
    const auto member = change.payload.find(spec.pk);
    const db::SqlValue expected = keyValue(spec, change.entityId);
    if (member == change.payload.end() || columnValue(*member) != expected)
        throw std::invalid_argument("payload key differs from entity id " + change.entityId);
}

bool isPassingFailure(const std::string& message) {
    return message.find("database is locked") != std::string::npos ||
           message.find("database table is locked") != std::string::npos ||
           message.find("database is busy") != std::string::npos;
}

void logFailure(const RemoteChange& change, const std::string& message) {
    std::fprintf(stderr, "sync apply failed: %s/%s: %s\n", change.entityTable.c_str(), change.entityId.c_str(),
                 message.c_str());
}

void keepForRetry(db::Database& db, const RemoteChange& change, const std::string& message) {
    db.exec(
        "INSERT INTO sync_apply_retry (change_id, change, error, failed_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(change_id) DO UPDATE SET error = excluded.error, failed_at = excluded.failed_at",
        {change.id, toJson(change).dump(), message, db::nowIso()});
}

std::optional<std::string> textField(const json& row, const char* name, std::size_t maxLength, std::string& error) {
    const auto member = row.find(name);
    if (member == row.end() || !member->is_string()) {
        error = std::string("change row field ") + name + " is missing or not text";
        return std::nullopt;
    }
    if (member->get_ref<const std::string&>().size() > maxLength) {
        error = std::string("change row field ") + name + " is too long";
        return std::nullopt;
    }
    return member->get<std::string>();
}

// Whether the version is the one that created its row (tables without created_at have none):
// the apply needs no record of its writer.
bool createsRow(const json& payload) {
    const auto createdAt = payload.find("created_at");
    return createdAt != payload.end() && createdAt->is_string() && *createdAt == payload.value("updated_at", json());
}

}  // namespace

std::optional<RemoteChange> parseRemoteChange(const json& row, std::string& error) {
    if (!row.is_object()) {
        error = "change row is not an object";
        return std::nullopt;
    }
    RemoteChange change;
    const auto id = row.find("id");
    if (id == row.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
        error = "change row id is missing or not a positive integer";
        return std::nullopt;
    }
    change.id = id->get<std::int64_t>();
    const auto deviceUuid = textField(row, "device_uuid", MAX_NAME_LENGTH, error);
    const auto table = deviceUuid ? textField(row, "entity_table", MAX_NAME_LENGTH, error) : std::nullopt;
    const auto entityId = table ? textField(row, "entity_id", MAX_NAME_LENGTH, error) : std::nullopt;
    const auto op = entityId ? textField(row, "op", MAX_NAME_LENGTH, error) : std::nullopt;
    const auto changedAt = op ? textField(row, "changed_at", MAX_NAME_LENGTH, error) : std::nullopt;
    if (!changedAt) return std::nullopt;
    if (*op != "upsert" && *op != "delete") {
        error = "change row op is neither upsert nor delete";
        return std::nullopt;
    }
    if (row.contains("change_uuid")) {
        const auto uuid = textField(row, "change_uuid", MAX_NAME_LENGTH, error);
        if (!uuid) return std::nullopt;
        change.changeUuid = *uuid;
    }
    const auto payload = row.find("payload");
    if (payload != row.end() && !payload->is_null()) {
        if (!payload->is_object()) {
            error = "change row payload is not an object";
            return std::nullopt;
        }
        if (payload->dump().size() > MAX_PAYLOAD_BYTES) {
            error = "change row payload is too large";
            return std::nullopt;
        }
        change.payload = *payload;
    }
    change.deviceUuid = *deviceUuid;
    change.entityTable = *table;
    change.entityId = *entityId;
    change.op = *op;
    change.changedAt = *changedAt;
    return change;
}

json toJson(const RemoteChange& change) {
    return {{"id", change.id},
            {"change_uuid", change.changeUuid},
            {"device_uuid", change.deviceUuid},
            {"entity_table", change.entityTable},
            {"entity_id", change.entityId},
            {"op", change.op},
            {"payload", change.payload},
            {"changed_at", change.changedAt}};
}

void runWithApplyGate(db::Database& db, std::vector<db::SqlStatement> statements) {
    if (statements.empty()) return;
    statements.insert(statements.begin(), {OPEN_CAPTURE_GATE_SQL, {}});
    statements.push_back({CLOSE_CAPTURE_GATE_SQL, {}});
    db.execInTransaction(statements);
}

std::optional<std::string> readTombstone(db::Database& db, const std::string& table, const std::string& key) {
    const auto rows =
        db.select("SELECT changed_at FROM sync_tombstones WHERE entity_table = ? AND entity_id = ?", {table, key});
    if (rows.empty() || !rows.front()["changed_at"].is_string()) return std::nullopt;
    return rows.front()["changed_at"].get<std::string>();
}

namespace {

// The statements that apply the change (without the gate), or nullopt when it is to be skipped.
// Reads the tombstone and the local row as the database holds them now. Throws as
// applyRemoteChange does.
std::optional<std::vector<db::SqlStatement>> planRemoteChange(db::Database& db, const RemoteChange& change,
                                                              const std::string& thisDevice) {
    const SyncTableSpec* spec = findSyncTable(change.entityTable);
    if (!spec) return std::nullopt;
    if (!thisDevice.empty() && change.deviceUuid == thisDevice) return std::nullopt;

    const db::SqlValue key = keyValue(*spec, change.entityId);
    // The latest delete of the row known here: its tombstone or this device's delete not yet sent,
    // which counts alike, so an older version pulled before the upload cannot bring the row back
    // here alone.
    const auto deletedHereMs = lastDeleteMs(db, spec->table, change.entityId);

    if (change.op == "upsert") {
        checkPayloadKey(*spec, change);
        db::Params values;
        for (const auto& column : spec->columns) {
            const auto member = change.payload.find(column);
            values.push_back(member == change.payload.end() ? db::SqlValue(nullptr) : columnValue(*member));
        }
        const auto updatedAtMs = db::parseTimestampMs(change.payload.value("updated_at", json()));
        if (deletedHereMs && *deletedHereMs >= updatedAtMs) return std::nullopt;
        // A version written before a delete of its parent (or the parent's parent) ended with it.
        const auto ancestorMs = ancestorDeleteMs(db, spec->table, change.payload);
        if (ancestorMs && *ancestorMs >= updatedAtMs) return std::nullopt;
        const auto cleared = clearedReferences(db, spec->table, change.payload);
        for (const auto& column : cleared.columns)
            values[static_cast<std::size_t>(std::find(spec->columns.begin(), spec->columns.end(), column) -
                                            spec->columns.begin())] = nullptr;
        values.insert(values.end(), {change.deviceUuid, thisDevice});
        std::vector<db::SqlStatement> statements{{buildUpsertSql(*spec), values}};
        // A set-aside row coming back carries no device: its record, if any, still names the writer.
        if (!change.deviceUuid.empty() && !createsRow(change.payload))
            statements.push_back(
                {RECORD_ROW_WRITER_SQL,
                 {spec->table, key, columnValue(change.payload.value("updated_at", json())), change.deviceUuid}});
        if (cleared.waiting)
            for (auto& park : parkStatements(spec->table, change.entityId, change.payload))
                statements.push_back(std::move(park));
        // A parent keeps its tombstone: the rows it reaches are measured against its latest delete.
        if (deletedHereMs && !isParentTable(spec->table))
            statements.push_back({"DELETE FROM sync_tombstones WHERE entity_table = ? AND entity_id = ?",
                                  {spec->table, change.entityId}});
        return statements;
    }

    const auto deletedMs = db::parseTimestampMs(change.changedAt);
    if (deletedHereMs && *deletedHereMs >= deletedMs) return std::nullopt;
    std::vector<db::SqlStatement> statements{{buildDeleteSql(*spec), {key, change.changedAt}},
                                             {UPSERT_TOMBSTONE_SQL, {spec->table, change.entityId, change.changedAt}}};
    const auto local = db.select("SELECT updated_at FROM " + spec->table + " WHERE " + spec->pk + " = ?", {key});
    const bool editedSince = !local.empty() && db::parseTimestampMs(local.front()["updated_at"]) > deletedMs;
    // A row that rows here still refer to cannot go (an order line's product). It stays and goes
    // out again as a version newer than the delete, so it comes back on the devices that removed
    // it, where those rows arrive too; the delete is thereby settled here and everywhere.
    if (!local.empty() && !editedSince && isStillReferred(db, spec->table, key)) {
        statements.erase(statements.begin());
        const auto resentAt = db::formatTimestampMs(std::max(db::parseTimestampMs(db::nowIso()), deletedMs + 1));
        statements = cascadeDeleteStatements(spec->table, key, change.changedAt, std::move(statements));
        for (auto& resend : outsideApplyGate(
                 {{"UPDATE " + spec->table + " SET updated_at = ? WHERE " + spec->pk + " = ?", {resentAt, key}}}))
            statements.push_back(std::move(resend));
        return statements;
    }
    // A parent edited after the delete stays, but the delete still ends its older descendants
    // and clears the older references to it.
    if (isParentTable(spec->table))
        return cascadeDeleteStatements(spec->table, key, change.changedAt, std::move(statements));
    if (editedSince) return std::nullopt;
    return statements;
}

// applyRemoteChange for callers that have made sure of the writers' table.
ApplyOutcome applyChange(db::Database& db, const RemoteChange& change, const std::string& thisDevice) {
    auto statements = planRemoteChange(db, change, thisDevice);
    if (!statements) return ApplyOutcome::Skipped;
    runWithApplyGate(db, std::move(*statements));
    return ApplyOutcome::Applied;
}

// Applies a run of changes in one transaction where that gives the same outcome as applying
// them one by one: each change is planned against the database as it stood before the run, so a
// run never holds two changes of one row, nor anything after a delete that may cascade, nor a
// row after the parent whose stored version its check reads. When the transaction fails, the
// run is applied again change by change, which sorts out the failure.
class ApplyRun {
public:
    ApplyRun(db::Database& db, std::string thisDevice, ApplyReport& report)
        : db_(db), thisDevice_(std::move(thisDevice)), report_(report) {}

    // False once a change failed for a passing reason: the caller stops there.
    bool add(const RemoteChange& change) {
        if (rows_.count({change.entityTable, change.entityId}) && !flush()) return false;
        // Whether the row is still referred to depends on the changes before it in the run.
        if (change.op != "upsert" && hasRestrictingLinks(change.entityTable) && !flush()) return false;
        if (change.op == "upsert")
            for (const auto& parent : storedParentReads(change.entityTable, change.payload))
                if (rows_.count(parent) && !flush()) return false;
        std::optional<std::vector<db::SqlStatement>> planned;
        try {
            planned = planRemoteChange(db_, change, thisDevice_);
        } catch (const std::exception&) {
            return flush() && applyOne(change);
        }
        rows_.insert({change.entityTable, change.entityId});
        pending_.push_back({&change, planned.has_value()});
        if (planned) statements_.insert(statements_.end(), planned->begin(), planned->end());
        const bool cascades = planned && change.op != "upsert" && isParentTable(change.entityTable);
        return !cascades || flush();
    }

    bool flush() {
        if (pending_.empty()) return true;
        const auto pending = std::move(pending_);
        const auto statements = std::move(statements_);
        pending_.clear();
        statements_.clear();
        rows_.clear();
        try {
            runWithApplyGate(db_, statements);
        } catch (const std::exception&) {
            for (const auto& [change, writes] : pending)
                if (!applyOne(*change)) return false;
            return true;
        }
        for (const auto& [change, writes] : pending) {
            if (writes) ++report_.applied;
            report_.handledUpTo = std::max(report_.handledUpTo, change->id);
        }
        return true;
    }

private:
    struct Pending {
        const RemoteChange* change;
        bool writes;
    };

    // One change in a transaction of its own; failures logged and sorted as the list says.
    bool applyOne(const RemoteChange& change) {
        try {
            if (applyChange(db_, change, thisDevice_) == ApplyOutcome::Applied) ++report_.applied;
        } catch (const std::exception& failure) {
            const std::string message = failure.what();
            logFailure(change, message);
            if (isPassingFailure(message)) {
                report_.stopped = true;
                return false;
            }
            try {
                keepForRetry(db_, change, message);
                ++report_.refused;
            } catch (const std::exception& keepFailure) {
                // The list could not be written: stop here so the change is read again.
                logFailure(change, std::string("retry list: ") + keepFailure.what());
                report_.stopped = true;
                return false;
            }
        }
        report_.handledUpTo = std::max(report_.handledUpTo, change.id);
        return true;
    }

    db::Database& db_;
    const std::string thisDevice_;
    ApplyReport& report_;
    std::vector<Pending> pending_;
    std::vector<db::SqlStatement> statements_;
    std::set<std::pair<std::string, std::string>> rows_;
};

// Rows set aside with a deleted parent come back once a later version brought the parent back,
// and cleared references once their parents are back; the others keep waiting (a busy database
// leaves them all for the next changes).
void restoreParkedRows(db::Database& db, const std::string& thisDevice) {
    for (const auto& row : readParkedRows(db)) {
        RemoteChange change;
        change.entityTable = row.entityTable;
        change.entityId = row.entityId;
        change.op = "upsert";
        change.payload = row.payload;
        try {
            if (hasClearedReferences(row.entityTable)) {
                const auto back = returningReferences(db, row);
                runWithApplyGate(db, back.statements);
                if (back.waiting) continue;
            } else {
                applyChange(db, change, thisDevice);
            }
        } catch (const std::exception& failure) {
            const std::string message = failure.what();
            if (isPassingFailure(message)) return;
            if (message.find("FOREIGN KEY constraint failed") == std::string::npos) logFailure(change, message);
            continue;
        }
        dropParkedRow(db, row);
    }
}

}  // namespace

ApplyOutcome applyRemoteChange(db::Database& db, const RemoteChange& change, const std::string& thisDevice) {
    return applyChange(db, change, thisDevice);
}

ApplyReport applyRemoteChanges(db::Database& db, const std::vector<RemoteChange>& changes) {
    ApplyReport report;
    const std::string thisDevice = readSyncMetaKey(db, DEVICE_UUID_KEY);
    ApplyRun run(db, thisDevice, report);
    for (const auto& change : changes)
        if (!run.add(change)) return report;
    if (run.flush()) restoreParkedRows(db, thisDevice);
    return report;
}

void tombstoneUploadedDeletes(db::Database& db, const std::vector<UploadedChange>& uploaded) {
    std::vector<db::SqlStatement> statements;
    for (const auto& change : uploaded)
        if (change.op == "delete" && isSyncedTable(change.entityTable))
            statements.push_back({UPSERT_TOMBSTONE_SQL, {change.entityTable, change.entityId, change.changedAt}});
    if (!statements.empty()) db.execInTransaction(statements);
}

std::vector<RemoteChange> readRetryList(db::Database& db) {
    std::vector<RemoteChange> changes;
    for (const auto& row : db.select("SELECT change FROM sync_apply_retry ORDER BY change_id")) {
        std::string error;
        const auto text = row["change"].is_string() ? row["change"].get<std::string>() : std::string();
        if (auto change = parseRemoteChange(json::parse(text, nullptr, false), error)) changes.push_back(*change);
    }
    return changes;
}

std::int64_t countRetryList(db::Database& db) {
    const auto rows = db.select("SELECT COUNT(*) AS c FROM sync_apply_retry");
    return rows.empty() ? 0 : rows.front()["c"].get<std::int64_t>();
}

std::int64_t retryRefusedChanges(db::Database& db) {
    const std::string thisDevice = readSyncMetaKey(db, DEVICE_UUID_KEY);
    // Again while the list shrinks: a child refused before its refused parent comes after it.
    for (bool progress = true, busy = false; progress && !busy;) {
        progress = false;
        for (const auto& change : readRetryList(db)) {
            try {
                applyChange(db, change, thisDevice);
                db.exec("DELETE FROM sync_apply_retry WHERE change_id = ?", {change.id});
                progress = true;
            } catch (const std::exception& failure) {
                logFailure(change, failure.what());
                busy = isPassingFailure(failure.what());
                if (busy) break;
            }
        }
        restoreParkedRows(db, thisDevice);
    }
    return countRetryList(db);
}

}  // namespace velmora::sync
