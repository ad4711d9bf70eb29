#pragma once

#include "core/platform/platform.h"
#include "shell/services/file_scope.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::shell {

struct FileMetadata {
    std::uint64_t size = 0;
    bool isFile = false;
    bool isDirectory = false;
    std::int64_t modifiedMs = 0;  // milliseconds since 1970-01-01 UTC
};

// Files and folders inside the file scope. Every operation checks each path it touches against
// the scope before it acts, whoever calls it; failures throw with a text that names the path.
class FileService {
public:
    explicit FileService(FileScope& scope) : scope_(scope) {}

    // The content of a regular file of at most `maxBytes` bytes; a folder, device or pipe, or a
    // larger file, is refused with platform::FileRefusedError (the user's message) and never
    // waited for.
    std::string readFile(const std::string& path, std::uint64_t maxBytes) const;
    // Creates the file or replaces its content.
    void writeFile(const std::string& path, std::string_view bytes) const;
    // Creates the file or replaces its content with the pieces `produce` hands over, each written
    // as it comes. A file whose writing fails (or whose producer fails) is removed.
    void writeFileFrom(const std::string& path, const platform::ByteProducer& produce) const;
    // Creates or replaces the target; its folder must exist.
    void copyFile(const std::string& from, const std::string& to) const;
    void makeDir(const std::string& path, bool recursive) const;
    // Removes a file, a link (never what it leads to) or an empty folder.
    void remove(const std::string& path) const;
    FileMetadata stat(const std::string& path) const;

private:
    FileScope& scope_;
};

}  // namespace velmora::shell
