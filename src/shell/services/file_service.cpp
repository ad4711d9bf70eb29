#include "shell/services/file_service.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "core/platform/platform.h"

namespace velmora::shell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view what, const std::string& path, const std::string& cause) {
    throw std::runtime_error(std::string(what) + " " + path + ": " + cause);
}

std::string systemError() { return std::strerror(errno); }

// How far a read goes past the size the file had when it was opened, at a time.
constexpr std::uint64_t kReadStep = 1 << 16;

}  // namespace

using Access = FileScope::Access;

std::string FileService::readFile(const std::string& path, std::uint64_t maxBytes) const {
    const fs::path resolved = scope_.check(path, Access::Read);
    // A pipe opened without O_NONBLOCK waits for a writer; a device may never end. Only a
    // regular file is read, and only as far as one byte past the limit.
    struct ::stat info {};
    if (::stat(resolved.c_str(), &info) != 0) fail("failed to read file", path, systemError());
    if (!S_ISREG(info.st_mode)) throw platform::FileRefusedError(std::string(platform::NOT_A_REGULAR_FILE_ERROR));
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail("failed to read file", path, systemError());
    const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* open) { ::close(*open); });
    // The file opened may not be the one looked at (replaced in between): its own kind decides.
    if (::fstat(fd, &info) != 0) fail("failed to read file", path, systemError());
    if (!S_ISREG(info.st_mode)) throw platform::FileRefusedError(std::string(platform::NOT_A_REGULAR_FILE_ERROR));
    if (std::uint64_t(info.st_size) > maxBytes) throw platform::FileRefusedError(platform::fileTooLargeError(maxBytes));

    const std::uint64_t cap = maxBytes == std::numeric_limits<std::uint64_t>::max() ? maxBytes : maxBytes + 1;
    std::string bytes(std::size_t(info.st_size), '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (filled >= cap) break;
            bytes.resize(std::size_t(std::min<std::uint64_t>(cap, filled + kReadStep)));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("failed to read file", path, systemError());
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    bytes.resize(filled);
    if (filled > maxBytes) throw platform::FileRefusedError(platform::fileTooLargeError(maxBytes));
    return bytes;
}

void FileService::writeFile(const std::string& path, std::string_view bytes) const {
    const fs::path resolved = scope_.check(path, Access::Write);
    std::ofstream out(resolved, std::ios::binary | std::ios::trunc);
    if (!out) fail("failed to write file", path, systemError());
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) fail("failed to write file", path, systemError());
}

void FileService::copyFile(const std::string& from, const std::string& to) const {
    const fs::path source = scope_.check(from, Access::Read);
    const fs::path target = scope_.check(to, Access::Write);
    std::error_code error;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (error) fail("failed to copy file", from + " to " + to, error.message());
}

void FileService::makeDir(const std::string& path, bool recursive) const {
    const fs::path resolved = scope_.check(path, Access::Write);
    std::error_code error;
    if (recursive) {
        fs::create_directories(resolved, error);
    } else if (!fs::create_directory(resolved, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) fail("failed to create folder", path, error.message());
}

void FileService::remove(const std::string& path) const {
    // A link is removed itself: its target may be any file the scope reaches, the database too.
    const fs::path resolved = scope_.checkEntry(path, Access::Write);
    std::error_code error;
    if (!fs::remove(resolved, error) && !error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) fail("failed to remove", path, error.message());
}

FileMetadata FileService::stat(const std::string& path) const {
    const fs::path resolved = scope_.check(path, Access::Read);
    struct ::stat info {};
    if (::stat(resolved.c_str(), &info) != 0) fail("failed to read metadata of", path, systemError());
    return {std::uint64_t(info.st_size), S_ISREG(info.st_mode), S_ISDIR(info.st_mode),
            std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000};
}

}  // namespace velmora::shell
