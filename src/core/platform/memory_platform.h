#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "core/platform/platform.h"

namespace velmora {
class ByteBudget;
}

namespace velmora::platform {

// The configuration folder of browser mode.
inline constexpr std::string_view MOCK_APP_DIR = "/mock/appdata";

// The key under which browser mode keeps a path: an absolute path outside "/mock/" stays as
// it is; any other path is placed under "/mock/appdata" (once), with runs of "/" collapsed.
std::string resolveMockPath(std::string_view path);

// A file that browser mode hands to the page as a download instead of saving it.
struct Download {
    std::string fileName;
    std::string contentType;
    Bytes bytes;
};

// Browser mode: files live in a map for the life of the session, the open dialog answers with
// the file the page's chooser picked (or a path set by the test hook), saves and saved backups
// become downloads, restart does nothing. Only the fonts
// are read from disk, from the program's resource folder. Given a budget, the files draw on it
// and a write that would exceed it is refused.
class MemoryPlatform final : public Platform {
public:
    using DownloadSink = std::function<void(Download)>;

    MemoryPlatform(std::filesystem::path resourceDir, DownloadSink downloads, ByteBudget* budget = nullptr);
    ~MemoryPlatform() override;

    std::string joinPath(const std::vector<std::string>& parts) override;
    std::string getAppConfigDir() override;
    std::string resolveResourcePath(const std::string& relativePath) override;
    std::string resourceFileOnDisk(const std::string& relativePath) override;
    void writeBinaryFile(const std::string& path, const Bytes& bytes) override;
    void writeFileFrom(const std::string& path, const ByteProducer& produce) override;
    // A folder made with makeDir is no file.
    Bytes readBinaryFile(const std::string& path, std::uint64_t maxBytes) override;
    void copyFileTo(const std::string& source, const std::string& target) override;
    void makeDir(const std::string& path, const MakeDirOptions& options) override;
    void removeFile(const std::string& path) override;
    FileStat statFile(const std::string& path) override;
    // Memory files hold no links: the path itself.
    std::optional<std::string> realPath(const std::string& path) override;
    std::optional<std::string> openFileDialog(const OpenDialogOptions& options) override;
    bool saveFileWithDialog(const SaveDialogOptions& options, const ByteProducer& produce) override;
    void relaunchApp() override;
    void offerSavedFile(const std::string& path) override;

    // A file the user picked in the page's file chooser: kept as "/mock/picked/" and its base name
    // (in place of the one picked before), and the answer of the next open dialog. Returns its path.
    std::string keepPickedFile(std::string_view fileName, Bytes bytes);

    // Test hook operations.
    void setMockOpenPath(std::optional<std::string> path);
    void setMockFile(const std::string& path, std::string_view text);
    std::map<std::string, Bytes> getMemoryFs() const;  // a copy taken under the lock

private:
    Bytes readResource(const std::string& path) const;
    // Keeps `bytes` under `key` (the lock held), within the budget.
    void store(const std::string& key, Bytes bytes);
    void erase(const std::string& key);

    const std::filesystem::path resourceDir_;
    const DownloadSink downloads_;
    ByteBudget* const budget_;
    mutable std::mutex mutex_;               // the test hook is called from the host's thread
    std::map<std::string, Bytes> memoryFs_;  // folders too, as empty entries
    std::set<std::string> folders_;
    std::optional<std::string> mockOpenPath_;
    std::optional<std::string> pickedPath_;  // the last picked file, while it is kept
    bool pickedUnanswered_ = false;          // no open dialog has answered with it yet
};

}  // namespace velmora::platform
