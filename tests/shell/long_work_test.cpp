// Long file work beside the page's reads, over both kinds of database: the browser's in-memory
// one with its files in memory, and the desktop's file with its file services. Both answer the
// reads beside the work from the data as it stood when the work started. The work is held at a
// progress report while the page asks.
#include "common/test_application.h"
#include "core/api/core.h"
#include "core/backup/backup_files.h"
#include "core/platform/memory_platform.h"
#include "shell/desktop_files.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "shell/temp_folder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace velmora;
using nlohmann::json;

namespace {

constexpr char kOrders[] =
    "Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku,Lineitem name\n"
    "#1,2025-03-20,1,1200,A,x\n#2,2025-03-21,2,800,B,y\n";
constexpr char kMoreOrders[] =
    "Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku,Lineitem name\n"
    "#3,2025-04-02,1,1200,A,x\n#4,2025-04-03,3,800,B,y\n";

// Where the work is held: at its first progress report, or once it has gone past half its scale,
// where a restore and an import write.
bool anyReport(const json&) { return true; }
bool pastHalf(const json& progress) { return progress["done"].get<double>() * 2 > progress["total"].get<double>(); }

class LongWorkTest : public ::testing::TestWithParam<bool> {
protected:
    LongWorkTest() { testApplication(); }

    bool databaseIsFile() const { return GetParam(); }

    // A file for the work to read: among the session's files, or in the configuration folder.
    std::string userFile(const std::string& name, std::string_view text) {
        if (!databaseIsFile()) {
            memory_.setMockFile("/mock/in/" + name, text);
            return "/mock/in/" + name;
        }
        const auto path = desktop_.folders.config / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }

    void send(int id, const std::string& cmd, const json& args = json::object()) {
        core_.run({id, "", cmd, args}, bridge::Responder(id, [this](std::string text) {
                      const std::lock_guard lock(mutex_);
                      replies_.push_back(json::parse(text));
                  }));
    }

    std::vector<int> answeredIds() {
        const std::lock_guard lock(mutex_);
        std::vector<int> ids;
        for (const json& reply : replies_) ids.push_back(reply["id"]);
        return ids;
    }

    json reply(int id) {
        const std::lock_guard lock(mutex_);
        for (const json& reply : replies_)
            if (reply["id"] == id) return reply;
        return nullptr;
    }

    // Runs the core's thread (this one), whose events bring the completions of long work, until
    // `count` replies have come; false if more came than that.
    bool awaitReplies(std::size_t count) {
        while (answeredIds().size() < count) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return answeredIds().size() == count;
    }

    // Waits until the work is held at a progress report; true when it runs on a thread of its own.
    bool awaitHeldWork() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
        return !workOnTestThread_;
    }

    void releaseWork() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // The next work is held again, at the first progress report that `at` picks.
    void holdWork(bool (*at)(const json&) = anyReport) {
        const std::lock_guard lock(mutex_);
        held_ = false;
        released_ = false;
        holdsAt_ = at;
    }

    json orderTotal(int id) {
        send(id, "store.list", {{"list", "orders"}});
        return reply(id)["result"]["total"];
    }

    TempFolder temp_;
    shell::DesktopFiles desktop_{temp_.path()};
    shell::DatabaseService databases_{desktop_.folders.config, shell::registeredMigrations()};
    shell::ServiceDatabase service_{databases_};
    platform::MemoryPlatform memory_{temp_.path(), {}};
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::thread::id testThread_ = std::this_thread::get_id();
    bool held_ = false;
    bool workOnTestThread_ = false;
    bool released_ = false;
    bool (*holdsAt_)(const json&) = anyReport;
    std::vector<json> replies_;
    api::Core core_{databaseIsFile() ? static_cast<platform::Platform&>(desktop_.platform) : memory_,
                    databaseIsFile() ? db::serviceDbOpener(service_) : db::browserDbOpener(),
                    [this](std::string_view event, json data) {
                        if (event != "progress") return;
                        std::unique_lock lock(mutex_);
                        if (released_ || !holdsAt_(data)) return;
                        held_ = true;
                        changed_.notify_all();
                        // Work run on the test's own thread is noted, not held: holding it would hang the test.
                        if (std::this_thread::get_id() == testThread_) {
                            workOnTestThread_ = true;
                            return;
                        }
                        changed_.wait(lock, [this] { return released_; });
                    }};
};

