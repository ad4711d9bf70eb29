/*
 * Tests the attachment helpers. fileExtension and isInsideFolder are checked on their own.
 * pickAttachment opens a file dialog and copies the chosen file into the configuration folder,
 * under a name built from the kind and a given number. imageDataUrl serves an image as a base64
 * data URL only from inside that folder. RecordingPlatform forwards every call to a MemoryPlatform
 * while recording dialog options and makeDir's recursive flag. DiskPlatform works on a real
 * temporary folder so that symbolic links can be tried.
 */
#include "core/forms/attachments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "core/platform/desktop_platform.h"
#include "core/platform/memory_platform.h"

namespace velmora::forms {
namespace {

using platform::Bytes;
using platform::MemoryPlatform;

// Browser mode's memory files, recording what the open dialog was asked.
class RecordingPlatform : public platform::Platform {
public:
    // The tests expect this memory platform's configuration folder to be /mock/appdata; every
    // override forwards to it.
    RecordingPlatform() : memory(::testing::TempDir(), nullptr) {}

    // The options are recorded before forwarding, so asked grows by one for each dialog opened.
    std::optional<std::string> openFileDialog(const platform::OpenDialogOptions& options) override {
        asked.push_back(options);
        return memory.openFileDialog(options);
    }
    std::string joinPath(const std::vector<std::string>& parts) override { return memory.joinPath(parts); }
    std::string getAppConfigDir() override { return memory.getAppConfigDir(); }
    std::string resolveResourcePath(const std::string& path) override { return memory.resolveResourcePath(path); }
    void writeBinaryFile(const std::string& path, const Bytes& bytes) override { memory.writeBinaryFile(path, bytes); }
    Bytes readBinaryFile(const std::string& path, std::uint64_t maxBytes) override {
        return memory.readBinaryFile(path, maxBytes);
    }
    void copyFileTo(const std::string& source, const std::string& target) override {
        memory.copyFileTo(source, target);
    }
    void makeDir(const std::string& path, const platform::MakeDirOptions& options) override {
        // Keeps only the flag of the most recent call.
        madeRecursively = options.recursive;
        memory.makeDir(path, options);
    }
    void removeFile(const std::string& path) override { memory.removeFile(path); }
    platform::FileStat statFile(const std::string& path) override { return memory.statFile(path); }
    std::optional<std::string> realPath(const std::string& path) override { return memory.realPath(path); }
    bool saveFileWithDialog(const platform::SaveDialogOptions& options,
                            const platform::ByteProducer& produce) override {
        return memory.saveFileWithDialog(options, produce);
    }
    void relaunchApp() override {}

    void setMockFile(const std::string& path, std::string_view text) { memory.setMockFile(path, text); }
    void setMockOpenPath(std::optional<std::string> path) { memory.setMockOpenPath(std::move(path)); }
    // Returns the files by value, so a snapshot taken before a call can be compared with one taken
    // after it.
    std::map<std::string, Bytes> getMemoryFs() const { return memory.getMemoryFs(); }

