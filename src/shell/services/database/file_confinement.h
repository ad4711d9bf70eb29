#pragma once

#include <sqlite3.h>

namespace velmora::shell {

// Keeps a connection to its own database file: statements that would open another file
// (ATTACH, and with it VACUUM INTO) or load an extension are refused when they are prepared,
// whoever sends them. Throws SqliteError when the connection cannot be configured.
void confineToOwnFile(sqlite3* db);

}  // namespace velmora::shell
