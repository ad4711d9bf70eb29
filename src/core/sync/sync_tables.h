#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::sync {

// One synchronised table: its name, key column and every column in declaration order (the
// members of the payload its capture triggers write).
struct SyncTableSpec {
    std::string table;
    std::string pk;
    std::vector<std::string> columns;
};

// The eleven synchronised tables. Statements that apply remote changes take table and column
// names from here only, never from a change.
const std::vector<SyncTableSpec>& SYNC_TABLES();

// The registry entry of the table, or null for any other name.
const SyncTableSpec* findSyncTable(std::string_view table);
bool isSyncedTable(std::string_view table);

// A stored time as an SQL number that orders like the instant it names (SQLite reads both the
// ISO and the blank-separated form, with or without a zone); unreadable text counts as 0.
std::string instant(const std::string& expression);

// INSERT … ON CONFLICT(pk) DO UPDATE …, updating only when the local row is older than the
// incoming one. Both updated_at values are compared as instants, so the blank-separated and
// the ISO form of one time are equal; unreadable times count as the epoch. The last parameter
// (1 or 0) says whether the incoming version wins when both times are equal.
std::string buildUpsertSql(const SyncTableSpec& spec);
// DELETE FROM <table> WHERE <pk> = ?, sparing a row edited after the deletion time given as
// the second parameter.
std::string buildDeleteSql(const SyncTableSpec& spec);

}  // namespace velmora::sync
