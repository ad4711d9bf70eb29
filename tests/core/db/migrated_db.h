#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/db/sql_types.h"
#include "core/db/sqlite.h"

namespace velmora::db::testing {

enum class ForeignKeys { On, Off };

// Names parameterised cases "ForeignKeysOn" / "ForeignKeysOff".
std::string foreignKeysName(const ::testing::TestParamInfo<ForeignKeys>& info);

// An empty in-memory database, with foreign keys on as the desktop opens its connections, or
// off as browser mode leaves them.
sqlite::Database openEmpty(ForeignKeys foreignKeys);

// Runs one migration text the way the database service applies it: in one transaction,
// rolled back when any statement fails (the failure is rethrown).
void applyMigration(sqlite3* db, std::string_view sql);

// openEmpty plus every migration of the list.
sqlite::Database openMigrated(ForeignKeys foreignKeys);

std::vector<Row> query(sqlite3* db, const std::string& sql, const Params& params = {});
void run(sqlite3* db, const std::string& sql, const Params& params = {});
std::int64_t count(sqlite3* db, const std::string& table, const std::string& where = "1");

}  // namespace velmora::db::testing
