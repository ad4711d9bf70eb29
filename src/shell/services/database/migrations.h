#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

// One forward migration: its SQL text may hold several statements.
struct Migration {
    std::int64_t version;
    std::string description;
    std::string sql;
};
using MigrationList = std::vector<Migration>;

// Migrations by connection string ("sqlite:velmora-finance.db").
using MigrationRegistry = std::map<std::string, MigrationList>;

// The table in which each database records the migrations applied to it.
inline constexpr char kMigrationTable[] = "_sqlx_migrations";

// SHA-384 digest of a migration's SQL text, as recorded in the bookkeeping table.
std::string migrationChecksum(std::string_view sql);

// The migrations of the list that the database records as applied, in version order. Throws
// std::runtime_error, as applyMigrations does, for a partially applied, modified or unknown
// record, and when the database has no record table.
MigrationList appliedMigrations(sqlite3* db, const MigrationList& migrations);

// Brings the database up to the list: refuses a partially applied, modified or unknown recorded
// migration before anything runs, then applies each missing one, in version order, together with
// its record in one transaction. Throws std::runtime_error with the reason.
void applyMigrations(sqlite3* db, MigrationList migrations);

}  // namespace velmora::shell
