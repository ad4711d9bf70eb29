/*
 * Tests that a FileService built over a FileScope only works inside the program's folders and on
 * files the user picked, and refuses every other path by throwing "forbidden path: " followed by
 * the path as the caller wrote it. The tests also check that the resource folder is read-only,
 * that links are followed only while they stay inside, and that a link is removed rather than its
 * target. Reads must be limited to regular files within a size limit. Each test gets a fresh
 * temporary home from the fixture, and picks added to scope_ take effect on files_ at once because
 * the service is built over that scope. The last test calls resolvePath directly.
 */
#include "shell/services/file_service.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

using namespace velmora::shell;
namespace fs = std::filesystem;

namespace {

// Far above any file these tests read.
constexpr std::uint64_t kAnySize = 1 << 20;

// The parent folders are created first because the fixture writes into folders that do not exist
// yet, and an ofstream does not create them.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The program's folders in a temporary home, plus a folder "elsewhere" outside all of them.
class FileScopeTest : public ::testing::Test {
protected:
    // The members are initialized in declaration order, so temp_ exists before root() is used
    // here, and scope_ is built before files_, which takes it.
    FileScopeTest()
        : folders_{root() / "config/app", root() / "data/app",       root() / "local/app",
                   root() / "cache/app",  root() / "local/app/logs", root() / "bin"},
          scope_(folders_),
          files_(scope_) {
        // The config folder gets created, a font goes into the resource folder, web view cookies
        // go into localData, and a file goes outside every folder, so later reads and refusals
        // have real targets.
        fs::create_directories(folders_.config);
        writeText(folders_.resource / "fonts/NotoSansCJKjp-Regular.otf", "font");
        writeText(folders_.localData / "EBWebView/Default/Cookies", "cookies");
        writeText(elsewhere() / "secret.txt", "secret");
    }
    fs::path root() const { return temp_.path(); }
    fs::path elsewhere() const { return root() / "elsewhere"; }
    std::string config(const std::string& relative) const { return (folders_.config / relative).string(); }

