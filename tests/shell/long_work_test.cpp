// Long file work beside the page's reads, over both kinds of database: the browser's in-memory
// one, which only the work may use while it runs, and the desktop's file, whose other connections
// read it beside the work. An import is held at its first progress report while the page asks.
#include "common/test_application.h"
#include "core/api/core.h"
#include "core/platform/memory_platform.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "shell/temp_folder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace velmora;
using nlohmann::json;

namespace {

constexpr char kOrders[] =
    "Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku,Lineitem name\n"
    "#1,2025-03-20,1,1200,A,x\n#2,2025-03-21,2,800,B,y\n";

class LongWorkTest : public ::testing::TestWithParam<bool> {
protected:
    LongWorkTest() {
        testApplication();
        platform_.setMockFile("/mock/in/orders.csv", kOrders);
    }

    bool databaseIsFile() const { return GetParam(); }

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

    // Waits until the import reports progress; true when it is held there on a thread of its own.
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

    json orderTotal(int id) {
        send(id, "store.list", {{"list", "orders"}});
        return reply(id)["result"]["total"];
    }

    TempFolder temp_;
    shell::DatabaseService databases_{temp_.path(), shell::registeredMigrations()};
    shell::ServiceDatabase service_{databases_};
    platform::MemoryPlatform platform_{temp_.path(), {}};
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::thread::id testThread_ = std::this_thread::get_id();
    bool held_ = false;
    bool workOnTestThread_ = false;
    bool released_ = false;
    std::vector<json> replies_;
    api::Core core_{platform_, databaseIsFile() ? db::serviceDbOpener(service_) : db::browserDbOpener(),
                    [this](std::string_view event, json) {
                        if (event != "progress") return;
                        std::unique_lock lock(mutex_);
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
    send(2, "import.shopifyFile", {{"path", "/mock/in/orders.csv"}});
    ASSERT_TRUE(awaitHeldWork());

    send(3, "store.list", {{"list", "orders"}});
    send(4, "repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "30000"}});
    send(5, "repository.listSharedSettings");
    QCoreApplication::processEvents();
    // The list answers from the data as it stood; the write waits. A database file answers its
    // reads beside the work; the in-memory database is the work's alone until it ends.
    EXPECT_EQ(reply(3)["result"]["total"], 0);
    EXPECT_EQ(answeredIds(), databaseIsFile() ? std::vector<int>({0, 1, 3, 5}) : std::vector<int>({0, 1, 3}));

    releaseWork();
    ASSERT_TRUE(awaitReplies(6));
    EXPECT_EQ(answeredIds(),
              databaseIsFile() ? std::vector<int>({0, 1, 3, 5, 2, 4}) : std::vector<int>({0, 1, 3, 2, 4, 5}));
    EXPECT_EQ(reply(2)["result"]["orders"], 2);
    EXPECT_EQ(reply(4)["ok"], true);
    const bool settingSeen = reply(5)["result"].dump().find("draw_plan_monthly") != std::string::npos;
    EXPECT_EQ(settingSeen, !databaseIsFile()) << "a read beside the work sees the data as it stood";
    // The import's completion brought its orders into the store.
    EXPECT_EQ(orderTotal(6), 2);
}

TEST_P(LongWorkTest, WorkThatFailsIsRefusedAndWhatWaitsRunsInOrderBehindTheNextWork) {
    releaseWork();
    send(1, "backup.restoreJsonFile", {{"path", "/mock/in/missing.json"}});
    send(2, "import.shopifyFile", {{"path", "/mock/in/orders.csv"}});
    send(3, "repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "30000"}});
    ASSERT_TRUE(awaitReplies(3));
    EXPECT_EQ(answeredIds(), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(reply(1)["ok"], false);
    EXPECT_EQ(reply(2)["result"]["orders"], 2);
    EXPECT_EQ(reply(3)["ok"], true);
}

INSTANTIATE_TEST_SUITE_P(Databases, LongWorkTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DatabaseFile" : "InMemoryDatabase"; });

}  // namespace
