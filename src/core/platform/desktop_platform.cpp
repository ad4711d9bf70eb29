/*
 * Implements DesktopPlatform's own two operations: saving asks the derived class's showSaveDialog
 * for a path and then streams the producer's bytes there, and realPath resolves only absolute
 * paths through std::filesystem.
 */
#include "core/platform/desktop_platform.h"

#include <filesystem>

namespace velmora::platform {

bool DesktopPlatform::saveFileWithDialog(const SaveDialogOptions& options, const ByteProducer& produce) {
    const auto path = showSaveDialog(options);
    if (!path) return false;
    writeFileFrom(*path, produce);
    return true;
}

std::optional<std::string> DesktopPlatform::realPath(const std::string& path) {
    const std::filesystem::path given(path);
    if (!given.is_absolute()) return std::nullopt;
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(given, error);
    if (error) return std::nullopt;
    return resolved.string();
}

}  // namespace velmora::platform
