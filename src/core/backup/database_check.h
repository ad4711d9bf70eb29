#pragma once

#include <sqlite3.h>

#include <functional>
#include <string_view>

#include "core/db/sqlite.h"

namespace velmora::backup {

inline constexpr std::string_view DAMAGED_BACKUP_ERROR = "バックアップファイルが壊れているため復元できません";
inline constexpr std::string_view FOREIGN_DATABASE_ERROR = "VELMORA Financeのデータベースファイルではありません";

// True when the bytes begin with the SQLite file header.
bool hasSqliteHeader(std::string_view bytes);

// A database as this program's migrations make it for the state the candidate records (its
// applied migrations); throws when that state is not one this program knows.
using ReferenceBuilder = std::function<db::sqlite::Database(sqlite3* candidate)>;

struct RestoreCheck {
    ReferenceBuilder reference;
    // Whether the rows must keep every foreign key: not where the database runs without them.
    bool foreignKeys = true;
};

// What a database-file restore asks of its source. Throws DAMAGED_BACKUP_ERROR unless SQLite's
// integrity check finds nothing (and, when asked, its foreign-key check neither); throws
// FOREIGN_DATABASE_ERROR unless the reference can be built and the schema (every table, column,
// index, trigger and view, by name and SQL) is exactly the reference's. What the program makes
// as it runs, outside the migrations (the sync's tables for the device itself, the lookup
// indexes), may be there too, each exactly as the program makes it.
void checkRestorableDatabase(sqlite3* candidate, const RestoreCheck& check);

}  // namespace velmora::backup
