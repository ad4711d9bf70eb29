#pragma once

#include <array>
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

// The synchronised tables, as the record tables are described. Statements that apply remote
// changes take table and column names from here only, never from a change.
const std::vector<SyncTableSpec>& SYNC_TABLES();

// The registry entry of the table, or null for any other name.
const SyncTableSpec* findSyncTable(std::string_view table);
bool isSyncedTable(std::string_view table);

// A stored time as an SQL number that orders like the instant it names (SQLite reads both the
// ISO and the blank-separated form, with or without a zone); unreadable text counts as 0.
std::string instant(const std::string& expression);

// INSERT … ON CONFLICT(pk) DO UPDATE …, updating only when the local row is older than the
// incoming one. Both updated_at values are compared as instants, so the blank-separated and
// the ISO form of one time are equal; unreadable times count as the epoch. When both times are
// equal, the version of the greater device identifier wins (a device's later version wins over
// its earlier one), measured against the writer of the stored version, so that every device
// settles on the same version whatever order the versions came in. A stored version that
// created its row gives way: no other device can write a row in the millisecond it was made,
// so a version of that time is its creator's next one. Parameters after the columns: the
// incoming device and this device (the writer of other versions without a record).
std::string buildUpsertSql(const SyncTableSpec& spec);
// Records the writer of the version the statement just before it wrote; nothing when that
// statement changed no row. sync_row_writers holds the device that wrote the stored version of a
// row, for rows another device edited, with the version's updated_at: a row whose updated_at
// differs from its record (or that has none) holds a version written on this device or the
// version that created the row. Parameters: table, key as the table holds it, updated_at, device.
inline constexpr const char* RECORD_ROW_WRITER_SQL =
    "INSERT INTO sync_row_writers (entity_table, entity_key, updated_at, device_uuid) SELECT ?, ?, ?, ? "
    "WHERE changes() > 0 ON CONFLICT (entity_table, entity_key) DO UPDATE SET updated_at = excluded.updated_at, "
    "device_uuid = excluded.device_uuid";
// The statements that open and close the gate of the capture triggers: while it is open, the
// writes of the transaction are not recorded in sync_outbox.
inline constexpr const char* OPEN_CAPTURE_GATE_SQL = "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')";
inline constexpr const char* CLOSE_CAPTURE_GATE_SQL = "DELETE FROM sync_meta WHERE key = 'apply_gate'";
// Records in sync_outbox the row the statement just before it inserted, as the table's insert
// trigger does (the same columns, key, payload and device), for a writer that holds the gate
// closed to the trigger. Each column `given` names takes its value from a parameter (in the order
// of the spec's columns) where that is not null, and is read from the row otherwise: a writer that
// still holds a text it stored as it is passes it, so a long text is not read back.
std::string buildCaptureSql(const SyncTableSpec& spec, const std::vector<std::string>& given);
// DELETE FROM <table> WHERE <pk> = ?, sparing a row edited after the deletion time given as
// the second parameter.
std::string buildDeleteSql(const SyncTableSpec& spec);

}  // namespace velmora::sync
