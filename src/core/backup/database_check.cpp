#include "core/backup/database_check.h"

#include <stdexcept>
#include <string>

#include "core/backup/backup_files.h"
#include "core/db/sqlite.h"

namespace velmora::backup {

bool hasSqliteHeader(std::string_view bytes) {
    static constexpr std::string_view header("SQLite format 3\0", 16);
    return bytes.substr(0, header.size()) == header;
}

void checkRestorableDatabase(sqlite3* db) {
    std::vector<db::Row> verdict;
    try {
        const auto check = db::sqlite::prepareFirst(db, "PRAGMA quick_check");
        verdict = db::sqlite::readAll(db, check.get());
    } catch (const std::exception&) {
        throw std::runtime_error(std::string(DAMAGED_BACKUP_ERROR));
    }
    if (verdict.size() != 1 || verdict.front().empty() || *verdict.front().begin() != "ok")
        throw std::runtime_error(std::string(DAMAGED_BACKUP_ERROR));
    const auto tables = db::sqlite::prepareFirst(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    for (const std::string_view table : BACKUP_TABLES) {
        sqlite3_reset(tables.get());
        db::sqlite::bind(db, tables.get(), {std::string(table)});
        if (sqlite3_step(tables.get()) != SQLITE_ROW || sqlite3_column_int(tables.get(), 0) != 1)
            throw std::runtime_error(std::string(FOREIGN_DATABASE_ERROR));
    }
}

}  // namespace velmora::backup
