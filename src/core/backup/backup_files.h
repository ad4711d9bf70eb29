#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::backup {

// The tables a JSON backup holds, parents before the tables that refer to them.
inline constexpr std::array<std::string_view, 13> BACKUP_TABLES{
    "settings",       "expense_categories", "products", "product_cost_items", "production_batches", "batch_cost_items",
    "orders",         "order_items",        "expenses", "inventory_entries",  "audit_log",          "draws",
    "shared_settings"};

// The folder of the backups inside the configuration folder.
inline constexpr std::string_view BACKUP_FOLDER = "backups";
// The copy of the database a database-file restore keeps beside it.
inline constexpr std::string_view PRE_RESTORE_SUFFIX = ".pre-restore";

// Why the database is refused after a database-file restore, until the program starts again.
inline constexpr std::string_view RESTART_PENDING_ERROR =
    "データを復元しました。アプリの再起動後に使えるようになります";

// Local time as YYYYMMDD-HHmmss.
std::string backupTimestamp(std::chrono::system_clock::time_point when);

// "velmora-finance-<stamp>.<extension>", or with "-<n>" before the extension when n > 0: the
// name used when the plain one is already taken.
std::string backupFileName(std::string_view stamp, std::string_view extension, int n = 0);

// The part after the last "/" or "\".
std::string fileNameOf(std::string_view path);

// True when `path`, read lexically ("." and ".." applied, repeated separators collapsed), names
// a file strictly inside `folder` (an absolute path). Links are not followed: callers that
// must know where a path leads compare resolved paths.
bool liesInsideFolder(std::string_view path, std::string_view folder);

}  // namespace velmora::backup