    // Returns the exception message, or an empty string when nothing was thrown, so an expected
    // refusal that never happens still fails the comparison.
    std::string refusal(const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    TempFolder temp_;
    AppFolders folders_;
    FileScope scope_;
    FileService files_;
};

}  // namespace

TEST_F(FileScopeTest, AllowsTheProgramsFolders) {
    files_.makeDir(config("backups"), true);
    // The length is given so the leading NUL byte is kept; the size check of 3 then shows that no
    // byte was dropped.
    files_.writeFile(config("backups/velmora-finance-1.db"), std::string("\0db", 3));
    EXPECT_EQ(files_.readFile(config("backups/velmora-finance-1.db"), kAnySize), std::string("\0db", 3));
    EXPECT_EQ(files_.stat(config("backups/velmora-finance-1.db")).size, 3u);
    files_.copyFile(config("backups/velmora-finance-1.db"), config("copy.db"));
    files_.remove(config("copy.db"));
    EXPECT_FALSE(fs::exists(config("copy.db")));
    EXPECT_EQ(files_.readFile((folders_.resource / "fonts/NotoSansCJKjp-Regular.otf").string(), kAnySize), "font");
    // A folder of the scope may be stat'ed itself, not only the files below it.
    EXPECT_TRUE(files_.stat(folders_.config.string()).isDirectory) << "the folder itself";
    files_.makeDir(folders_.cache.string(), true);
    files_.writeFile((folders_.cache / "c.bin").string(), "c");
}

// A file written piece by piece as a producer hands the pieces over: a producer that fails
// part way leaves no half-written file behind, and a path outside the scope is refused before
// the producer is asked for anything.
TEST_F(FileScopeTest, AStreamedWriteTakesEveryPieceAndAFailedOneLeavesNoFile) {
    const std::string backup = config("backups/velmora-finance-1.json");
    fs::create_directories(folders_.config / "backups");
    // The empty piece has to be accepted and add nothing, so the three writes give exactly {"a":
    // 1}.
    files_.writeFileFrom(backup, [](const velmora::platform::ByteSink& write) {
        write("{\"a\": ");
        write("");
        write("1}");
    });
    EXPECT_EQ(files_.readFile(backup, kAnySize), "{\"a\": 1}");

    // The producer's own exception comes out unchanged.
    EXPECT_EQ(refusal([&] {
                  files_.writeFileFrom(backup, [](const velmora::platform::ByteSink& write) {
                      write("{\"partial\": ");
                      throw std::runtime_error("database gone");
                  });
              }),
              "database gone");
    // The path is gone even though the first write created it, so a failed write leaves nothing at
    // that path.
    EXPECT_FALSE(fs::exists(backup));

    bool asked = false;
    const std::string outside = (elsewhere() / "out.json").string();
    EXPECT_EQ(
        refusal([&] { files_.writeFileFrom(outside, [&](const velmora::platform::ByteSink&) { asked = true; }); }),
        "forbidden path: " + outside);
    // The path check runs before the producer is called.
    EXPECT_FALSE(asked);
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(FileScopeTest, RefusesPathsOutsideTheScopeAndTouchesNothing) {
    // The first link leads out of the scope, and the second is dangling and points at a file
    // outside that does not exist yet.
    fs::create_directory_symlink(elsewhere(), folders_.config / "link");
    fs::create_symlink(elsewhere() / "planted.txt", folders_.config / "dangling");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"other folder", (elsewhere() / "new.txt").string()},
        {"web view data", (folders_.localData / "EBWebView/Default/Cookies").string()},
        {"web view data folder", (folders_.localData / "EBWebView").string()},
        {"dot-dot escape", config("../../../elsewhere/new.txt")},
        {"symlink escape", config("link/new.txt")},
        {"dangling symlink escape", config("dangling")},
        {"resource folder itself", folders_.resource.string()},
        {"relative path", "config/app/x.txt"},
    };
    // Every operation must be refused for each case, and the message must carry the unresolved
    // path, as in the dot-dot case.
    for (const auto& c : cases) {
        const std::string expected = "forbidden path: " + c.path;
        EXPECT_EQ(refusal([&] { files_.writeFile(c.path, "x"); }), expected) << c.name;
        EXPECT_EQ(refusal([&] { files_.readFile(c.path, kAnySize); }), expected) << c.name;
        EXPECT_EQ(refusal([&] { files_.makeDir(c.path, true); }), expected) << c.name;
        EXPECT_EQ(refusal([&] { files_.stat(c.path); }), expected) << c.name;
        // A link inside the scope is removed itself (see RemovesALinkNeverItsTarget).
        if (c.path != config("dangling")) {
            EXPECT_EQ(refusal([&] { files_.remove(c.path); }), expected) << c.name;
        }
        // When the source is allowed and the destination is not, the message names the
        // destination.
        EXPECT_EQ(
            refusal([&] { files_.copyFile((folders_.resource / "fonts/NotoSansCJKjp-Regular.otf").string(), c.path); }),
            expected)
            << c.name;
    }
    // When the source is outside, the message names the source, and nothing is created at the
    // destination.
    EXPECT_EQ(refusal([&] { files_.copyFile((elsewhere() / "secret.txt").string(), config("stolen.txt")); }),
              "forbidden path: " + (elsewhere() / "secret.txt").string());
    EXPECT_FALSE(fs::exists(config("stolen.txt")));
    EXPECT_FALSE(fs::exists(elsewhere() / "new.txt"));
    // No write through the dangling link may have created its target.
    EXPECT_FALSE(fs::exists(elsewhere() / "planted.txt"));
    EXPECT_TRUE(fs::exists(folders_.localData / "EBWebView/Default/Cookies"));
}

TEST_F(FileScopeTest, AllowsAFileTheUserPickedForTheRestOfTheRun) {
    const std::string exported = (elsewhere() / "export.csv").string();
    EXPECT_EQ(refusal([&] { files_.writeFile(exported, "a,b"); }), "forbidden path: " + exported);
    // The pick opens only that exact file.
    scope_.allowPicked(exported);
    files_.writeFile(exported, "a,b");
    EXPECT_EQ(files_.readFile(exported, kAnySize), "a,b");
    // Only that file: its neighbours stay out of reach.
    const std::string neighbour = (elsewhere() / "secret.txt").string();
    EXPECT_EQ(refusal([&] { files_.readFile(neighbour, kAnySize); }), "forbidden path: " + neighbour);
}

