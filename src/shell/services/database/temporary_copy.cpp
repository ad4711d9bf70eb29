#include "shell/services/database/temporary_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace velmora::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRandomPart = 6;  // the characters mkstemp puts in place of "XXXXXX"

// Takes or tests the write lock on the first byte without waiting; false when another open
// file description holds it.
bool lockFirstByte(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool isCopyName(const std::string& name, std::string_view stem) {
    if (name.size() != stem.size() + 1 + kRandomPart || !name.starts_with(stem) || name[stem.size()] != '-')
        return false;
    return std::all_of(name.end() - kRandomPart, name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Removes the files SQLite keeps beside a database while it works on it (when the copy switches
// its journal mode), left behind with a copy whose writer was killed.
void removeCompanions(const fs::path& copy) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const fs::path companion = copy.string() + suffix;
        std::error_code error;
        const auto status = fs::symlink_status(companion, error);
        if (error || !fs::is_regular_file(status)) continue;
        if (::unlink(companion.c_str()) == 0) {
            std::cerr << "removed the stale " << companion.string() << '\n';
        } else {
            std::cerr << "failed to remove the stale " << companion.string() << ": " << std::strerror(errno) << '\n';
        }
    }
}

}  // namespace

TemporaryCopy::TemporaryCopy(const fs::path& folder, std::string_view stem) {
    std::string pattern = (folder / (std::string(stem) + "-XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("failed to create a temporary file in " + folder.string() + ": " +
                                 std::strerror(errno));
    }
    path_ = pattern;
    if (!lockFirstByte(fd_)) {
        const int cause = errno;
        release();
        throw std::runtime_error("failed to lock the temporary file " + pattern + ": " + std::strerror(cause));
    }
}

TemporaryCopy::~TemporaryCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

void TemporaryCopy::release() { path_.clear(); }

void removeStaleCopies(const fs::path& folder, std::string_view stem, fs::file_time_type startedAt) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;  // no folder yet: nothing left behind
    for (const fs::directory_entry& entry : entries) {
        const fs::path& file = entry.path();
        if (!isCopyName(file.filename().string(), stem) || !entry.is_regular_file(error) || entry.is_symlink(error)) {
            continue;
        }
        const auto written = fs::last_write_time(file, error);
        if (error || written >= startedAt) continue;
        const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Held while the files are removed, so no writer can take them up in between. The
        // companions go first: a kill between the two leaves the copy, found again next time.
        if (lockFirstByte(fd)) {
            removeCompanions(file);
            if (::unlink(file.c_str()) == 0) {
                std::cerr << "removed the stale temporary copy " << file.string() << '\n';
            } else {
                std::cerr << "failed to remove the stale temporary copy " << file.string() << ": "
                          << std::strerror(errno) << '\n';
            }
        }
        ::close(fd);
    }
}

}  // namespace velmora::shell
