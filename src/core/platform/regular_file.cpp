#include "core/platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/file_descriptor.h"
#include "core/platform/platform.h"

namespace velmora::platform {

namespace {

// How far a read goes past the size the file had when it was opened, at a time.
constexpr std::uint64_t kReadStep = 1 << 16;

}  // namespace

std::string readRegularFile(const std::filesystem::path& file, std::uint64_t maxBytes, const std::string& shownPath) {
    const auto fail = [&shownPath] {
        throw std::runtime_error("failed to read file " + shownPath + ": " + std::strerror(errno));
    };
    // A pipe opened without O_NONBLOCK waits for a writer; a device may never end. Only a
    // regular file is read, and only as far as one byte past the limit.
    struct ::stat info {};
    if (::stat(file.c_str(), &info) != 0) fail();
    if (!S_ISREG(info.st_mode)) throw FileRefusedError(std::string(NOT_A_REGULAR_FILE_ERROR));
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) fail();
    // The file opened may not be the one looked at (replaced in between): its own kind decides.
    if (::fstat(fd.get(), &info) != 0) fail();
    if (!S_ISREG(info.st_mode)) throw FileRefusedError(std::string(NOT_A_REGULAR_FILE_ERROR));
    if (std::uint64_t(info.st_size) > maxBytes) throw FileRefusedError(fileTooLargeError(maxBytes));

    const std::uint64_t cap = maxBytes == std::numeric_limits<std::uint64_t>::max() ? maxBytes : maxBytes + 1;
    std::string bytes(std::size_t(info.st_size), '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (filled >= cap) break;
            bytes.resize(std::size_t(std::min<std::uint64_t>(cap, filled + kReadStep)));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    bytes.resize(filled);
    if (filled > maxBytes) throw FileRefusedError(fileTooLargeError(maxBytes));
    return bytes;
}

}  // namespace velmora::platform
