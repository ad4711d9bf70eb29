/*
 * Adapts the core's desktop platform calls to FileService and PathService. Each method forwards
 * one call and converts between the core's byte vectors and strings. Path checks happen inside
 * FileService, not here.
 */
#include "shell/services/file_service_platform.h"

namespace velmora::shell {

std::string FileServicePlatform::joinPath(const std::vector<std::string>& parts) { return PathService::join(parts); }

std::string FileServicePlatform::getAppConfigDir() { return paths_.configDir(); }

std::string FileServicePlatform::resolveResourcePath(const std::string& relativePath) {
    // This only joins the names; a later file call checks the result against the scope.
    return PathService::join({paths_.resourceDir(), relativePath});
}

void FileServicePlatform::writeBinaryFile(const std::string& path, const platform::Bytes& bytes) {
    // The bytes are viewed as characters, not copied, for the length of the write.
    files_.writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void FileServicePlatform::writeFileFrom(const std::string& path, const platform::ByteProducer& produce) {
    files_.writeFileFrom(path, produce);
}

platform::Bytes FileServicePlatform::readBinaryFile(const std::string& path, std::uint64_t maxBytes) {
    const std::string bytes = files_.readFile(path, maxBytes);
    return platform::Bytes(bytes.begin(), bytes.end());
}

void FileServicePlatform::copyFileTo(const std::string& source, const std::string& target) {
    files_.copyFile(source, target);
}

void FileServicePlatform::makeDir(const std::string& path, const platform::MakeDirOptions& options) {
    files_.makeDir(path, options.recursive);
}

void FileServicePlatform::removeFile(const std::string& path) { files_.remove(path); }

// Only the size from the metadata reaches the core.
platform::FileStat FileServicePlatform::statFile(const std::string& path) { return {files_.stat(path).size}; }

}  // namespace velmora::shell
