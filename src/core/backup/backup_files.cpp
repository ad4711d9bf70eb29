/*
 * Builds backup file names from a local-time stamp, takes the last component of a path, and
 * decides lexically whether a path names a file strictly inside a folder.
 */
#include "core/backup/backup_files.h"

#include <ctime>
#include <filesystem>

namespace velmora::backup {

std::string backupTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r fills a struct owned by the caller, so concurrent callers do not share the C
    // library's static one.
    localtime_r(&seconds, &local);
    char text[32];
    // The 15 characters of the stamp and its terminator fit in 32 bytes.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::string backupFileName(std::string_view stamp, std::string_view extension, int n) {
    std::string name = "velmora-finance-" + std::string(stamp);
    // For a stamp S and extension db, n = 0 gives velmora-finance-S.db and n = 2 gives
    // velmora-finance-S-2.db.
    if (n > 0) name += "-" + std::to_string(n);
    return name + "." + std::string(extension);
}

std::string fileNameOf(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool liesInsideFolder(std::string_view path, std::string_view folder) {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(path).lexically_normal();
    const fs::path base = fs::path(folder).lexically_normal();
    if (!file.is_absolute() || !base.is_absolute()) return false;
    const fs::path relative = file.lexically_relative(base);
    // An empty relative path means the two paths could not be related, for example different
    // roots; "." means the path is the folder itself.
    if (relative.empty() || relative == ".") return false;
    const std::string first = relative.begin()->string();
    // A leading ".." means the path climbs out: /a/b/../c against /a/b gives ../c. An empty or "."
    // file name means the path ends in a separator.
    return first != ".." && !relative.filename().empty() && relative.filename() != ".";
}

}  // namespace velmora::backup
