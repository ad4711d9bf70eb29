/*
 * Runs the core through its bridge commands as the page does: each PageCore pairs an in-memory
 * platform with a Core on the browser database, keeps every sync.status event and counts
 * data.changed events. run() dispatches one command, waits for its reply and unwraps it, so tests
 * read results as plain JSON. The tests share one TestCloud, whose faults they reset first, and
 * check that two cores share data through one account, that an e-mail confirmation holds back the
 * sign-in, and that arguments of the wrong type are refused.
 */
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "core/api/core.h"
#include "core/platform/memory_platform.h"
#include "test_cloud.h"

namespace velmora::api {
namespace {

using nlohmann::json;
using sync::testing::TestCloud;
using sync::testing::waitUntil;

// A browser-mode core (in-memory database and files) driven through its commands, as the page
// drives it; its commands run on this thread, the engine on its own.
class PageCore {
public:
    PageCore()
        : platform_("", [](platform::Download) {}),
          core_(platform_, db::browserDbOpener(), [this](std::string_view event, json data) {
              // Events come from the engine's thread while tests read them from this one, hence
              // the lock.
              const std::lock_guard lock(mutex_);
              if (event == "sync.status") statuses_.push_back(std::move(data));
              if (event == "data.changed") ++dataChanges_;
          }) {}

    // The command's result, or {rejected: error}; deferred commands are waited for.
    json run(const std::string& name, const json& args = json::object()) {
        // Shared with the responder's lambda, so a reply that arrives after run has given up and
        // thrown still writes into live memory.
        auto answer = std::make_shared<std::pair<std::mutex, std::optional<json>>>();
        const bridge::Responder responder(1, [answer](std::string text) {
            const std::lock_guard lock(answer->first);
            answer->second = json::parse(text);
        });
        // False means the dispatcher knows no command of that name.
        if (!bridge::runCommand(core_.commands(), {1, "", name, args}, responder))
            throw std::logic_error("no command " + name);
        // Deferred commands may answer later, so the reply is polled for under its own lock.
        const bool answered = waitUntil([&] {
            const std::lock_guard lock(answer->first);
            return answer->second.has_value();
        });
        if (!answered) throw std::runtime_error(name + " did not answer");
        const json reply = *answer->second;
        // For example {ok:false, error:"x"} becomes {rejected:"x"}; any ok value other than true
        // counts as a refusal.
        return reply["ok"] == true ? reply["result"] : json{{"rejected", reply["error"]}};
    }