    MemoryPlatform memory;
    std::vector<platform::OpenDialogOptions> asked;
    bool madeRecursively = false;
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The desktop's files on the real disk, the configuration folder "config" in a fresh temporary folder.
class DiskPlatform final : public platform::DesktopPlatform {
public:
    // The process id in the folder name keeps separate test processes apart, and remove_all first
    // clears whatever an earlier run left.
    DiskPlatform()
        : root_(std::filesystem::path(::testing::TempDir()) / ("attachments-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "config");
    }
    ~DiskPlatform() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root() const { return root_; }
    void write(const std::filesystem::path& file, std::string_view text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // The overrides other than getAppConfigDir and readBinaryFile do nothing or return empty
    // values. realPath is not overridden, so DesktopPlatform's own is used.
    std::string joinPath(const std::vector<std::string>&) override { return ""; }
    std::string getAppConfigDir() override { return (root_ / "config").string(); }
    std::string resolveResourcePath(const std::string&) override { return ""; }
    void writeBinaryFile(const std::string&, const Bytes&) override {}
    // Reads the whole file, ignoring the size limit, and throws if the file cannot be opened.
    Bytes readBinaryFile(const std::string& path, std::uint64_t) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("failed to read file " + path);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void copyFileTo(const std::string&, const std::string&) override {}
    void makeDir(const std::string&, const platform::MakeDirOptions&) override {}
    void removeFile(const std::string&) override {}
    platform::FileStat statFile(const std::string&) override { return {}; }
    std::optional<std::string> openFileDialog(const platform::OpenDialogOptions&) override { return std::nullopt; }
    void relaunchApp() override {}

protected:
    std::optional<std::string> showSaveDialog(const platform::SaveDialogOptions&) override { return std::nullopt; }

private:
    std::filesystem::path root_;
};

class AttachmentsTest : public ::testing::Test {
protected:
    RecordingPlatform platform_;
};

TEST(FileExtension, TakesTheLastPartOfTheFileNameOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/receipt.JPG", "JPG"},
        {"C:\\scans\\r.2024.pdf", "pdf"},
        {"/a.b/file", ""},
        {"C:\\a.b\\file", ""},
        {"/home/u/noext", ""},
        {"/home/u/.png", "png"},
        {"/home/u/archive.tar.gz", "gz"},
        {"name.", ""},
    };
    for (const auto& [path, extension] : cases) EXPECT_EQ(fileExtension(path), extension) << path;
}

TEST_F(AttachmentsTest, AReceiptIsCopiedIntoTheReceiptsFolderMadeFirst) {
    platform_.setMockFile("/mock/picked/scan.JPG", "jpeg bytes");
    platform_.setMockOpenPath("/mock/picked/scan.JPG");

    // The number passed becomes part of the stored name, and the picked file's extension is kept
    // as written, JPG included.
    const auto stored = pickAttachment(platform_, AttachmentKind::Receipt, 1717171717123);

    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "/mock/appdata/receipts/receipt-1717171717123.JPG");
    const auto files = platform_.getMemoryFs();
    // The memory files hold the folder itself as an entry, and it must have been made recursively.
    EXPECT_TRUE(files.contains("/mock/appdata/receipts"));  // the folder
    EXPECT_TRUE(platform_.madeRecursively);
    EXPECT_EQ(files.at(*stored), bytesOf("jpeg bytes"));
    ASSERT_EQ(platform_.asked.size(), 1u);
    EXPECT_FALSE(platform_.asked[0].multiple);
    ASSERT_EQ(platform_.asked[0].filters.size(), 1u);
    EXPECT_EQ(platform_.asked[0].filters[0].name, "画像・PDF");
    EXPECT_EQ(platform_.asked[0].filters[0].extensions,
              (std::vector<std::string>{"png", "jpg", "jpeg", "pdf", "webp"}));
}

TEST_F(AttachmentsTest, ImagesAndLogosGoToTheirPlacesWithTheImageFilter) {
    platform_.setMockFile("/mock/picked/tee.webp", "webp");
    platform_.setMockOpenPath("/mock/picked/tee.webp");
    // The picked path stays set, so both calls copy the same file. Images go to
    // images/product-<n>, logos straight into the configuration folder as logo-<n>, and both
    // dialogs offer the image filter without pdf.
    EXPECT_EQ(pickAttachment(platform_, AttachmentKind::Image, 5), "/mock/appdata/images/product-5.webp");
    EXPECT_EQ(pickAttachment(platform_, AttachmentKind::Logo, 6), "/mock/appdata/logo-6.webp");
    for (const auto& options : platform_.asked) {
        EXPECT_EQ(options.filters.at(0).name, "画像");
        EXPECT_EQ(options.filters.at(0).extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));
    }
    EXPECT_EQ(platform_.getMemoryFs().at("/mock/appdata/logo-6.webp"), bytesOf("webp"));
}

TEST_F(AttachmentsTest, ACancelledDialogCopiesNothing) {
    platform_.setMockOpenPath(std::nullopt);
    const auto before = platform_.getMemoryFs();
    EXPECT_EQ(pickAttachment(platform_, AttachmentKind::Receipt, 1), std::nullopt);
    EXPECT_EQ(platform_.getMemoryFs(), before);
}

TEST_F(AttachmentsTest, AFileTypeTheDialogDoesNotOfferIsRefusedAndNothingCopied) {
    // Each extension must be one the kind's dialog offers. A dot in a folder name gives none, pdf
    // is offered for receipts only, and the path ending in .. steps ends with x, which has no
    // extension.
    const std::pair<AttachmentKind, const char*> cases[] = {
        {AttachmentKind::Receipt, "/mock/picked/notes.txt"},
        {AttachmentKind::Receipt, "/mock/pick.ed/noextension"},  // never the folder's "extension"
        {AttachmentKind::Image, "/mock/picked/scan.pdf"},        // a receipt type, not an image
        {AttachmentKind::Logo, "/mock/picked/logo.png/../../x"},
    };
    for (const auto& [kind, path] : cases) {
        platform_.setMockFile(path, "data");
        platform_.setMockOpenPath(path);
        const auto before = platform_.getMemoryFs();
        // The refusal must come before any copy, leaving the files unchanged.
        EXPECT_THROW(pickAttachment(platform_, kind, 1), AttachmentError) << path;
        EXPECT_EQ(platform_.getMemoryFs(), before) << path;
    }
}

TEST_F(AttachmentsTest, AMissingPickedFileFailsWithoutAStoredPath) {
    platform_.setMockOpenPath("/mock/picked/gone.png");
    // No file was set for the picked path, so reading it fails with a runtime_error and nothing is
    // written.
    EXPECT_THROW(pickAttachment(platform_, AttachmentKind::Image, 1), std::runtime_error);
    EXPECT_FALSE(platform_.getMemoryFs().contains("/mock/appdata/images/product-1.png"));
}

TEST(InsideFolder, OnlyPathsBelowTheFolderWithoutStepsBack) {
    // Only paths strictly below the folder pass. The folder itself, a sibling that shares its name
    // as a prefix such as /cfgx, and any . or .. part are refused. Backslashes after the folder
    // count as separators, and a trailing slash on the folder is allowed.
    const std::pair<const char*, bool> cases[] = {
        {"/cfg/images/a.png", true},
        {"/cfg/logo-1.png", true},
        {"/cfg\\images\\a.png", true},
        {"/cfg", false},
        {"/cfg/", false},
        {"/cfgx/a.png", false},
        {"/cfg/../etc/a.png", false},
        {"/cfg/images/../../a.png", false},
        {"/cfg/./a.png", false},
        {"/other/a.png", false},
        {"", false},
    };
    for (const auto& [path, inside] : cases) EXPECT_EQ(isInsideFolder(path, "/cfg"), inside) << path;
    EXPECT_TRUE(isInsideFolder("/cfg/a.png", "/cfg/"));
}

TEST_F(AttachmentsTest, ImagesInsideTheConfigurationFolderReadAsDataUrls) {
    platform_.writeBinaryFile("/mock/appdata/images/product-1.PNG", bytesOf("PNG!"));
    platform_.writeBinaryFile("/mock/appdata/logo-2.jpg", bytesOf("ab"));
    platform_.writeBinaryFile("/mock/appdata/receipts/receipt-3.pdf", bytesOf("%PDF"));
    platform_.writeBinaryFile("/elsewhere/a.png", bytesOf("PNG!"));

    // The MIME type follows the extension regardless of case, with jpg giving image/jpeg. A pdf
    // inside the folder, a file outside it, a path leaving it through .. and a missing file all
    // give nullopt rather than an error.
    EXPECT_EQ(imageDataUrl(platform_, "/mock/appdata/images/product-1.PNG"), "data:image/png;base64,UE5HIQ==");
    EXPECT_EQ(imageDataUrl(platform_, "/mock/appdata/logo-2.jpg"), "data:image/jpeg;base64,YWI=");
    EXPECT_EQ(imageDataUrl(platform_, "/mock/appdata/receipts/receipt-3.pdf"), std::nullopt);
    EXPECT_EQ(imageDataUrl(platform_, "/elsewhere/a.png"), std::nullopt);
    EXPECT_EQ(imageDataUrl(platform_, "/mock/appdata/../../elsewhere/a.png"), std::nullopt);
    EXPECT_EQ(imageDataUrl(platform_, "/mock/appdata/images/missing.png"), std::nullopt);
}

// A link planted inside the configuration folder must not serve a file from another folder the
// file service can reach (the data folder, say): where the link leads decides.
TEST(ImageDataUrlOnDisk, FollowsLinksOnlyWhileTheyStayInTheConfigurationFolder) {
    DiskPlatform disk;
    const auto config = disk.root() / "config";
    disk.write(config / "images/product-1.png", "PNG!");
    disk.write(disk.root() / "data/private.png", "secret");
    // planted.png links to a file outside, images/data to a folder outside, and logo-1.png to an
    // image inside.
    std::filesystem::create_symlink(disk.root() / "data/private.png", config / "images/planted.png");
    std::filesystem::create_directory_symlink(disk.root() / "data", config / "images/data");
    std::filesystem::create_symlink(config / "images/product-1.png", config / "logo-1.png");

    EXPECT_EQ(imageDataUrl(disk, (config / "images/product-1.png").string()), "data:image/png;base64,UE5HIQ==");
    EXPECT_EQ(imageDataUrl(disk, (config / "logo-1.png").string()), "data:image/png;base64,UE5HIQ==")
        << "a link that stays inside is followed";
    // Both outside targets are refused, whether the link is the file itself or a folder on the way
    // to it.
    EXPECT_EQ(imageDataUrl(disk, (config / "images/planted.png").string()), std::nullopt);
    EXPECT_EQ(imageDataUrl(disk, (config / "images/data/private.png").string()), std::nullopt);
}

}  // namespace
}  // namespace velmora::forms
