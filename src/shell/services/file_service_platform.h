#pragma once

#include "core/platform/desktop_platform.h"
#include "shell/services/file_service.h"
#include "shell/services/path_service.h"

namespace velmora::shell {

// The core's files, folders and paths on the desktop, each one request to the shell's file or
// path service. Dialogs and the restart are left to the derived class.
class FileServicePlatform : public platform::DesktopPlatform {
public:
    FileServicePlatform(const FileService& files, const PathService& paths) : files_(files), paths_(paths) {}

    std::string joinPath(const std::vector<std::string>& parts) override;
    std::string getAppConfigDir() override;
    std::string resolveResourcePath(const std::string& relativePath) override;
    void writeBinaryFile(const std::string& path, const platform::Bytes& bytes) override;
    void writeFileFrom(const std::string& path, const platform::ByteProducer& produce) override;
    platform::Bytes readBinaryFile(const std::string& path, std::uint64_t maxBytes) override;
    void copyFileTo(const std::string& source, const std::string& target) override;
    void makeDir(const std::string& path, const platform::MakeDirOptions& options) override;
    void removeFile(const std::string& path) override;
    platform::FileStat statFile(const std::string& path) override;

private:
    const FileService& files_;
    const PathService& paths_;
};

}  // namespace velmora::shell