TEST_F(FileScopeTest, ADenialWinsOverAPick) {
    const std::string cookies = (folders_.localData / "EBWebView/Default/Cookies").string();
    // The cookies stay refused because a denial is checked above any pick.
    scope_.allowPicked(cookies);
    EXPECT_EQ(refusal([&] { files_.readFile(cookies, kAnySize); }), "forbidden path: " + cookies);
}

// The resource folder holds the program and its fonts: read, never changed, whoever asks.
TEST_F(FileScopeTest, TheResourceFolderIsReadOnly) {
    const fs::path font = folders_.resource / "fonts/NotoSansCJKjp-Regular.otf";
    const fs::path program = folders_.resource / "velmora-finance";
    writeText(program, "program");
    // This link lets a write reach the resource folder by a path under config.
    fs::create_directory_symlink(folders_.resource, folders_.config / "program");
    scope_.allowPicked(program.string());  // a pick does not open it either
    const struct {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        {"replace the program", [&] { files_.writeFile(program.string(), "evil"); }},
        {"new file", [&] { files_.writeFile((folders_.resource / "x.so").string(), "x"); }},
        {"through a link", [&] { files_.writeFile(config("program/velmora-finance"), "evil"); }},
        {"copy over a font", [&] { files_.copyFile(config("x"), font.string()); }},
        {"make a folder", [&] { files_.makeDir((folders_.resource / "plugins").string(), true); }},
        {"remove a font", [&] { files_.remove(font.string()); }},
    };
    writeText(folders_.config / "x", "x");
    for (const auto& c : writes) {
        // Only the prefix is checked, because the path in the message differs from case to case,
        // for example the copy names its destination.
        const std::string error = refusal(c.write);
        EXPECT_TRUE(error.starts_with("forbidden path: ")) << c.name << ": " << error;
    }
    EXPECT_EQ(files_.readFile(program.string(), kAnySize), "program");
    EXPECT_EQ(files_.readFile(font.string(), kAnySize), "font");
    EXPECT_EQ(files_.stat(font.string()).size, 4u);
    EXPECT_FALSE(fs::exists(folders_.resource / "x.so"));
    EXPECT_FALSE(fs::exists(folders_.resource / "plugins"));
    // Copying out of it stays a read.
    files_.copyFile(font.string(), config("font-copy.otf"));
    EXPECT_EQ(files_.readFile(config("font-copy.otf"), kAnySize), "font");
}

TEST_F(FileScopeTest, FollowsLinksThatStayInside) {
    fs::create_directories(folders_.config / "real");
    fs::create_directory_symlink(folders_.config / "real", folders_.config / "images");
    files_.writeFile(config("images/product-1.png"), "png");
    EXPECT_TRUE(fs::exists(folders_.config / "real/product-1.png"));
    // "backups" does not exist in this test, yet the path resolves to the file inside the scope.
    EXPECT_EQ(files_.readFile(config("backups/../images/./product-1.png"), kAnySize), "png");
}

TEST_F(FileScopeTest, RemovesALinkNeverItsTarget) {
    writeText(folders_.config / "velmora-finance.db", "live");
    writeText(folders_.config / "backups/real.db", "backup");
    // The relative target is resolved from the link's own folder, which here gives
    // config/velmora-finance.db.
    fs::create_symlink("../velmora-finance.db", folders_.config / "backups/live-link.db");
    fs::create_symlink("real.db", folders_.config / "backups/inner-link.db");
    fs::create_symlink(elsewhere() / "secret.txt", folders_.config / "backups/outside-link.db");
    fs::create_directory_symlink(folders_.config / "backups", folders_.config / "folder-link");
    // Each of the three links is removed itself, including the one whose target is outside the
    // scope.
    for (const char* link : {"backups/live-link.db", "backups/inner-link.db", "backups/outside-link.db"}) {
        files_.remove(config(link));
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folders_.config / link))) << link;
    }
    EXPECT_EQ(files_.readFile(config("velmora-finance.db"), kAnySize), "live");
    EXPECT_EQ(files_.readFile(config("backups/real.db"), kAnySize), "backup");
    EXPECT_TRUE(fs::exists(elsewhere() / "secret.txt"));
    // A link among the folders still leads there: the file behind it is what goes.
    files_.remove(config("folder-link/real.db"));
    EXPECT_FALSE(fs::exists(folders_.config / "backups/real.db"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folders_.config / "folder-link")));
    // A link that leads out of the scope is removed; the entry named through a folder link that
    // leads out is not.
    fs::create_directory_symlink(elsewhere(), folders_.config / "out");
    // The path resolves to elsewhere/secret.txt, so the remove is refused with the path as
    // written.
    EXPECT_EQ(refusal([&] { files_.remove(config("out/secret.txt")); }), "forbidden path: " + config("out/secret.txt"));
    EXPECT_TRUE(fs::exists(elsewhere() / "secret.txt"));
}

