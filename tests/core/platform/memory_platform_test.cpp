/*
 * Tests MemoryPlatform, which keeps files in a map keyed by path. Reads and most operations map
 * relative and /mock/appdata paths to one /mock/appdata form, while writes store the path exactly
 * as given. Fonts under /fonts/ come from a real resource folder on disk. Save dialogs and offered
 * files become Download records handed to a callback, and a picked file answers the next open
 * dialog once. An optional ByteBudget is charged for every byte the platform keeps and is paid
 * back when files shrink, vanish or the platform is destroyed.
 */
#include "core/platform/memory_platform.h"

#include "common/byte_budget.h"

#include <fstream>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// Far above any file these tests read.
constexpr std::uint64_t kAnySize = 1 << 20;

// Copies the text's bytes, so UTF-8 text gives its encoded bytes.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Returns the message of a thrown std::exception, or an empty string when the action finishes, so
// tests can compare failure text directly.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

class MemoryPlatformTest : public ::testing::Test {
protected:
    // The folder name carries the current test's name, so each test gets its own folder.
    // resourceDir_ and downloads_ are declared before platform_, so both exist by the time the
    // platform takes the path and the callback that appends to downloads_.
    MemoryPlatformTest()
        : resourceDir_(
              std::filesystem::path(::testing::TempDir()) /
              ("velmora-resources-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))),
          platform_(resourceDir_, [this](Download d) { downloads_.push_back(std::move(d)); }) {
        // Font.otf holds the 4 bytes "OTTO". secret.txt sits outside fonts so tests can check that
        // /fonts/ paths cannot reach it.
        std::filesystem::create_directories(resourceDir_ / "fonts");
        std::ofstream(resourceDir_ / "fonts" / "Font.otf", std::ios::binary) << "OTTO";
        std::ofstream(resourceDir_ / "secret.txt") << "outside fonts";
    }
    // Deletes the per-test resource folder after platform_ and the other members are destroyed.
    ~MemoryPlatformTest() override { std::filesystem::remove_all(resourceDir_); }

    std::filesystem::path resourceDir_;
    std::vector<Download> downloads_;
    MemoryPlatform platform_;
};

// Relative paths and paths under /mock/appdata get the /mock/appdata/ prefix with doubled slashes
// collapsed. Other /mock/ paths nest inside it, paths outside /mock stay unchanged, and empty
// gives the folder with a trailing slash.
TEST(MockPaths, PlaceRelativeAndMockPathsUnderTheAppFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"orders.csv", "/mock/appdata/orders.csv"},
        {"backups//a.db", "/mock/appdata/backups/a.db"},
        {"/mock/appdata/receipts/r.png", "/mock/appdata/receipts/r.png"},
        {"/mock/appdata//x", "/mock/appdata/x"},
        {"/mock/other/y", "/mock/appdata/mock/other/y"},
        {"/home/user/file.json", "/home/user/file.json"},
        {"", "/mock/appdata/"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(resolveMockPath(path), expected) << path;
}

// A trailing and a leading slash join into one. A bare font name is placed under /fonts/, and a
// fonts/ path only gains a leading slash.
TEST_F(MemoryPlatformTest, JoinsPathsAndNamesResources) {
    EXPECT_EQ(platform_.joinPath({"/mock/appdata", "backups"}), "/mock/appdata/backups");
    EXPECT_EQ(platform_.joinPath({"a/", "/b"}), "a/b");
    EXPECT_EQ(platform_.getAppConfigDir(), "/mock/appdata");
    EXPECT_EQ(platform_.resolveResourcePath("fonts/NotoSansCJKjp-Regular.otf"), "/fonts/NotoSansCJKjp-Regular.otf");
    EXPECT_EQ(platform_.resolveResourcePath("Bold.otf"), "/fonts/Bold.otf");
}

TEST_F(MemoryPlatformTest, MockFilesReadUnderEitherForm) {
    // setMockFile stores the resolved form, so the file is found by its full mock path and by its
    // relative name.
    platform_.setMockFile("orders.csv", "注文番号,金額\n#1001,4800\n");
    EXPECT_EQ(platform_.readTextFile("/mock/appdata/orders.csv", kAnySize), "注文番号,金額\n#1001,4800\n");
    EXPECT_EQ(platform_.readTextFile("orders.csv", kAnySize), "注文番号,金額\n#1001,4800\n");
    // "//backup.json" lands under /mock/appdata. /mock/elsewhere.txt is kept as given, unlike
    // resolveMockPath, which nests /mock/other/y.
    platform_.setMockFile("//backup.json", "{}");
    platform_.setMockFile("/mock/elsewhere.txt", "x");
    const auto fs = platform_.getMemoryFs();
    EXPECT_TRUE(fs.contains("/mock/appdata/backup.json"));
    EXPECT_TRUE(fs.contains("/mock/elsewhere.txt"));
}

TEST_F(MemoryPlatformTest, WritesKeepThePathAsGivenAndReadsFindIt) {
    platform_.writeBinaryFile("/mock/appdata/a.bin", bytesOf("abc"));
    // Stored as "note.txt" unchanged, yet reading it by the same relative name still finds it.
    platform_.writeTextFile("note.txt", "メモ");
    const auto fs = platform_.getMemoryFs();
    EXPECT_TRUE(fs.contains("note.txt")) << "a write stores the path unchanged";
    EXPECT_EQ(platform_.readBinaryFile("/mock/appdata/a.bin", kAnySize), bytesOf("abc"));
    EXPECT_EQ(platform_.readTextFile("note.txt", kAnySize), "メモ");
    // "メモ" is two characters of three UTF-8 bytes each, so the size is 6.
    EXPECT_EQ(platform_.statFile("note.txt").size, 6u);
}

TEST_F(MemoryPlatformTest, MissingFilesFailOrMeasureZero) {
    // The message repeats the path exactly as the caller passed it.
    EXPECT_EQ(errorOf([&] { platform_.readBinaryFile("nothing.csv", kAnySize); }), "file not found: nothing.csv");
    EXPECT_EQ(errorOf([&] { platform_.copyFileTo("/mock/appdata/none.png", "images/p.png"); }),
              "file not found: /mock/appdata/none.png");
    // A copy whose source is missing adds no entry to the map.
    EXPECT_TRUE(platform_.getMemoryFs().empty()) << "a failed copy stores nothing";
    // statFile on a missing file reports size 0 instead of throwing.
    EXPECT_EQ(platform_.statFile("nothing.csv").size, 0u);
}

// A folder is no file, whatever the page names it; a file is read only within the limit.
TEST_F(MemoryPlatformTest, ReadsOnlyFilesWithinTheLimit) {
    // makeDir stores an empty entry, as the receipts check below shows. Reading it is refused as
    // not a regular file, even under a file-like name such as import.csv.
    platform_.makeDir("/mock/appdata/backups", {});
    platform_.makeDir("import.csv", {});
    platform_.setMockFile("ten.json", "0123456789");
    // A limit equal to the size, 10, passes, while 9 is refused with fileTooLargeError(9). The
    // 4-byte font with a limit of 3 shows the limit covers resources too.
    const struct {
        std::string path;
        std::uint64_t limit;
        std::string answer;
    } cases[] = {
        {"/mock/appdata/ten.json", 10, "0123456789"},
        {"ten.json", 9, fileTooLargeError(9)},
        {"/mock/appdata/backups", kAnySize, std::string(NOT_A_REGULAR_FILE_ERROR)},
        {"import.csv", kAnySize, std::string(NOT_A_REGULAR_FILE_ERROR)},
        {"/fonts/Font.otf", 3, fileTooLargeError(3)},
    };
    for (const auto& c : cases) {
        std::string answer;
        try {
            const Bytes bytes = platform_.readBinaryFile(c.path, c.limit);
            answer.assign(bytes.begin(), bytes.end());
        } catch (const FileRefusedError& refused) {
            answer = refused.what();
        }
        EXPECT_EQ(answer, c.answer) << c.path;
    }
    // Written over, a folder's name holds a file again.
    platform_.writeBinaryFile("/mock/appdata/backups", bytesOf("x"));
    EXPECT_EQ(platform_.readBinaryFile("/mock/appdata/backups", kAnySize), bytesOf("x"));
}

TEST_F(MemoryPlatformTest, CopyMakeDirAndRemoveUseTheMockForm) {
    platform_.setMockFile("/mock/appdata/in.png", "PNG!");
    // Both the folder and the copy target are stored in /mock/appdata form, and the folder is
    // stored as empty bytes.
    platform_.makeDir("receipts", {});
    platform_.copyFileTo("/mock/appdata/in.png", "receipts/receipt-1.png");
    auto fs = platform_.getMemoryFs();
    EXPECT_EQ(fs.at("/mock/appdata/receipts"), Bytes{});
    EXPECT_EQ(fs.at("/mock/appdata/receipts/receipt-1.png"), bytesOf("PNG!"));
    EXPECT_EQ(platform_.statFile("receipts/receipt-1.png").size, 4u);

    // This write stores the relative form as a second entry. removeFile then clears both forms of
    // the path.
    platform_.writeBinaryFile("receipts/receipt-1.png", bytesOf("raw"));  // the unchanged form
    platform_.removeFile("receipts/receipt-1.png");
    fs = platform_.getMemoryFs();
    EXPECT_FALSE(fs.contains("receipts/receipt-1.png"));
    EXPECT_FALSE(fs.contains("/mock/appdata/receipts/receipt-1.png"));
}

TEST_F(MemoryPlatformTest, FontsComeFromTheResourceFolderOnly) {
    // Only a file directly in the fonts folder is served. A missing name, "..", the folder itself
    // and a subfolder each fail with "resource not found: " plus the path.
    EXPECT_EQ(platform_.readBinaryFile("/fonts/Font.otf", kAnySize), bytesOf("OTTO"));
    for (const char* path :
         {"/fonts/Missing.otf", "/fonts/../secret.txt", "/fonts/", "/fonts/..", "/fonts/sub/Font.otf"})
        EXPECT_EQ(errorOf([&] { platform_.readBinaryFile(path, kAnySize); }),
                  std::string("resource not found: ") + path);
    // Copying a font brings its disk bytes into the memory map under the mock form.
    platform_.copyFileTo("/fonts/Font.otf", "copy.otf");
    EXPECT_EQ(platform_.getMemoryFs().at("/mock/appdata/copy.otf"), bytesOf("OTTO"));
}

TEST_F(MemoryPlatformTest, OpenDialogAnswersTheMockPath) {
    // openFileDialog answers whatever setMockOpenPath last set, or nullopt. The options do not
    // change the answer.
    EXPECT_EQ(platform_.openFileDialog({}), std::nullopt);
    platform_.setMockOpenPath("/mock/appdata/orders.csv");
    EXPECT_EQ(platform_.openFileDialog({false, {{"CSV", {"csv"}}}}), "/mock/appdata/orders.csv");
    platform_.setMockOpenPath(std::nullopt);
    EXPECT_EQ(platform_.openFileDialog({}), std::nullopt);
}

TEST_F(MemoryPlatformTest, APickedFileAnswersTheNextOpenDialogOnce) {
    platform_.setMockOpenPath("/mock/in/orders.csv");
    // keepPickedFile stores the bytes under /mock/picked/ plus the name and returns that path. The
    // pick outranks the mock open path for exactly one dialog.
    EXPECT_EQ(platform_.keepPickedFile("注文 2026.csv", bytesOf("Name,Total")), "/mock/picked/注文 2026.csv");
    EXPECT_EQ(platform_.openFileDialog({false, {{"CSV", {"csv"}}}}), "/mock/picked/注文 2026.csv");
    EXPECT_EQ(platform_.readTextFile("/mock/picked/注文 2026.csv", 1024), "Name,Total");
    // Once answered, dialogs fall back to the test hook's path; the file stays readable.
    EXPECT_EQ(platform_.openFileDialog({}), "/mock/in/orders.csv");
    EXPECT_EQ(platform_.readTextFile("/mock/picked/注文 2026.csv", 1024), "Name,Total");

    // A new pick takes the place of the old one.
    EXPECT_EQ(platform_.keepPickedFile("backup.json", bytesOf("{}")), "/mock/picked/backup.json");
    const auto files = platform_.getMemoryFs();
    EXPECT_FALSE(files.contains("/mock/picked/注文 2026.csv"));
    EXPECT_EQ(files.at("/mock/picked/backup.json"), bytesOf("{}"));
    platform_.setMockOpenPath(std::nullopt);
    // With the hook cleared, the still-unanswered pick is returned once, and the next dialog gets
    // nullopt.
    EXPECT_EQ(platform_.openFileDialog({}), "/mock/picked/backup.json");
    EXPECT_EQ(platform_.openFileDialog({}), std::nullopt);
}

TEST_F(MemoryPlatformTest, APickedFileKeepsOnlyItsBaseName) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"receipt.PDF", "/mock/picked/receipt.PDF"},
        {"../../mock/appdata/velmora-finance.db", "/mock/picked/velmora-finance.db"},
        {"C:\\Users\\me\\logo.png", "/mock/picked/logo.png"},
        {"", "/mock/picked/file"},
        {"..", "/mock/picked/file"},
        {"folder/", "/mock/picked/file"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(platform_.keepPickedFile(name, bytesOf("x")), path) << name;
        // Each pick replaces the one before, so exactly one file stays in the map.
        EXPECT_EQ(platform_.getMemoryFs().size(), 1u) << name;
    }
}

