#include "core/platform/desktop_platform.h"

namespace velmora::platform {

bool DesktopPlatform::saveFileWithDialog(const SaveDialogOptions& options, const Bytes& bytes) {
    const auto path = showSaveDialog(options);
    if (!path) return false;
    writeBinaryFile(*path, bytes);
    return true;
}

}  // namespace velmora::platform
