#pragma once

#include <string>
#include <vector>

#include "core/db/db_connection.h"

namespace velmora::db {

// The sync apply's own tables on this device, which are never synchronised and hold nothing of
// the business: sync_apply_retry (remote changes refused for now, kept for another try),
// sync_parked (rows set aside until the parent they refer to arrives) and sync_row_writers (the
// device that wrote a row's stored version; see buildUpsertSql).
//
// They are made when the database opens, before any other work runs on it: a table made later
// would change the schema under the statements the screens' reads have prepared. They are not in
// the migrations because the migration texts and their checksums are fixed, and because these
// tables are a device's bookkeeping, which a database without them lacks nothing of; a database
// copied from another device gains them when it opens.

// Their CREATE TABLE IF NOT EXISTS statements, in this one place (a database file check accepts
// exactly these tables).
const std::vector<std::string>& bookkeepingTableStatements();

// Makes the tables that are missing; changes nothing when all are there.
void ensureBookkeepingTables(db::DbConnection& connection);

}  // namespace velmora::db