TEST_F(MemoryPlatformTest, ASavedFileIsOfferedAsADownloadAndKept) {
    platform_.makeDir("/mock/appdata/backups", {});
    platform_.writeBinaryFile("/mock/appdata/backups/velmora-backup-2026.json", bytesOf("{\"app\":1}"));
    // The stored bytes go out as a download named by the path's base name, typed
    // application/octet-stream, and the file stays in the map. A missing file throws and sends
    // nothing.
    platform_.offerSavedFile("/mock/appdata/backups/velmora-backup-2026.json");
    ASSERT_EQ(downloads_.size(), 1u);
    EXPECT_EQ(downloads_[0].fileName, "velmora-backup-2026.json");
    EXPECT_EQ(downloads_[0].contentType, "application/octet-stream");
    EXPECT_EQ(downloads_[0].bytes, bytesOf("{\"app\":1}"));
    EXPECT_TRUE(platform_.getMemoryFs().contains("/mock/appdata/backups/velmora-backup-2026.json"));
    EXPECT_EQ(errorOf([&] { platform_.offerSavedFile("/mock/appdata/backups/gone.db"); }),
              "file not found: /mock/appdata/backups/gone.db");
    EXPECT_EQ(downloads_.size(), 1u);
}

TEST_F(MemoryPlatformTest, SavesBecomeDownloads) {
    struct Case {
        std::optional<std::string> defaultPath;
        std::vector<DialogFilter> filters;
        const char* fileName;
        const char* contentType;
    };
    // The file name comes from defaultPath, or is download.bin when that is absent or empty. PDF
    // and CSV get their own content types, while xlsx and a nameless save fall back to
    // application/octet-stream.
    const Case cases[] = {
        {std::nullopt, {}, "download.bin", "application/octet-stream"},
        {"report.pdf", {{"PDF", {"pdf"}}}, "report.pdf", "application/pdf"},
        {"sales.csv", {{"CSV", {"csv"}}, {"PDF", {"pdf"}}}, "sales.csv", "text/csv"},
        {"book.xlsx", {{"Excel", {"xlsx"}}}, "book.xlsx", "application/octet-stream"},
        {"", {{"JSON", {}}}, "download.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        downloads_.clear();
        // Each save sends exactly one download with the given bytes and reports success.
        EXPECT_TRUE(platform_.saveFileWithDialog({c.defaultPath, c.filters}, wholeBytes(bytesOf("data"))));
        ASSERT_EQ(downloads_.size(), 1u);
        EXPECT_EQ(downloads_[0].fileName, c.fileName);
        EXPECT_EQ(downloads_[0].contentType, c.contentType) << c.fileName;
        EXPECT_EQ(downloads_[0].bytes, bytesOf("data"));
    }
    // Saves only produce downloads, so the file map stays empty.
    EXPECT_TRUE(platform_.getMemoryFs().empty()) << "a download writes no file";
}

TEST(MemoryPlatformBudget, EveryWayOfKeepingAFileDrawsOnTheBudgetAndGivesItBack) {
    // The budget is 2 MiB, so two 1 MiB files fill it exactly.
    ByteBudget budget(2 * 1024 * 1024);
    {
        // There is no resource folder and no download callback, only the budget.
        MemoryPlatform platform("", nullptr, &budget);
        const Bytes mebibyte(1024 * 1024, 'x');
        // The write and the copy each charge 1 MiB, leaving no room.
        platform.writeBinaryFile("/mock/appdata/a.bin", mebibyte);
        platform.copyFileTo("/mock/appdata/a.bin", "b.bin");
        EXPECT_EQ(budget.used(), 2u * 1024 * 1024);

        const std::string full =
            "ブラウザーモードの1つのページで扱えるのは、データ・要求・ファイルを合わせて2 MBまでです";
        // Even one more byte is refused with the budget message, and a refused copy stores
        // nothing.
        EXPECT_EQ(errorOf([&] { platform.setMockFile("c.txt", "y"); }), full);
        EXPECT_EQ(errorOf([&] { platform.copyFileTo("a.bin", "c.bin"); }), full);
        EXPECT_FALSE(platform.getMemoryFs().contains("/mock/appdata/c.bin")) << "a refused write keeps nothing";

        // A file replaced by a smaller one, or removed, gives its bytes back.
        platform.writeBinaryFile("/mock/appdata/a.bin", bytesOf("small"));
        platform.setMockFile("c.txt", "y");
        platform.removeFile("b.bin");
        EXPECT_EQ(budget.used(), 6u);

        // A picked file counts too; a new pick gives back the old one's bytes before it is kept.
        EXPECT_EQ(platform.keepPickedFile("a.csv", mebibyte), "/mock/picked/a.csv");
        EXPECT_EQ(platform.keepPickedFile("b.csv", mebibyte), "/mock/picked/b.csv");
        EXPECT_EQ(budget.used(), 6u + 1024 * 1024);
        // The 2 MiB pick is refused, and b.csv is gone as well: usage falls back to 6 and no
        // dialog answer remains.
        EXPECT_EQ(errorOf([&] { platform.keepPickedFile("c.csv", Bytes(2 * 1024 * 1024, 'z')); }), full);
        EXPECT_EQ(platform.openFileDialog({}), std::nullopt) << "a refused pick answers no dialog";
        EXPECT_EQ(budget.used(), 6u);
    }
    // Destroying the platform pays every remaining byte back to the budget.
    EXPECT_EQ(budget.used(), 0u) << "the platform's files go back to the budget with it";
}

}  // namespace
}  // namespace velmora::platform
