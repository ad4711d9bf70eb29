#pragma once

#include "core/platform/platform.h"

namespace velmora::platform {

// The desktop program's platform: every operation is one request to the shell's path, file,
// dialog or process service, made by the derived class. Saving is composed here: the save
// dialog, then the bytes written to the chosen path as they come.
class DesktopPlatform : public Platform {
public:
    bool saveFileWithDialog(const SaveDialogOptions& options, const ByteProducer& produce) final;
    // Resolved on the machine's own file system.
    std::optional<std::string> realPath(const std::string& path) final;

protected:
    // The dialog service's save dialog: the chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> showSaveDialog(const SaveDialogOptions& options) = 0;
};

}  // namespace velmora::platform
