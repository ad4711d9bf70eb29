#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace velmora::shell {

// The per-user folders of the program and the folder it runs from.
struct AppFolders {
    std::filesystem::path config;
    std::filesystem::path data;
    std::filesystem::path localData;
    std::filesystem::path cache;
    std::filesystem::path log;
    std::filesystem::path resource;
};

// The absolute path with every ".", ".." and symbolic link resolved the way the system would
// follow them, also where the path (or a link's target) does not exist yet. nullopt for a
// relative path or a link loop.
std::optional<std::filesystem::path> resolvePath(const std::filesystem::path& path);

// True when `path` lies strictly beneath `folder`; both must be resolved.
bool liesBeneath(const std::filesystem::path& path, const std::filesystem::path& folder);

// Where the file service may act: the program's folders, minus the web view's own data, plus the
// files the user picked or named in a dialog during this run. The resource folder, which holds the
// program itself, is only read. Thread-safe.
class FileScope {
public:
    enum class Access { Read, Write };

    explicit FileScope(const AppFolders& folders);

    // The resolved path when the scope allows the access; otherwise throws "forbidden path: " and
    // the path. Creating, replacing and removing are writes.
    std::filesystem::path check(const std::string& path, Access access) const;
    // The same for the directory entry that the path names: its folder is resolved, its last
    // part is not, so a link stands for itself rather than for its target. For removing.
    std::filesystem::path checkEntry(const std::string& path, Access access) const;

    // Allows one file the user picked or named in a dialog, for the rest of the run.
    void allowPicked(const std::string& path);

private:
    struct Allowed {
        std::filesystem::path folder;
        bool itself;  // the folder itself is allowed, not only what lies beneath it
        bool writable;
    };
    bool allows(const std::filesystem::path& resolved, Access access) const;

    std::vector<Allowed> allowed_;
    std::vector<std::filesystem::path> denied_;
    mutable std::shared_mutex pickedMutex_;
    std::set<std::filesystem::path> picked_;
};

}  // namespace velmora::shell