    std::string lastPhase() {
        const std::lock_guard lock(mutex_);
        // Empty until the first sync.status event arrives.
        return statuses_.empty() ? "" : statuses_.back()["phase"].get<std::string>();
    }
    int dataChanges() {
        const std::lock_guard lock(mutex_);
        return dataChanges_;
    }

private:
    platform::MemoryPlatform platform_;
    std::mutex mutex_;
    std::vector<json> statuses_;
    int dataChanges_ = 0;
    // Declared last so it is built after the platform, lock and lists its event callback uses, and
    // destroyed before them.
    Core core_;
};

json cloudConfig() {
    return {{"supabaseUrl", TestCloud::instance().url()},
            {"supabaseAnonKey", TestCloud::instance().anonKey()},
            {"deviceName", "ブラウザ"},
            {"enabled", true}};
}

TEST(SyncCommands, TwoBrowserSessionsShareADataSetThroughTheirCommands) {
    // Clears faults that other tests left on the shared cloud.
    TestCloud::instance().faults({{"reset", true}});
    // The process id keeps the account apart from other runs against the same cloud.
    const std::string email = "pages-" + std::to_string(::getpid()) + "@example.com";
    PageCore a;
    PageCore b;
    EXPECT_EQ(a.run("sync.status")["phase"], "unconfigured");
    a.run("sync.boot", {{"platform", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"}});
    // The device name follows the platform string given at boot.
    EXPECT_EQ(a.run("sync.readConfig")["identityName"], "Windows の端末");

    // Without a session the save succeeds and reports readiness for a sign-in in its error field.
    EXPECT_EQ(a.run("sync.saveConfig", cloudConfig())["error"], "同期の準備ができました。ログインしてください。");
    EXPECT_EQ(a.run("sync.status")["phase"], "auth_required");
    const json signedUp = a.run("sync.signUp", {{"email", email}, {"password", "correct-horse"}, {"displayName", "A"}});
    ASSERT_FALSE(signedUp.contains("error")) << signedUp.dump();
    a.run("repository.createDraw",
          {{"input",
            {{"drawDate", "2025-02-01"}, {"kind", "draw"}, {"amount", 30000}, {"method", ""}, {"note", "家賃"}}}});
    EXPECT_EQ(a.run("sync.start"), json({{"started", true}}));
    // Online with nothing pending means a's draw has reached the cloud before b reads it.
    ASSERT_TRUE(waitUntil([&] { return a.run("sync.status")["pendingCount"] == 0 && a.lastPhase() == "online"; }));

    // The session's sign-in lives in its memory files: b signs in on its own.
    b.run("sync.boot");
    b.run("sync.saveConfig", cloudConfig());
    ASSERT_FALSE(b.run("sync.signIn", {{"email", email}, {"password", "correct-horse"}}).contains("error"));
    // Taken before the start so only refreshes after b's pull count.
    const int changesBefore = b.dataChanges();
    EXPECT_EQ(b.run("sync.start")["started"], true);
    ASSERT_TRUE(waitUntil([&] { return b.run("repository.listDraws").size() == 1; }));
    EXPECT_EQ(b.run("repository.listDraws")[0]["note"], "家賃");
    EXPECT_TRUE(waitUntil([&] { return b.dataChanges() > changesBefore; })) << "no store refresh after the pull";
    EXPECT_EQ(b.run("sync.status")["email"], email);

    b.run("sync.logout");
    EXPECT_EQ(b.run("sync.status")["phase"], "auth_required");
    EXPECT_EQ(b.run("sync.start")["reason"], "auth_required");
}

// A project that confirms addresses by e-mail: the sign-up asks for the confirmation and signs
// nobody in; once the address is confirmed, the sign-in goes and sync starts.
TEST(SyncCommands, ASignUpThatAwaitsItsConfirmationSignsInOnlyAfterIt) {
    // This cloud fault makes sign-ups wait for an address confirmation.
    TestCloud::instance().faults({{"reset", true}, {"confirm_email", 1}});
    const std::string email = "confirm-" + std::to_string(::getpid()) + "@example.com";
    PageCore a;
    a.run("sync.boot");
    a.run("sync.saveConfig", cloudConfig());

    const json signedUp = a.run("sync.signUp", {{"email", email}, {"password", "correct-horse"}, {"displayName", "A"}});
    EXPECT_EQ(signedUp, json({{"confirmationRequired", true}}));
    EXPECT_EQ(a.run("sync.status")["email"], "");
    EXPECT_EQ(a.run("sync.status")["phase"], "auth_required");
    EXPECT_EQ(a.run("sync.start")["reason"], "auth_required");
    EXPECT_EQ(a.run("sync.signIn", {{"email", email}, {"password", "correct-horse"}})["error"], "Email not confirmed");

    // Marks the address confirmed on the cloud, after which the same sign-in goes through.
    TestCloud::instance().faults({{"confirm", email}});
    const json signedIn = a.run("sync.signIn", {{"email", email}, {"password", "correct-horse"}});
    EXPECT_FALSE(signedIn.contains("error")) << signedIn.dump();
    EXPECT_EQ(a.run("sync.start"), json({{"started", true}}));
    EXPECT_EQ(a.run("sync.status")["email"], email);
    // Turns e-mail confirmation off again for the tests after this one.
    TestCloud::instance().faults({{"reset", true}});
}

TEST(SyncCommands, ArgumentsOfTheWrongKindAreRefused) {
    PageCore a;
    // A number where a string is expected; run returns the refusal instead of throwing.
    const json refused = a.run("sync.signIn", {{"email", 5}, {"password", "x"}});
    EXPECT_TRUE(refused.contains("rejected")) << refused.dump();
}

}  // namespace
}  // namespace velmora::api
