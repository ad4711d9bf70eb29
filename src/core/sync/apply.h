#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"

namespace velmora::sync {

// A change of the cloud change log as the pull hands it over.
struct RemoteChange {
    std::int64_t id = 0;
    std::string changeUuid;
    std::string deviceUuid;
    std::string entityTable;
    std::string entityId;
    std::string op;  // "upsert" or "delete"
    nlohmann::json payload = nlohmann::json::object();
    std::string changedAt;
};

// A change row read from the cloud (its snake_case columns). Rows from the network are
// checked before anything is applied: nullopt, with the reason in `error`, for a row whose
// fields are missing, of the wrong kind or oversized.
std::optional<RemoteChange> parseRemoteChange(const nlohmann::json& row, std::string& error);
nlohmann::json toJson(const RemoteChange& change);

// What one change did.
enum class ApplyOutcome {
    Applied,  // the gated transaction ran
    Skipped,  // nothing to do: own change, unknown table, older than a deletion or a later edit
    Refused,  // refused for good (malformed payload, a rule of the local database): retry list
    Deferred  // failed for a passing reason (the database was busy): try again later
};

struct ApplyReport {
    int applied = 0;
    int refused = 0;
    // The highest change id handled for good, in order: the pull cursor may move up to here.
    std::int64_t handledUpTo = 0;
    // A change failed for a passing reason; the page stopped at it and it is to be read again.
    bool stopped = false;
};

inline constexpr const char* UPSERT_TOMBSTONE_SQL =
    "INSERT INTO sync_tombstones (entity_table, entity_id, changed_at) VALUES (?, ?, ?) "
    "ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at "
    "WHERE sync_tombstones.changed_at < excluded.changed_at";

// The statements in one transaction with the capture gate closed around them; nothing for an
// empty list.
void runWithApplyGate(db::Database& db, std::vector<db::SqlStatement> statements);

std::optional<std::string> readTombstone(db::Database& db, const std::string& table, const std::string& key);

// One change under last-writer-wins with tombstones. Throws what the database threw when the
// transaction failed; throws std::invalid_argument for a change refused before any write.
ApplyOutcome applyRemoteChange(db::Database& db, const RemoteChange& change, const std::string& thisDevice);

// Applies the changes in the order given, with the outcome of applying them one by one. A change
// refused for good is kept in the retry list and passed; a passing failure stops the run there.
// Failures are logged, never thrown. Runs of changes that cannot affect one another share one
// transaction (one commit, and one disk flush, per run rather than per change).
ApplyReport applyRemoteChanges(db::Database& db, const std::vector<RemoteChange>& changes);

// Local deletes that have reached the cloud leave a tombstone here too, so that an older
// version from another device cannot bring the row back on this device.
struct UploadedChange {
    std::string entityTable;
    std::string entityId;
    std::string op;
    std::string changedAt;
};
void tombstoneUploadedDeletes(db::Database& db, const std::vector<UploadedChange>& uploaded);

// The changes refused for good, oldest first, and a second try at them: those that now apply
// or turn out to need nothing leave the list. Answers how many remain.
std::vector<RemoteChange> readRetryList(db::Database& db);
std::int64_t countRetryList(db::Database& db);
std::int64_t retryRefusedChanges(db::Database& db);

}  // namespace velmora::sync
