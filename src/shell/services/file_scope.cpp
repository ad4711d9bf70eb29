/*
 * Decides which paths the file service may touch. resolvePath turns a path into its real absolute
 * form through resolveWithin, and liesBeneath compares such resolved paths part by part. FileScope
 * checks a resolved path against its denied folders, then its allowed folders, then the files
 * picked during the run. Folders are resolved once in the constructor; only the picked set changes
 * later, under its own lock.
 */
#include "shell/services/file_scope.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace velmora::shell {

namespace fs = std::filesystem;

namespace {

// Bounds the links followed while resolving one path, as the system does (ELOOP).
constexpr int kMaxLinks = 40;

std::optional<fs::path> resolveWithin(const fs::path& path, int& linksLeft) {
    if (!path.is_absolute()) return std::nullopt;
    fs::path resolved = path.root_path();
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // `resolved` holds no link, so its parent is the real parent.
            resolved = resolved.parent_path();
            continue;
        }
        fs::path next = resolved / part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(next, error);
        // A part that does not exist, or cannot be examined, is kept as written, so paths to files
        // not yet created still resolve.
        if (error || !fs::is_symlink(status)) {
            resolved = std::move(next);
            continue;
        }
        // A link, dangling or not, leads where a write through it would land.
        if (--linksLeft < 0) return std::nullopt;
        fs::path target = fs::read_symlink(next, error);
        if (error) return std::nullopt;
        // A relative target counts from the link's own folder: /a/l leading to ../b resolves
        // through /a/../b to /b.
        if (target.is_relative()) target = resolved / target;
        auto followed = resolveWithin(target, linksLeft);
        if (!followed) return std::nullopt;
        resolved = std::move(*followed);
    }
    return resolved;
}

fs::path resolvedFolder(const fs::path& folder) {
    auto resolved = resolvePath(folder);
    if (!resolved) throw std::runtime_error("cannot resolve the folder " + folder.string());
    return *resolved;
}

}  // namespace

std::optional<fs::path> resolvePath(const fs::path& path) {
    int linksLeft = kMaxLinks;
    return resolveWithin(path, linksLeft);
}

bool liesBeneath(const fs::path& path, const fs::path& folder) {
    auto pathPart = path.begin();
    for (auto folderPart = folder.begin(); folderPart != folder.end(); ++folderPart, ++pathPart) {
        if (folderPart->empty()) continue;  // a trailing separator of the folder
        // Parts are compared whole, so /database does not lie beneath /data.
        if (pathPart == path.end() || *pathPart != *folderPart) return false;
    }
    // At least one non-empty part must remain: /data/x lies beneath /data, but /data itself does
    // not.
    return std::any_of(pathPart, path.end(), [](const fs::path& part) { return !part.empty(); });
}

FileScope::FileScope(const AppFolders& folders) {
    for (const fs::path* folder : {&folders.config, &folders.data, &folders.localData, &folders.cache, &folders.log})
        allowed_.push_back({resolvedFolder(*folder), true, true});
    allowed_.push_back({resolvedFolder(folders.resource), false, false});
    denied_.push_back(resolvedFolder(folders.localData / "EBWebView"));
}

bool FileScope::allows(const fs::path& resolved, Access access) const {
    for (const fs::path& denied : denied_)
        if (resolved == denied || liesBeneath(resolved, denied)) return false;
    bool readOnly = false;
    for (const Allowed& entry : allowed_) {
        // Every matching entry is checked, so a writable folder that also matches wins over a
        // read-only one.
        if (!(entry.itself && resolved == entry.folder) && !liesBeneath(resolved, entry.folder)) continue;
        if (access == Access::Read || entry.writable) return true;
        readOnly = true;
    }
    // Not even a file picked in a dialog may replace a part of the program.
    if (readOnly) return false;
    std::shared_lock lock(pickedMutex_);
    return picked_.contains(resolved);
}

fs::path FileScope::check(const std::string& path, Access access) const {
    const auto resolved = resolvePath(fs::path(path));
    if (!resolved || !allows(*resolved, access)) throw std::runtime_error("forbidden path: " + path);
    return *resolved;
}

fs::path FileScope::checkEntry(const std::string& path, Access access) const {
    const fs::path given(path);
    const fs::path name = given.filename();
    // A name that is empty (from a trailing separator), "." or ".." names no entry of its own, so
    // the whole path is resolved instead.
    if (name.empty() || name == "." || name == "..") return check(path, access);
    const auto folder = resolvePath(given.parent_path());
    if (!folder || !allows(*folder / name, access)) throw std::runtime_error("forbidden path: " + path);
    return *folder / name;
}

void FileScope::allowPicked(const std::string& path) {
    // A path that does not resolve is ignored; the resolved form is stored because allows compares
    // resolved paths.
    if (const auto resolved = resolvePath(fs::path(path))) {
        std::unique_lock lock(pickedMutex_);
        picked_.insert(*resolved);
    }
}

}  // namespace velmora::shell
