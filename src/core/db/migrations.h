#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::db {

// One forward migration of a database: applied once, in version order, and recorded by the
// database service together with the SHA-384 digest of its text.
struct Migration {
    std::int64_t version;
    std::string description;
    std::string sql;
};

// Version 1, "initial schema": the business tables, their indexes, the view `sales` and the
// nineteen system expense categories.
extern const std::string_view MIGRATION_SQL;

// Version 2, "multi-device sync foundation": sync state and change log, owner's draws and
// shared settings, renumbering of the system categories (user rows are carried over, never
// deleted) and the change-capture triggers.
extern const std::string_view SYNC_MIGRATION_SQL;

// The migrations of "sqlite:velmora-finance.db", in version order.
std::vector<Migration> migrationList();

}  // namespace velmora::db
