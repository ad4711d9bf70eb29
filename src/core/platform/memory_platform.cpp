/*
 * Keeps a platform's files in memory, in a map from path to bytes guarded by one mutex. A set
 * marks which keys are folders, and an optional ByteBudget is charged for the bytes held.
 * resolveMockPath rebases relative paths and "/mock/" paths under MOCK_APP_DIR, and reads and
 * stats try the rebased key before the path as given. Fonts are read from the resource folder on
 * disk. Saves and offered files go to the download sink. store and erase are only called with the
 * mutex held.
 */
#include "core/platform/memory_platform.h"

#include "common/byte_budget.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace velmora::platform {

namespace {

constexpr std::string_view kFontPrefix = "/fonts/";
constexpr std::string_view kPickedFolder = "/mock/picked/";

std::string collapseSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Drops a slash that follows a slash: "a//b///c" becomes "a/b/c"; a trailing slash stays.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::string contentTypeForExtension(std::string_view extension) {
    if (extension == "pdf") return "application/pdf";
    if (extension == "csv") return "text/csv";
    return "application/octet-stream";
}

}  // namespace

std::string resolveMockPath(std::string_view path) {
    // An absolute path outside "/mock/" is kept exactly as given, not even collapsed.
    if (path.starts_with('/') && !path.starts_with("/mock/")) return std::string(path);
    if (path.starts_with(MOCK_APP_DIR)) return collapseSlashes(path);
    // A relative path such as "data/x.db" becomes MOCK_APP_DIR + "/data/x.db". A "/mock/" path not
    // under MOCK_APP_DIR is joined after it as well, and the doubled slash is then collapsed.
    return collapseSlashes(std::string(MOCK_APP_DIR) + "/" + std::string(path));
}

MemoryPlatform::MemoryPlatform(std::filesystem::path resourceDir, DownloadSink downloads, ByteBudget* budget)
    : resourceDir_(std::move(resourceDir)), downloads_(std::move(downloads)), budget_(budget) {}

// The budget may serve others after this platform: give back what the files held.
MemoryPlatform::~MemoryPlatform() {
    if (!budget_) return;
    for (const auto& [path, bytes] : memoryFs_) budget_->release(bytes.size());
}

void MemoryPlatform::store(const std::string& key, Bytes bytes) {
    const auto it = memoryFs_.find(key);
    const std::size_t held = it == memoryFs_.end() ? 0 : it->second.size();
    // Only the growth over the bytes already held under the key is reserved. Replacing 100 bytes
    // with 150 reserves 50, and replacing them with 40 releases 60. The reservation comes before
    // the assignment, so a refusal leaves the old file in place.
    if (budget_ && bytes.size() > held && !budget_->tryReserve(bytes.size() - held))
        throw std::runtime_error(budget_->refusal());
    if (budget_ && bytes.size() < held) budget_->release(held - bytes.size());
    memoryFs_[key] = std::move(bytes);
    folders_.erase(key);  // written as a file; makeDir marks it again
}

void MemoryPlatform::erase(const std::string& key) {
    const auto it = memoryFs_.find(key);
    if (it == memoryFs_.end()) return;
    // The budget is released before erasing, while the iterator still holds the size.
    folders_.erase(key);
    if (budget_) budget_->release(it->second.size());
    memoryFs_.erase(it);
}

std::string MemoryPlatform::joinPath(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Parts are joined with "/" and doubled slashes collapsed: {"a/", "", "b"} gives "a/b".
        if (i > 0) joined += '/';
        joined += parts[i];
    }
    return collapseSlashes(joined);
}

// Paths are returned unchanged; nothing is resolved.
std::optional<std::string> MemoryPlatform::realPath(const std::string& path) { return path; }

std::string MemoryPlatform::getAppConfigDir() { return std::string(MOCK_APP_DIR); }

