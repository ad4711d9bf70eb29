#pragma once

#include "core/db/db_connection.h"

#include <string>
#include <vector>

namespace velmora::db {

// Indexes on reference columns that the schema leaves unindexed: an order's lines, a product's
// cost lines and a lot's cost lines are read, replaced and deleted by their parent, and the sync
// apply finds this device's pending deletes by row. Without them each of those scans a whole table,
// which at 100,000 order lines makes every order write cost tens of milliseconds.
// They are created when a connection opens, not by a migration: the migration list is fixed at two
// versions, and an index changes no data, so a database that has them still opens everywhere.
void ensureLookupIndexes(DbConnection& connection);

// Their statements, for tools that build the same schema on a plain SQLite handle.
const std::vector<std::string>& lookupIndexStatements();

}  // namespace velmora::db
