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

// True for a table whose delete reaches rows of other tables through a cascade.
bool hasCascadeChildren(std::string_view table);

// The latest delete of the row known here: its tombstone or this device's delete still waiting
// in the outbox, in milliseconds since the epoch.
std::optional<std::int64_t> lastDeleteMs(db::Database& db, const std::string& table, const std::string& key);

// The latest delete of any ancestor of a version of a row of `table` (its parent named in the
// payload, that parent's own parent as stored here, and so on).
std::optional<std::int64_t> ancestorDeleteMs(db::Database& db, std::string_view table, const nlohmann::json& payload);

// The parent row (table, key) whose stored version `ancestorDeleteMs` reads for a version of a
// row of `table`: its parent when that parent has a parent of its own.
std::optional<std::pair<std::string, std::string>> storedParentRead(std::string_view table,
                                                                     const nlohmann::json& payload);

// The statements of a delete at `changedAt` of the row `key` of a table with cascade children,
// around the row's own delete and tombstone (`rowStatements`): descendants written after the
// delete are parked first, then the row goes (when not newer), then the descendants written at
// or before the delete.
std::vector<db::SqlStatement> cascadeDeleteStatements(std::string_view table, const db::SqlValue& key,
                                                      const std::string& changedAt,
                                                      std::vector<db::SqlStatement> rowStatements);

// The rows parked so far, parents first: table, key and the row as a payload.
struct ParkedRow {
    std::string entityTable;
    std::string entityId;
    nlohmann::json payload;
};
std::vector<ParkedRow> readParkedRows(db::Database& db);
void dropParkedRow(db::Database& db, const ParkedRow& row);

}  // namespace velmora::sync
