/*
 * Tests a store that keeps string items as one JSON object in session/auth-session.json under a
 * given folder. Each test gets its own empty temporary folder, removed afterwards, and helpers
 * read a file whole and give its permission bits. Tests write through one SessionFile and check
 * the file on disk or a second SessionFile opened on the same folder, so what survives is read
 * back from disk, not from the first instance.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/sync/session_file.h"

namespace velmora::sync {
namespace {

namespace fs = std::filesystem;

class SessionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and separate tests from sharing a
        // folder.
        dir_ = fs::temp_directory_path() / ("velmora-session-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string read(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Keeps only the permission bits: a regular file with mode 0100600 gives 0600.
        return info.st_mode & 0777;
    }

    fs::path dir_;
};

TEST_F(SessionFileTest, FirstUseMakesTheFolderAndFindsNoSession) {
    SessionFile file(dir_.string());
    // A fresh folder holds no session; the store makes the session folder at once but writes the
    // file only at a later write.
    EXPECT_EQ(file.getItem("sb-auth"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir_ / "session"));
    EXPECT_EQ(file.path(), (dir_ / "session" / "auth-session.json").string());
    EXPECT_FALSE(fs::exists(file.path()));
}

TEST_F(SessionFileTest, WritesAnOwnerOnlyFileThatANewStoreReadsBack) {
    ::umask(0022);
    SessionFile file(dir_.string());
    file.setItem("sb-auth", R"({"access_token":"a"})");
    file.setItem("other", "x");
    file.removeItem("other");
    EXPECT_EQ(mode(file.path()), 0600u);
    EXPECT_EQ(mode(dir_ / "session"), 0700u);
    EXPECT_EQ(nlohmann::json::parse(read(file.path())), (nlohmann::json{{"sb-auth", R"({"access_token":"a"})"}}));
    // A second store on the same folder sees the set item and not the removed one, so each change
    // reached the file.
    SessionFile later(dir_.string());
    EXPECT_EQ(later.getItem("sb-auth"), R"({"access_token":"a"})");
    EXPECT_EQ(later.getItem("other"), std::nullopt);
}

TEST_F(SessionFileTest, DamagedContentReadsAsEmptyAndIsReplacedAtTheNextWrite) {
    // Invalid JSON, JSON null, an array, an object whose value is not a string, and an empty file
    // all read as no item.
    for (const char* content : {"not json", "null", "[1,2]", "{\"k\": 5}", ""}) {
        fs::create_directories(dir_ / "session");
        std::ofstream(dir_ / "session" / "auth-session.json") << content;
        SessionFile file(dir_.string());
        EXPECT_EQ(file.getItem("k"), std::nullopt) << content;
        file.setItem("k", "v");
        EXPECT_EQ(nlohmann::json::parse(read(file.path())), (nlohmann::json{{"k", "v"}})) << content;
    }
}

// What stands in the session file's place but is no regular file is no session, and reading it
// never waits: a pipe without a writer would hold the core's thread for good.
TEST_F(SessionFileTest, APipeOrAnOversizedFileInTheFilesPlaceReadsAsNoSessionAndIsReplacedAtTheNextWrite) {
    const auto target = dir_ / "session" / "auth-session.json";
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"pipe", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }},
        {"too large", [&] { std::ofstream(target) << "{\"k\": \"" << std::string(2 << 20, 'x') << "\"}"; }},
    };
    for (const auto& [name, make] : cases) {
        // Cleared each round so the pipe made in one case is not left for the next.
        fs::remove_all(dir_ / "session");
        fs::create_directories(dir_ / "session");
        make();
        SessionFile file(dir_.string());
        EXPECT_EQ(file.getItem("k"), std::nullopt) << name;
        file.setItem("k", "v");
        EXPECT_EQ(SessionFile(dir_.string()).getItem("k"), "v") << name;
    }
}

TEST_F(SessionFileTest, ACrashBeforeTheRenameLeavesTheOldFile) {
    SessionFile file(dir_.string());
    file.setItem("sb-auth", "old");
    // The hook runs after the new content is written aside and before it takes the file's place;
    // throwing there stands for a crash.
    file.beforeRename = [] { throw std::runtime_error("crash"); };
    EXPECT_THROW(file.setItem("sb-auth", "new"), std::runtime_error);
    EXPECT_EQ(nlohmann::json::parse(read(file.path())), (nlohmann::json{{"sb-auth", "old"}}));
    EXPECT_EQ(file.getItem("sb-auth"), "old");
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "session"), fs::directory_iterator()), 1);
}

TEST_F(SessionFileTest, AStaleTemporaryFileFromACrashDoesNotBlockTheNextWrite) {
    fs::create_directories(dir_ / "session");
    // A half-written temporary file such as a crash mid-write would leave; the next write must
    // still succeed and leave no .tmp behind.
    std::ofstream(dir_ / "session" / "auth-session.json.tmp") << "{\"half";
    SessionFile file(dir_.string());
    file.setItem("k", "v");
    EXPECT_EQ(SessionFile(dir_.string()).getItem("k"), "v");
    EXPECT_FALSE(fs::exists(dir_ / "session" / "auth-session.json.tmp"));
}

TEST_F(SessionFileTest, ClearLeavesAnEmptyObject) {
    SessionFile file(dir_.string());
    file.setItem("sb-auth", "token");
    file.clear();
    // clear writes an empty object rather than deleting the file.
    EXPECT_EQ(read(file.path()), "{}");
    EXPECT_EQ(file.getItem("sb-auth"), std::nullopt);
}

}  // namespace
}  // namespace velmora::sync
