#pragma once

#include <sqlite3.h>

#include <string_view>

namespace velmora::backup {

inline constexpr std::string_view DAMAGED_BACKUP_ERROR = "バックアップファイルが壊れているため復元できません";
inline constexpr std::string_view FOREIGN_DATABASE_ERROR = "VELMORA Financeのデータベースファイルではありません";

// True when the bytes begin with the SQLite file header.
bool hasSqliteHeader(std::string_view bytes);

// Throws one of the two messages above unless the open database passes SQLite's quick check and
// holds every table of a JSON backup: what a database-file restore asks of its source.
void checkRestorableDatabase(sqlite3* db);

}  // namespace velmora::backup
