#pragma once

// The children that a parent's delete takes along (the ON DELETE CASCADE references), and the
// rule that makes them end alike on every device whatever order the changes arrive in:
//
// - A delete of a parent at T ends every descendant (child, grandchild) last written at or
//   before T, even where the parent itself stays because a later version of it wins. A version
//   of a descendant written at or before the latest delete of one of its ancestors is not applied.
// - Descendants written after T that go with the parent (its row is deleted here) are set aside
//   ("parked"); they come back when a later version brings the parent back, as they would have
//   had they arrived after the parent's delete and waited for the parent.
// - A parent's tombstone stays when a later version of it returns: it holds the time of its
//   latest delete, which its children's versions are measured against.
//
// References that a parent's delete clears (ON DELETE SET NULL: an expense's category, product
// and lot) follow the same measure: a delete at T clears the reference in every version of the
// child written at or before T, also where the parent stays. A version written after T keeps its
// reference while the parent is here; while the parent is gone the reference is cleared and the
// version set aside, and the reference returns when the parent does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"

namespace velmora::sync {

// One reference whose parent's delete deletes the child.
struct CascadeLink {
    std::string_view child;
    std::string_view column;
    std::string_view parent;
};

// Every such reference, parents before their children.
const std::vector<CascadeLink>& CASCADE_LINKS();

// Every reference that a delete of its parent clears in the child.
const std::vector<CascadeLink>& CLEARED_LINKS();

// Every reference that keeps its parent from being deleted while a child refers to it (an order
// line's and a stock entry's product).
const std::vector<CascadeLink>& RESTRICTING_LINKS();
bool hasRestrictingLinks(std::string_view table);
// Whether a row of such a referring table still refers to the row `key` of `table`.
bool isStillReferred(db::Database& db, std::string_view table, const db::SqlValue& key);

// True for a table whose delete reaches rows of other tables (a cascade or a cleared reference):
// its deletes are measured for those rows and its tombstone stays.
bool isParentTable(std::string_view table);

// The latest delete of the row known here: its tombstone or this device's delete still waiting
// in the outbox, in milliseconds since the epoch.
std::optional<std::int64_t> lastDeleteMs(db::Database& db, const std::string& table, const std::string& key);

// The latest delete of any ancestor of a version of a row of `table` (its parent named in the
// payload, that parent's own parent as stored here, and so on).
std::optional<std::int64_t> ancestorDeleteMs(db::Database& db, std::string_view table, const nlohmann::json& payload);

// The parent rows (table, key) whose stored versions the checks of a version of a row of `table`
// read: its parent when that parent has a parent of its own, and the rows it refers to through
// references a delete clears.
std::vector<std::pair<std::string, std::string>> storedParentReads(std::string_view table,
                                                                   const nlohmann::json& payload);

// The references a version of a row stores cleared: those whose parent is gone here or was
// deleted at or after the version's time. `waiting` when a parent is gone without such a delete:
// the version is to be set aside so that the reference returns with the parent.
struct ClearedReferences {
    std::vector<std::string> columns;
    bool waiting = false;
};
ClearedReferences clearedReferences(db::Database& db, std::string_view table, const nlohmann::json& payload);

// Sets a version aside (replacing an older one of the same row) until a parent it refers to returns.
std::vector<db::SqlStatement> parkStatements(const std::string& table, const std::string& key,
                                             const nlohmann::json& payload);

// The statements of a delete at `changedAt` of the row `key` of a parent table, around the row's
// own delete and tombstone (`rowStatements`): descendants and referring rows written after the
// delete are parked first, references written at or before it are cleared, then the row goes
// (when not newer), then the descendants written at or before the delete.
std::vector<db::SqlStatement> cascadeDeleteStatements(std::string_view table, const db::SqlValue& key,
                                                      const std::string& changedAt,
                                                      std::vector<db::SqlStatement> rowStatements);

// The rows parked so far, parents first: table, key and the row as a payload. A row stays parked
// while its parent is gone: a device that has been offline for any length of time can still send
// a later version of the parent, and the row must come back with it on every device alike.
struct ParkedRow {
    std::string entityTable;
    std::string entityId;
    nlohmann::json payload;
};
std::vector<ParkedRow> readParkedRows(db::Database& db);
void dropParkedRow(db::Database& db, const ParkedRow& row);

// Outbox rows (id, entity_table, entity_id, op, payload) about to be sent: a version of a row set
// aside here for a parent still to come was captured with that reference cleared when a local
// write kept its time (a local delete clearing another of its references). It goes out, and is
// rewritten in the outbox, with the references the set-aside version holds and no delete has
// cleared since, as every other device holds that version; else a device whose identifier wins
// the equal times would spread the cleared reference while this one gets it back.
void carryWaitingReferences(db::Database& db, std::vector<db::Row>& outboxRows);

// For a row set aside for its cleared references: the statements that put back the references
// whose parents returned (none when the row now holds another version), and whether a parent is
// still gone.
struct ReferenceReturn {
    std::vector<db::SqlStatement> statements;
    bool waiting = false;
};
ReferenceReturn returningReferences(db::Database& db, const ParkedRow& row);
bool hasClearedReferences(std::string_view table);

}  // namespace velmora::sync