// Only regular files are read, and never past the limit: a pipe, a device or a folder is refused
// at once, a file larger than the limit is refused, also when its size says otherwise.
TEST_F(FileScopeTest, ReadsOnlyRegularFilesWithinTheLimit) {
    writeText(folders_.config / "ten.txt", "0123456789");
    fs::create_directories(folders_.config / "folder.json");
    // Opening a FIFO for reading blocks until a writer comes, which is why the reads below run
    // asynchronously.
    ASSERT_EQ(::mkfifo((folders_.config / "pipe.json").c_str(), 0600), 0);
    // Its size reads 0, yet it holds more than a kilobyte.
    const std::string status = "/proc/self/status";
    // These picks keep the scope from refusing, so any refusal comes from the file-type or size
    // checks.
    scope_.allowPicked(status);
    scope_.allowPicked("/dev/zero");
    const std::string notAFile(velmora::platform::NOT_A_REGULAR_FILE_ERROR);
    const struct {
        std::string path;
        std::uint64_t limit;
        std::string answer;  // the content, or the refusal
    } cases[] = {
        {config("ten.txt"), 10, "0123456789"},       {config("ten.txt"), 9, velmora::platform::fileTooLargeError(9)},
        {config("folder.json"), kAnySize, notAFile}, {config("pipe.json"), kAnySize, notAFile},
        {"/dev/zero", kAnySize, notAFile},           {status, 64, velmora::platform::fileTooLargeError(64)},
    };
    for (const auto& c : cases) {
        auto read = std::async(std::launch::async, [&] {
            try {
                return files_.readFile(c.path, c.limit);
            } catch (const velmora::platform::FileRefusedError& refused) {
                return std::string(refused.what());
            }
        });
        // A reader stuck for 10 seconds counts as a failure, and the test then opens the FIFO for
        // writing so that get() below can return.
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << " blocked the reader";
            ::close(::open((folders_.config / "pipe.json").c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
        }
        EXPECT_EQ(read.get(), c.answer) << c.path << " at most " << c.limit;
    }
    // 50ull << 20 is 52,428,800 bytes, which the message states as 50 MB.
    EXPECT_EQ(velmora::platform::fileTooLargeError(50ull << 20), "ファイルが大きすぎます（50MBまで）");
}

TEST(ResolvePath, ResolvesLinksDotsAndMissingParts) {
    TempFolder temp;
    // The temporary folder is resolved first, so the expected paths below already have any links
    // in it followed.
    const fs::path base = *resolvePath(temp.path());
    fs::create_directories(base / "a/b");
    fs::create_directory_symlink("a/b", base / "rel");
    fs::create_symlink(base / "loop1", base / "loop2");
    fs::create_symlink(base / "loop2", base / "loop1");
    // rel becomes a/b and ".." gives a, then b gives a/b and "." is dropped, while the missing
    // parts c/missing/x are kept as they are.
    EXPECT_EQ(*resolvePath(base / "rel/../b/./c/missing/x"), base / "a/b/c/missing/x");
    // Doubled and trailing slashes disappear.
    EXPECT_EQ(*resolvePath(base / "a//b/"), base / "a/b");
    // Links that point at each other give no result instead of looping.
    EXPECT_EQ(resolvePath(base / "loop1/x"), std::nullopt);
    // A relative path gives no result.
    EXPECT_EQ(resolvePath("relative/x"), std::nullopt);
}
