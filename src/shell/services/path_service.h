#pragma once

#include "shell/services/file_scope.h"

#include <string>
#include <vector>

namespace velmora::shell {

// The folders the page may ask for, and joining path parts by the system's rules.
class PathService {
public:
    explicit PathService(AppFolders folders) : folders_(std::move(folders)) {}
    std::string configDir() const { return folders_.config.string(); }
    std::string resourceDir() const { return folders_.resource.string(); }
    // Joins the parts in order (an absolute part starts over) and removes "." and ".." lexically.
    static std::string join(const std::vector<std::string>& parts);

private:
    AppFolders folders_;
};

}  // namespace velmora::shell
