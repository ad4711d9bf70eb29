#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::platform {

// The bytes of the regular file at `file`, of at most `maxBytes` bytes. A folder, a device or a
// pipe is refused with a FileRefusedError without waiting for a writer, as is a file that is or
// grows larger than the limit (at most one byte past it is read). Any other failure throws
// std::runtime_error "failed to read file <shownPath>: <cause>".
std::string readRegularFile(const std::filesystem::path& file, std::uint64_t maxBytes, const std::string& shownPath);

}  // namespace velmora::platform