std::string MemoryPlatform::resolveResourcePath(const std::string& relativePath) {
    // Only the part after the last slash is kept: "assets/fonts/x.ttf" is served as
    // "/fonts/x.ttf".
    const auto slash = relativePath.rfind('/');
    return std::string(kFontPrefix) + (slash == std::string::npos ? relativePath : relativePath.substr(slash + 1));
}

// The same file that readResource serves, named in the resource folder.
std::string MemoryPlatform::resourceFileOnDisk(const std::string& relativePath) {
    const std::string served = resolveResourcePath(relativePath);
    return (resourceDir_ / "fonts" / served.substr(kFontPrefix.size())).string();
}

void MemoryPlatform::writeBinaryFile(const std::string& path, const Bytes& bytes) {
    const std::lock_guard lock(mutex_);
    store(path, bytes);
}

// The pieces gathered outside the lock, then kept without another copy.
void MemoryPlatform::writeFileFrom(const std::string& path, const ByteProducer& produce) {
    Bytes bytes = gatherBytes(produce);
    const std::lock_guard lock(mutex_);
    store(path, std::move(bytes));
}

Bytes MemoryPlatform::readBinaryFile(const std::string& path, std::uint64_t maxBytes) {
    // The size is checked only after the whole file is in hand, for resources and memory files
    // alike.
    const auto limited = [maxBytes](Bytes bytes) {
        if (bytes.size() > maxBytes) throw FileRefusedError(fileTooLargeError(maxBytes));
        return bytes;
    };
    // Needs no lock: readResource uses only resourceDir_ and the disk.
    if (path.starts_with(kFontPrefix)) return limited(readResource(path));
    const std::lock_guard lock(mutex_);
    // A picked file stored under "/mock/picked/" is not where resolveMockPath points, so it is
    // found by the second, unrebased key.
    for (const auto& key : {resolveMockPath(path), path}) {
        const auto it = memoryFs_.find(key);
        if (it == memoryFs_.end()) continue;
        // A folder is held as an empty entry and would otherwise read as an empty file.
        if (folders_.contains(key)) throw FileRefusedError(std::string(NOT_A_REGULAR_FILE_ERROR));
        return limited(it->second);
    }
    // A missing file raises a plain runtime_error, unlike the FileRefusedError for a folder or an
    // oversized file.
    throw std::runtime_error("file not found: " + path);
}

// Only a plain file name directly inside the resource folder's "fonts" is served, so a path
// from the page cannot walk out of that folder.
Bytes MemoryPlatform::readResource(const std::string& path) const {
    const std::string name = path.substr(kFontPrefix.size());
    const bool plainName =
        !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
    if (plainName) {
        std::ifstream file(resourceDir_ / "fonts" / name, std::ios::binary);
        if (file) {
            Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            // Reaching the end of file is expected; only badbit marks a read that failed.
            if (!file.bad()) return bytes;
        }
    }
    throw std::runtime_error("resource not found: " + path);
}

void MemoryPlatform::copyFileTo(const std::string& source, const std::string& target) {
    // The source is looked up as readBinaryFile does, font resources included, and only the target
    // is rebased.
    Bytes bytes = readBinaryFile(source, std::numeric_limits<std::uint64_t>::max());
    const std::lock_guard lock(mutex_);
    store(resolveMockPath(target), std::move(bytes));
}

void MemoryPlatform::makeDir(const std::string& path, const MakeDirOptions& /*options*/) {
    const std::lock_guard lock(mutex_);
    const std::string key = resolveMockPath(path);
    // The folder is stored before it is marked, because store removes the key from folders_. As an
    // empty entry it costs no budget, and statFile reports it with size 0.
    store(key, Bytes{});
    folders_.insert(key);
}

void MemoryPlatform::removeFile(const std::string& path) {
    const std::lock_guard lock(mutex_);
    // A file may be held under either form of the path. Erasing a key that is absent does nothing.
    erase(resolveMockPath(path));
    erase(path);
}

FileStat MemoryPlatform::statFile(const std::string& path) {
    const std::lock_guard lock(mutex_);
    for (const auto& key : {resolveMockPath(path), path}) {
        if (const auto it = memoryFs_.find(key); it != memoryFs_.end()) return {it->second.size()};
    }
    // A missing file reports size 0, the same as an empty file or a folder.
    return {0};
}