TEST_P(LongWorkTest, ReadsAreAnsweredDuringAnImportAndWritesWaitForItInOrder) {
    send(0, "store.refresh");
    ASSERT_EQ(orderTotal(1), 0);
    send(2, "import.shopifyFile", {{"path", userFile("orders.csv", kOrders)}});
    ASSERT_TRUE(awaitHeldWork());

    send(3, "store.list", {{"list", "orders"}});
    send(4, "repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "30000"}});
    send(5, "repository.listSharedSettings");
    QCoreApplication::processEvents();
    // The reads answer from the data as it stood; the write waits.
    EXPECT_EQ(reply(3)["result"]["total"], 0);
    EXPECT_EQ(answeredIds(), std::vector<int>({0, 1, 3, 5}));

    releaseWork();
    ASSERT_TRUE(awaitReplies(6));
    EXPECT_EQ(answeredIds(), std::vector<int>({0, 1, 3, 5, 2, 4}));
    EXPECT_EQ(reply(2)["result"]["orders"], 2);
    EXPECT_EQ(reply(4)["ok"], true);
    EXPECT_EQ(reply(5)["result"].dump().find("draw_plan_monthly"), std::string::npos)
        << "a read beside the work sees the data as it stood";
    // The import's completion brought its orders into the store.
    EXPECT_EQ(orderTotal(6), 2);
}

TEST_P(LongWorkTest, WorkThatFailsIsRefusedAndWhatWaitsRunsInOrderBehindTheNextWork) {
    releaseWork();
    send(1, "backup.restoreJsonFile", {{"path", "/mock/in/missing.json"}});
    send(2, "import.shopifyFile", {{"path", userFile("orders.csv", kOrders)}});
    send(3, "repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "30000"}});
    ASSERT_TRUE(awaitReplies(3));
    EXPECT_EQ(answeredIds(), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(reply(1)["ok"], false);
    EXPECT_EQ(reply(2)["result"]["orders"], 2);
    EXPECT_EQ(reply(3)["ok"], true);
}

// A database-file restore is long work too: until it ends the reads answer from the data as it
// stood, and what waited runs after it. Browser mode goes on over the restored data, the waiting
// write included; the desktop refuses the database until the restart, which reads the restored file.
TEST_P(LongWorkTest, ReadsAreAnsweredFromTheDataAsItStoodDuringADatabaseRestore) {
    releaseWork();
    send(0, "store.refresh");
    send(1, "backup.createDb");
    send(2, "import.shopifyFile", {{"path", userFile("orders.csv", kOrders)}});
    ASSERT_TRUE(awaitReplies(3));
    ASSERT_EQ(orderTotal(3), 2);

    holdWork();
    send(4, "backup.restoreDb", {{"path", reply(1)["result"]["path"]}});
    ASSERT_TRUE(awaitHeldWork());
    send(5, "store.list", {{"list", "orders"}});
    send(6, "repository.listOrders");
    send(7, "repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "30000"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(reply(5)["result"]["total"], 2);
    EXPECT_EQ(reply(6)["result"].size(), 2u);
    EXPECT_EQ(answeredIds(), std::vector<int>({0, 1, 2, 3, 5, 6}));

    releaseWork();
    ASSERT_TRUE(awaitReplies(8));
    EXPECT_EQ(reply(4)["ok"], true) << reply(4);
    if (databaseIsFile()) {
        EXPECT_EQ(reply(7)["error"], backup::RESTART_PENDING_ERROR);
        shell::DatabaseService restarted(desktop_.folders.config, shell::registeredMigrations());
        shell::ServiceDatabase service(restarted);
        api::Core core(desktop_.platform, db::serviceDbOpener(service), [](std::string_view, json) {});
        (*core.commands().find("store.refresh"))(json::object());
        EXPECT_EQ((*core.commands().find("store.list"))({{"list", "orders"}})["total"], 0);
    } else {
        EXPECT_EQ(answeredIds(), std::vector<int>({0, 1, 2, 3, 5, 6, 4, 7}));
        EXPECT_EQ(reply(7)["ok"], true);
        EXPECT_EQ(orderTotal(8), 0);
        send(9, "repository.listSharedSettings");
        EXPECT_NE(reply(9)["result"].dump().find("draw_plan_monthly"), std::string::npos);
    }
}

// Writing work held before it writes and while it writes: a read of the database beside it shows
// the data as it stood, or waits for the work and shows what it wrote; never half of that. Before
// the work writes, the read does not wait.
TEST_P(LongWorkTest, AReadBesideWritingWorkShowsTheDataBeforeItAndNeverHalfOfIt) {
    releaseWork();
    send(0, "import.shopifyFile", {{"path", userFile("orders.csv", kOrders)}});
    send(1, "backup.createJson");
    send(2, "import.shopifyFile", {{"path", userFile("more.csv", kMoreOrders)}});
    ASSERT_TRUE(awaitReplies(3));
    const json restore = {{"path", reply(1)["result"]["path"]}};
    const json import = {{"path", userFile("more.csv", kMoreOrders)}};

    struct Case {
        const char* work;
        const char* command;
        json args;
        bool (*holdAt)(const json&);
        std::size_t before;
        std::size_t after;
    };
    const std::vector<Case> cases = {
        {"a restore reading its file", "backup.restoreJsonFile", restore, anyReport, 4, 2},
        {"an import reading its file", "import.shopifyFile", import, anyReport, 2, 4},
        {"a restore writing", "backup.restoreJsonFile", restore, pastHalf, 4, 2},
        {"an import writing", "import.shopifyFile", import, pastHalf, 2, 4},
    };
    int id = 3;
    for (const auto& [work, command, args, holdAt, before, after] : cases) {
        SCOPED_TRACE(work);
        const int workId = id++;
        const int readId = id++;
        holdWork(holdAt);
        send(workId, command, args);
        ASSERT_TRUE(awaitHeldWork());
        send(readId, "repository.listOrders");
        QCoreApplication::processEvents();
        const bool answeredBeside = !reply(readId).is_null();
        if (holdAt == anyReport) {
            EXPECT_TRUE(answeredBeside);
        }
        if (answeredBeside) {
            EXPECT_EQ(reply(readId)["result"].size(), before);
        }

        releaseWork();
        ASSERT_TRUE(awaitReplies(std::size_t(id)));
        ASSERT_EQ(reply(workId)["ok"], true) << reply(workId);
        EXPECT_EQ(reply(readId)["result"].size(), answeredBeside ? before : after);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, LongWorkTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DatabaseFile" : "InMemoryDatabase"; });

}  // namespace
