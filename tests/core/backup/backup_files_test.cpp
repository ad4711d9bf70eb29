/*
 * Tests the backup file helpers. It checks the local-time stamp made from a time point, file names
 * built from a stamp, an extension and an optional collision suffix, the last component of a path
 * with either separator, and whether a path lies strictly inside a folder.
 */
#include "core/backup/backup_files.h"

#include <gtest/gtest.h>

using namespace velmora::backup;

namespace {

TEST(BackupFiles, NamesCarryTheLocalTimeStampAndASuffixWhenTaken) {
    // Fixing TZ and calling tzset makes the stamp deterministic: Tokyo is nine hours ahead of UTC,
    // so 23:59:59 UTC becomes 08:59:59 on the following day.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    const auto when = std::chrono::system_clock::from_time_t(1'704'067'199);  // 2023-12-31 23:59:59 UTC
    EXPECT_EQ(backupTimestamp(when), "20240101-085959");
    EXPECT_EQ(backupFileName("20240101-085959", "db"), "velmora-finance-20240101-085959.db");
    // A suffix goes after the stamp and before the extension, joined by a hyphen.
    EXPECT_EQ(backupFileName("20240101-085959", "json", 2), "velmora-finance-20240101-085959-2.json");
    EXPECT_EQ(fileNameOf("C:\\Users\\a\\backups\\x.db"), "x.db");
    EXPECT_EQ(fileNameOf("/a/backups/y.json"), "y.json");
}

TEST(BackupFiles, OnlyPathsInsideTheFolderCount) {
    // The folder itself, with or without a trailing slash, does not count. A ".." that climbs out,
    // a sibling sharing the prefix ("backups-old"), a relative path and an empty path are all
    // refused. Doubled slashes and "." segments still resolve inside.
    const std::vector<std::pair<std::string, bool>> cases{{"/cfg/backups/a.db", true},
                                                          {"/cfg/backups//sub/./a.db", true},
                                                          {"/cfg/backups", false},
                                                          {"/cfg/backups/", false},
                                                          {"/cfg/backups/../velmora-finance.db", false},
                                                          {"/cfg/backups-old/a.db", false},
                                                          {"backups/a.db", false},
                                                          {"/etc/passwd", false},
                                                          {"", false}};
    for (const auto& [path, inside] : cases) EXPECT_EQ(liesInsideFolder(path, "/cfg/backups"), inside) << path;
}

}  // namespace