std::optional<std::string> MemoryPlatform::openFileDialog(const OpenDialogOptions& /*options*/) {
    const std::lock_guard lock(mutex_);
    // The latest pick is answered once; later calls fall back to mockOpenPath_.
    if (pickedUnanswered_) {
        pickedUnanswered_ = false;
        return pickedPath_;
    }
    return mockOpenPath_;
}

std::string MemoryPlatform::keepPickedFile(std::string_view fileName, Bytes bytes) {
    // The browser gives a bare name; anything before a separator is dropped all the same.
    const auto separator = fileName.find_last_of("/\\");
    std::string name(separator == std::string_view::npos ? fileName : fileName.substr(separator + 1));
    // "C:\dir\a.csv" keeps "a.csv", while "dir/" or ".." falls back to "file".
    if (name.empty() || name == "." || name == "..") name = "file";
    const std::string path = std::string(kPickedFolder) + name;
    const std::lock_guard lock(mutex_);
    // Only the latest pick is needed, so a session holds at most one.
    if (pickedPath_) erase(*pickedPath_);
    // The pick is cleared before storing, so if the budget refuses the new bytes, no stale pick is
    // left behind.
    pickedPath_.reset();
    pickedUnanswered_ = false;
    store(path, std::move(bytes));
    pickedPath_ = path;
    pickedUnanswered_ = true;
    return path;
}

bool MemoryPlatform::saveFileWithDialog(const SaveDialogOptions& options, const ByteProducer& produce) {
    Download download;
    download.fileName = options.defaultPath.value_or("");
    // Without a default path the name is "download.bin". The content type follows the first
    // filter's first extension, so "csv" gives text/csv.
    if (download.fileName.empty()) download.fileName = "download.bin";
    const bool hasExtension = !options.filters.empty() && !options.filters.front().extensions.empty();
    download.contentType = contentTypeForExtension(hasExtension ? options.filters.front().extensions.front() : "");
    download.bytes = gatherBytes(produce);
    // Without a sink the bytes are gathered and dropped, and the call still reports success.
    if (downloads_) downloads_(std::move(download));
    return true;
}

void MemoryPlatform::relaunchApp() {}

void MemoryPlatform::offerSavedFile(const std::string& path) {
    Download download;
    // A file this session has just saved: already held in memory, so no size limit applies.
    download.bytes = readBinaryFile(path, std::numeric_limits<std::uint64_t>::max());
    // "/out/report.pdf" is offered as "report.pdf" with application/pdf, while "a.tar.gz" is read
    // by its last extension, "gz", and gets application/octet-stream.
    const auto slash = path.find_last_of('/');
    download.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = download.fileName.rfind('.');
    download.contentType = contentTypeForExtension(dot == std::string::npos ? "" : download.fileName.substr(dot + 1));
    if (downloads_) downloads_(std::move(download));
}

void MemoryPlatform::setMockOpenPath(std::optional<std::string> path) {
    const std::lock_guard lock(mutex_);
    mockOpenPath_ = std::move(path);
}

void MemoryPlatform::setMockFile(const std::string& path, std::string_view text) {
    std::string key = path;
    // Unlike resolveMockPath, this rebases absolute paths too and collapses nothing:
    // "/data/a.json" becomes MOCK_APP_DIR + "/data/a.json".
    if (!key.starts_with("/mock/")) {
        key.erase(0, key.find_first_not_of('/'));
        key = std::string(MOCK_APP_DIR) + "/" + key;
    }
    const std::lock_guard lock(mutex_);
    store(key, Bytes(text.begin(), text.end()));
}

std::map<std::string, Bytes> MemoryPlatform::getMemoryFs() const {
    const std::lock_guard lock(mutex_);
    // A copy of the whole map is taken under the lock, so the caller can use it without holding
    // the mutex.
    return memoryFs_;
}

}  // namespace velmora::platform
