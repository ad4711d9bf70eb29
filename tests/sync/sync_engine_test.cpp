#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <QTimer>

#include "core/sync/apply.h"
#include "core/sync/sync_engine.h"
#include "core/sync/sync_meta.h"
#include "local_db.h"
#include "test_cloud.h"

namespace velmora::sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::await;
using testing::LocalDb;
using testing::spin;
using testing::TestCloud;
using testing::waitUntil;

constexpr const char* LINUX_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36";

std::string uniqueEmail(const std::string& who) {
    static std::atomic<int> counter{0};
    return who + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "@example.com";
}

json stats() { return TestCloud::instance().faults(json::object()); }

// One device: its database, its configuration folder and its engine, with every status it
// published and how often it asked for a store refresh.
struct Device {
    LocalDb local;
    std::vector<SyncStatus> statuses;
    int refreshes = 0;
    std::unique_ptr<SyncEngine> engine;

    std::string meta(std::string_view key) { return readSyncMetaKey(local.db(), key); }
    std::int64_t outbox() { return local.count("sync_outbox"); }
    // Draws with explicit ids, so devices never collide on keys.
    void addDraws(std::int64_t firstId, int count) {
        for (int i = 0; i < count; ++i)
            local.run("INSERT INTO draws (id, draw_date, amount) VALUES (?, '2025-01-01', ?)",
                      {firstId + i, std::int64_t{1000 + i}});
    }
    SyncStatus status() { return engine->status(); }
};

class SyncEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestCloud::instance().faults({{"reset", true}});
        root_ = fs::temp_directory_path() / ("velmora-engine-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override {
        for (auto& device : devices_) device->engine.reset();
        TestCloud::instance().faults({{"reset", true}, {"release", true}});
        fs::remove_all(root_);
    }

    Device& device(const std::string& name, SyncEngine::Options options = {}) {
        auto made = std::make_unique<Device>();
        Device& d = *made;
        if (options.pollIntervalMs == 15000) options.pollIntervalMs = 3600 * 1000;  // tests drive rounds themselves
        options.watchNetwork = false;
        d.engine = std::make_unique<SyncEngine>(
            d.local.db(), (root_ / name).string(), LINUX_AGENT, [&d](const SyncStatus& s) { d.statuses.push_back(s); },
            [&d] { ++d.refreshes; }, options);
        devices_.push_back(std::move(made));
        return d;
    }

    SyncConfigResult save(Device& d, SyncConfigInput input) {
        return await<SyncConfigResult>([&](auto done) { d.engine->saveConfig(input, done); });
    }
    SyncConfigResult saveCloud(Device& d, std::optional<bool> enabled = true, const std::string& name = "PC の端末") {
        return save(d, {TestCloud::instance().url(), TestCloud::instance().anonKey(), name, enabled});
    }
    AuthResult signUp(Device& d, const std::string& email) {
        return await<AuthResult>([&](auto done) { d.engine->signUp(email, "correct-horse", "PC", done); });
    }
    AuthResult signIn(Device& d, const std::string& email) {
        return await<AuthResult>([&](auto done) { d.engine->signIn(email, "correct-horse", done); });
    }
    SyncStartResult start(Device& d) {
        return await<SyncStartResult>([&](auto done) { d.engine->start(done); });
    }
    void syncOnce(Device& d) {
        bool done = false;
        d.engine->syncOnce([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // Sync on, signed in to `email` (made when new), the engine not running.
    void connect(Device& d, const std::string& email, bool create) {
        ASSERT_TRUE(saveCloud(d).ok);
        const AuthResult result = create ? signUp(d, email) : signIn(d, email);
        ASSERT_FALSE(result.error) << *result.error;
    }

    // Signed in to a new account and running, its first round ended, its upload included: no
    // reply of it is still on the way.
    void startSettled(Device& d, const std::string& email) {
        connect(d, email, true);
        ASSERT_TRUE(start(d).started);
        ASSERT_TRUE(waitUntil([&] { return d.status().phase == "online" && d.outbox() == 0; }));
    }
    // Device a signed in to a new account, device b to the same one and running, its realtime
    // channel joined: b receives a's uploads by notice.
    void followerOf(Device& a, Device& b, const std::string& email) {
        connect(a, email, true);
        connect(b, email, false);
        ASSERT_TRUE(start(b).started);
        ASSERT_TRUE(waitUntil([&] { return b.status().phase == "online"; }));
        spin(800);
    }
    // A second client of the device's stored session.
    CloudClient::Options sessionOf(const std::string& name) {
        CloudClient::Options options;
        options.url = TestCloud::instance().url();
        options.anonKey = TestCloud::instance().anonKey();
        options.configDir = (root_ / name).string();
        return options;
    }
    // What the cloud has sent to the device so far: {rows, bytes}.
    json sentTo(const std::string& name) {
        return TestCloud::instance().sentTo(CloudClient(sessionOf(name)).accessToken());
    }
    // The device's session, revoked from elsewhere; the running engine's token then expires.
    void endSessionElsewhere(const std::string& name) {
        CloudClient revoker(sessionOf(name));
        ASSERT_TRUE(revoker.hasValidSession());
        bool out = false;
        revoker.signOut([&] { out = true; });
        ASSERT_TRUE(waitUntil([&] { return out; }));
        TestCloud::instance().faults({{"expire_tokens", true}});
    }

    fs::path root_;
    std::vector<std::unique_ptr<Device>> devices_;
};

// ---- uploads and pulls

TEST_F(SyncEngineTest, UploadGoesInBatchesOfAHundredUntilTheOutboxIsEmpty) {
    Device& a = device("a");
    connect(a, uniqueEmail("batches"), true);
    a.addDraws(1000, 250);
    ASSERT_EQ(a.outbox(), 250);
    const auto before = stats()["insert_rows"].size();

    syncOnce(a);

    const json inserts = stats()["insert_rows"];
    EXPECT_EQ(json(std::vector<json>(inserts.begin() + before, inserts.end())), json({100, 100, 50}));
    EXPECT_EQ(a.outbox(), 0);
    EXPECT_EQ(a.status().pendingCount, 0);
    EXPECT_EQ(a.status().phase, "online");
}

TEST_F(SyncEngineTest, AnEmptyOutboxSendsNothingAndLeavesThePhase) {
    Device& a = device("a");
    connect(a, uniqueEmail("empty"), true);
    // Booted with sync off, the status counts the waiting row; sync is then turned on behind
    // the engine's back, so the round below is the only thing that runs.
    writeSyncMetaKey(a.local.db(), SYNC_ENABLED_KEY, "0");
    a.addDraws(1000, 1);
    bool booted = false;
    a.engine->boot([&] { booted = true; });
    ASSERT_TRUE(booted);
    ASSERT_EQ(a.status().pendingCount, a.outbox());
    ASSERT_GT(a.outbox(), 0);
    writeSyncMetaKey(a.local.db(), SYNC_ENABLED_KEY, "1");
    a.local.run("DELETE FROM sync_outbox");
    const std::string phase = a.status().phase;
    const auto inserts = stats()["inserts"].get<int>();

    // The pull fails once (which alone changes no phase); the upload finds nothing to send.
    TestCloud::instance().faults({{"garbage_reply", 1}});
    syncOnce(a);

    EXPECT_EQ(stats()["inserts"].get<int>(), inserts);
    EXPECT_EQ(a.status().pendingCount, 0);
    EXPECT_EQ(a.status().phase, phase);
}

TEST_F(SyncEngineTest, PullReadsPagesOfFiveHundredWritesTheCursorOnceAndPassesItsOwnRows) {
    const std::string email = uniqueEmail("pages");
    Device& a = device("a");
    Device& b = device("b");
    connect(a, email, true);
    connect(b, email, false);
    // Ten of the log's rows are b's own: b removes one of them without capture afterwards, and
    // a pull that applied b's own rows would bring it back.
    b.addDraws(2000, 10);
    syncOnce(b);
    runWithApplyGate(b.local.db(), {{"DELETE FROM draws WHERE id = 2000", {}}});
    a.addDraws(3000, 1190);
    syncOnce(a);
    ASSERT_EQ(a.outbox(), 0);

    b.local.run("CREATE TABLE cursor_writes (n INTEGER)");
    b.local.run(
        "CREATE TRIGGER cursor_insert AFTER INSERT ON sync_meta WHEN NEW.key = 'last_rev' "
        "BEGIN INSERT INTO cursor_writes VALUES (1); END");
    b.local.run(
        "CREATE TRIGGER cursor_update AFTER UPDATE ON sync_meta WHEN NEW.key = 'last_rev' "
        "BEGIN INSERT INTO cursor_writes VALUES (1); END");
    b.local.run("DELETE FROM sync_meta WHERE key IN ('last_rev', 'awaited_ids')");
    const auto before = stats()["select_rows"].size();

    syncOnce(b);

    const json selects = stats()["select_rows"];
    EXPECT_EQ(json(std::vector<json>(selects.begin() + before, selects.end())), json({500, 500, 200}));
    EXPECT_EQ(b.local.count("cursor_writes"), 1);
    EXPECT_EQ(b.local.count("draws", "id BETWEEN 3000 AND 4189"), 1190);
    EXPECT_EQ(b.local.count("draws", "id = 2000"), 0) << "own change applied";
    EXPECT_GE(std::stoll(b.meta(LAST_REV_KEY)), 1200);
    EXPECT_EQ(b.refreshes, 1);
}

TEST_F(SyncEngineTest, RowsOfOtherDevicesArePulledAlongsideAnUpload) {
    const std::string email = uniqueEmail("alongside");
    Device& a = device("a");
    Device& b = device("b");
    connect(a, email, true);
    connect(b, email, false);
    a.addDraws(1000, 3);
    syncOnce(a);
    b.addDraws(2000, 2);

    syncOnce(b);
    syncOnce(b);  // the upload's own notices change nothing

    EXPECT_EQ(b.local.count("draws", "id BETWEEN 1000 AND 1002"), 3);
    EXPECT_EQ(b.outbox(), 0);
    syncOnce(a);
    EXPECT_EQ(a.local.count("draws", "id BETWEEN 2000 AND 2001"), 2);
}

// An id given out early can commit after later ones: the pull reads again behind its cursor.
TEST_F(SyncEngineTest, AnIdThatCommitsLateIsStillPulled) {
    const std::string email = uniqueEmail("late");
    Device& a = device("a");
    Device& b = device("b");
    Device& c = device("c");
    connect(a, email, true);
    connect(b, email, false);
    connect(c, email, false);
    a.addDraws(1000, 1);
    b.addDraws(2000, 1);
    TestCloud::instance().faults({{"hold_next_insert", 1}});
    bool aDone = false;
    a.engine->syncOnce([&] { aDone = true; });
    spin(300);  // a's insert now holds its id, uncommitted
    syncOnce(b);
    syncOnce(c);
    ASSERT_EQ(c.local.count("draws", "id = 2000"), 1);
    ASSERT_EQ(c.local.count("draws", "id = 1000"), 0);
    const auto cursor = std::stoll(c.meta(LAST_REV_KEY));

    TestCloud::instance().faults({{"release", true}});
    ASSERT_TRUE(waitUntil([&] { return aDone; }));
    const auto before = stats()["select_rows"].size();
    syncOnce(c);

    EXPECT_EQ(c.local.count("draws", "id = 1000"), 1) << "late id skipped";
    EXPECT_GE(std::stoll(c.meta(LAST_REV_KEY)), cursor);
    // The id passed over was asked for alone: the late row came, nothing read before came again.
    const json selects = stats()["select_rows"];
    EXPECT_EQ(json(std::vector<json>(selects.begin() + before, selects.end())), json({1, 0}));
    EXPECT_EQ(c.local.count("sync_applied"), 2);
}

// An insert that would commit after the pulls have stopped asking for its id is refused by the
// cloud; its device sends the changes again, under ids above every cursor.
TEST_F(SyncEngineTest, AnInsertCommittingAfterTheWindowIsRefusedAndSentAgain) {
    const std::string email = uniqueEmail("too-late");
    SyncEngine::Options shortWindow;
    shortWindow.lateCommitSeconds = 1;
    Device& a = device("a");
    Device& b = device("b");
    Device& c = device("c", shortWindow);
    connect(a, email, true);
    connect(b, email, false);
    connect(c, email, false);
    a.addDraws(1000, 1);
    b.addDraws(2000, 1);
    // a's insert takes an id and waits; by the time it commits its transaction is older than
    // the cloud allows.
    TestCloud::instance().faults({{"hold_next_insert", 1}, {"age_next_insert", 45}});
    bool aDone = false;
    a.engine->syncOnce([&] { aDone = true; });
    ASSERT_TRUE(waitUntil([&] { return stats()["faults"]["hold_next_insert"] == 0; }));
    syncOnce(b);
    syncOnce(c);
    ASSERT_EQ(c.local.count("draws", "id = 2000"), 1);
    ASSERT_NE(c.meta(AWAITED_IDS_KEY), "[]") << "a's id was not passed over";
    spin(2100);
    syncOnce(c);
    ASSERT_EQ(c.meta(AWAITED_IDS_KEY), "[]") << "c still asks for a's id";

    TestCloud::instance().faults({{"release", true}});
    ASSERT_TRUE(waitUntil([&] { return aDone; }));
    EXPECT_EQ(a.outbox(), 1) << "the refused insert left the outbox";
    EXPECT_FALSE(a.status().lastError.empty());
    syncOnce(a);
    EXPECT_EQ(a.outbox(), 0);
    syncOnce(c);
    EXPECT_EQ(c.local.count("draws", "id = 1000"), 1) << "the change was lost";
    EXPECT_EQ(c.local.count("sync_applied"), 2);
}

// A running device on a log longer than one page: polls with nothing new bring no change row, and
// a burst from another device reaches it once by notice and once by pull, no more.
TEST_F(SyncEngineTest, IdlePollsBringNoChangeRowsAndEachChangeComesAtMostTwice) {
    const std::string email = uniqueEmail("cost");
    Device& a = device("a");
    Device& b = device("b");
    connect(a, email, true);
    a.addDraws(1000, 600);
    syncOnce(a);
    connect(b, email, false);
    ASSERT_TRUE(start(b).started);
    ASSERT_TRUE(waitUntil([&] { return b.local.count("draws", "id >= 1000") == 600 && b.status().phase == "online"; }));
    spin(800);    // the notices of b's own start-up uploads
    syncOnce(b);  // which its first poll reads back once, as it reads all its own uploads

    const json idleBefore = sentTo("b");
    constexpr int polls = 5;
    for (int i = 0; i < polls; ++i) syncOnce(b);
    const json idleAfter = sentTo("b");
    EXPECT_EQ(idleAfter["rows"], idleBefore["rows"]) << "an idle poll brought change rows";
    EXPECT_LE((idleAfter["bytes"].get<int>() - idleBefore["bytes"].get<int>()) / polls, 2048);

    constexpr int burst = 300;
    a.addDraws(5000, burst);
    syncOnce(a);
    ASSERT_TRUE(waitUntil([&] { return b.local.count("draws", "id >= 5000") == burst; })) << "no wake-up";
    spin(800);
    syncOnce(b);
    syncOnce(b);
    const int rows = sentTo("b")["rows"].get<int>() - idleAfter["rows"].get<int>();
    EXPECT_GE(rows, burst);
    EXPECT_LE(rows, 2 * burst);
}

// A running device takes the rows that notices brought in full from the notices: its pull lists
// ids and change_uuids and reads in full only the rows no notice brought (here, those whose
// notices were lost), and never passes over one of those.
TEST_F(SyncEngineTest, RowsANoticeBroughtAreNotReadInFullAgainAndRowsWithoutANoticeStillCome) {
    Device& a = device("a");
    Device& b = device("b");
    ASSERT_NO_FATAL_FAILURE(followerOf(a, b, uniqueEmail("notice-rows")));

    constexpr int burst = 40;
    constexpr int lost = 3;
    const json before = sentTo("b");
    TestCloud::instance().faults({{"drop_notices", lost}});
    a.addDraws(5000, burst);
    syncOnce(a);
    ASSERT_TRUE(waitUntil([&] { return b.local.count("draws", "id >= 5000") == burst; }))
        << "a row whose notice was lost was passed over";
    spin(800);
    syncOnce(b);

    const json after = sentTo("b");
    EXPECT_EQ(after["payloads"].get<int>() - before["payloads"].get<int>(), burst)
        << "rows were sent in full more than once";
    const json last = TestCloud::instance().request("GET", "/rest/v1/sync_changes?select=id&order=id.desc&limit=1",
                                                    nullptr, CloudClient(sessionOf("b")).accessToken());
    EXPECT_EQ(std::stoll(b.meta(LAST_REV_KEY)), last["body"][0]["id"].get<std::int64_t>());
}

// A notice that does not hold the whole row stands for nothing: the row is read in full.
TEST_F(SyncEngineTest, ANoticeWithoutThePayloadIsNotTakenForTheRow) {
    Device& a = device("a");
    Device& b = device("b");
    ASSERT_NO_FATAL_FAILURE(followerOf(a, b, uniqueEmail("notice-thin")));

    TestCloud::instance().faults({{"notices_without_payload", 1}});
    a.addDraws(5000, 3);
    syncOnce(a);
    const bool arrived = waitUntil([&] { return b.local.count("draws", "id >= 5000 AND amount > 0") == 3; });
    TestCloud::instance().faults({{"notices_without_payload", 0}});
    EXPECT_TRUE(arrived) << "a notice without its payload was applied as the row";
    EXPECT_EQ(b.status().refusedCount, 0);
}

TEST_F(SyncEngineTest, NoticesOfItsOwnUploadsWakeNoPullAndOthersDo) {
    const std::string email = uniqueEmail("own-notices");
    Device& a = device("a");
    ASSERT_NO_FATAL_FAILURE(startSettled(a, email));
    Device& b = device("b");
    connect(b, email, false);
    spin(800);

    const auto selects = stats()["select_rows"].size();
    a.addDraws(1000, 3);
    syncOnce(a);
    spin(800);  // well past the wake-up delay
    EXPECT_EQ(stats()["select_rows"].size(), selects + 1) << "a pulled again after its own upload";

    b.addDraws(2000, 1);
    syncOnce(b);
    EXPECT_TRUE(waitUntil([&] { return a.local.count("draws", "id = 2000") == 1; })) << "no wake-up";
}

// The service stops taking the tokens it issued (its signing key changed): the channel's next
// join is refused once, and the one after it goes with a refreshed token.
TEST_F(SyncEngineTest, ARealtimeJoinRefusedForItsTokenRefreshesTheSessionBeforeJoiningAgain) {
    const std::string email = uniqueEmail("rejoin");
    SyncEngine::Options quickRejoins;
    quickRejoins.realtime.rejoinDelaysMs = {100, 200, 500};
    Device& a = device("a", quickRejoins);
    ASSERT_NO_FATAL_FAILURE(startSettled(a, email));
    Device& b = device("b");
    connect(b, email, false);
    spin(500);
    const json before = stats();

    TestCloud::instance().faults({{"expire_tokens", true}, {"close_realtime", true}});
    ASSERT_TRUE(waitUntil([&] { return stats()["refreshes"].get<int>() > before["refreshes"].get<int>(); }))
        << "the session was not refreshed";
    spin(500);  // the join with the new token
    b.addDraws(2000, 1);
    syncOnce(b);

    EXPECT_TRUE(waitUntil([&] { return a.local.count("draws", "id = 2000") == 1; })) << "the channel did not come back";
    EXPECT_EQ(stats()["joins_refused"].get<int>() - before["joins_refused"].get<int>(), 1);
}

// A change the database could not take for a passing reason is read again; one refused for
// good waits in the retry list, is counted in the status and is tried again after later changes.
TEST_F(SyncEngineTest, ChangesThatFailToApplyAreNeitherLostNorRetriedForever) {
    struct Case {
        std::string failure;
        std::int64_t refusedAfterFailure;
    };
    for (const Case& c : {Case{"database is locked", 0}, Case{"UNIQUE constraint failed: draws.id", 3}}) {
        SCOPED_TRACE(c.failure);
        const std::string email = uniqueEmail("failing");
        Device& a = device("a-" + std::to_string(c.refusedAfterFailure));
        Device& b = device("b-" + std::to_string(c.refusedAfterFailure));
        connect(a, email, true);
        connect(b, email, false);
        a.addDraws(1000, 3);
        syncOnce(a);
        b.local.failure = c.failure;
        b.local.failWhen = [](const std::string& sql) { return sql.rfind("INSERT INTO draws", 0) == 0; };

        syncOnce(b);
        EXPECT_EQ(b.local.count("draws", "id BETWEEN 1000 AND 1002"), 0);
        EXPECT_EQ(b.status().refusedCount, c.refusedAfterFailure);

        b.local.failWhen = nullptr;
        a.addDraws(1003, 1);
        syncOnce(a);
        syncOnce(b);
        EXPECT_EQ(b.local.count("draws", "id BETWEEN 1000 AND 1003"), 4);
        EXPECT_EQ(b.status().refusedCount, 0);
    }
}

TEST_F(SyncEngineTest, ErrorsTurnThePhaseOfflineOnTheSecondInARowAndASuccessBringsItBack) {
    // A successful round ends with the device's heartbeat, sent without waiting for its reply: it
    // must have reached the cloud before a fault is switched on for the next round's request.
    const auto heartbeats = [] {
        return TestCloud::instance().faults(json::object())["rest_requests"].value("devices", 0);
    };
    const int before = heartbeats();
    Device& a = device("a");
    connect(a, uniqueEmail("phases"), true);
    syncOnce(a);
    ASSERT_EQ(a.status().phase, "online");
    ASSERT_TRUE(waitUntil([&] { return heartbeats() == before + 1; }));

    struct Step {
        int garbage;
        std::string phase;
        bool errorShown;
    };
    // With an empty outbox a round makes one request, the pull's select.
    for (const Step& step : {Step{1, "online", true}, Step{1, "offline", true}, Step{0, "online", true}}) {
        TestCloud::instance().faults({{"garbage_reply", step.garbage}});
        syncOnce(a);
        EXPECT_EQ(a.status().phase, step.phase);
        EXPECT_EQ(!a.status().lastError.empty(), step.errorShown);
    }
}

// ---- start, stop, saving, logout

TEST_F(SyncEngineTest, StartWithASessionRunsAndAStartWhileRunningOnlyRefreshesTheEmail) {
    const std::string email = uniqueEmail("start");
    Device& a = device("a");
    connect(a, email, true);

    const SyncStartResult first = start(a);
    EXPECT_TRUE(first.started);
    EXPECT_TRUE(a.engine->running());
    ASSERT_TRUE(waitUntil([&] { return a.status().phase == "online" && a.outbox() == 0; }));
    EXPECT_EQ(a.status().email, email);
    EXPECT_EQ(a.meta(ACCOUNT_EMAIL_KEY), email);
    spin(600);  // the wake-up after the notices of its own upload

    const auto selects = stats()["select_rows"].size();
    a.addDraws(1000, 1);
    a.local.run("UPDATE sync_meta SET value = 'someone@else' WHERE key = 'account_email'");
    const SyncStartResult second = start(a);
    spin(300);
    EXPECT_TRUE(second.started);
    EXPECT_EQ(a.meta(ACCOUNT_EMAIL_KEY), email);
    EXPECT_EQ(stats()["select_rows"].size(), selects) << "a start while running pulled";
    EXPECT_EQ(a.outbox(), 1) << "a start while running uploaded";
    EXPECT_EQ(a.status().phase, "online");
}

TEST_F(SyncEngineTest, StartSignedOutAsksForASignInAndNeitherPollsNorSubscribes) {
    SyncEngine::Options fast;
    fast.pollIntervalMs = 50;
    Device& a = device("a", fast);
    ASSERT_TRUE(saveCloud(a).ok);
    const auto selects = stats()["select_rows"].size();

    const SyncStartResult result = start(a);
    spin(300);

    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.reason, "auth_required");
    EXPECT_EQ(a.status().phase, "auth_required");
    EXPECT_FALSE(a.engine->running());
    EXPECT_EQ(stats()["select_rows"].size(), selects);
}

TEST_F(SyncEngineTest, StartReasonsFollowTheConfiguration) {
    Device& off = device("off");
    EXPECT_EQ(start(off).reason, "disabled");
    EXPECT_EQ(off.status().phase, "disabled");

    if (!builtInSyncDefaults().url.empty()) GTEST_SKIP() << "this build carries a project address";
    Device& noAddress = device("no-address");
    SyncMetaPatch on;
    on.syncEnabled = true;
    writeSyncMeta(noAddress.local.db(), on);
    EXPECT_EQ(start(noAddress).reason, "unconfigured");
    EXPECT_EQ(noAddress.status().phase, "unconfigured");
}

TEST_F(SyncEngineTest, SavingRefusesABadAddressOrAShortKeyAndChangesNothing) {
    struct Case {
        std::string url;
        std::string key;
        std::string error;
    };
    const std::string goodKey = TestCloud::instance().anonKey();
    const Case cases[] = {
        {"http://example.com", goodKey, "プロジェクトURLは https:// で始まる必要があります"},
        {"ftp://example.com", goodKey, "プロジェクトURLは https:// で始まる必要があります"},
        {"https://example.com", std::string(19, 'k'), "anonキーが短すぎます（貼り付けミスの可能性）"},
        {"https://example.com", "  " + std::string(19, 'k') + "  ", "anonキーが短すぎます（貼り付けミスの可能性）"},
    };
    Device& a = device("a");
    connect(a, uniqueEmail("refusals"), true);
    ASSERT_TRUE(start(a).started);
    for (const Case& c : cases) {
        const SyncConfigResult result = save(a, {c.url, c.key, "新しい名前", false});
        EXPECT_FALSE(result.ok) << c.url;
        EXPECT_EQ(result.error, c.error) << c.url;
        EXPECT_EQ(a.meta(SYNC_ENABLED_KEY), "1");
        EXPECT_EQ(a.meta(SUPABASE_URL_KEY), TestCloud::instance().url());
        EXPECT_EQ(a.meta(DEVICE_NAME_KEY), "PC の端末");
        EXPECT_TRUE(a.engine->running());
    }
}

TEST_F(SyncEngineTest, SavingRefusesAnAddressOrKeyLongerThan2048CharactersAndChangesNothing) {
    const std::string goodKey = TestCloud::instance().anonKey();
    const std::string address = TestCloud::instance().url();
    const std::string longAddress = "https://example.com/" + std::string(2049 - 20, 'a');
    std::string longKey;
    for (int k = 0; k < 2049; ++k) longKey += "鍵";
    const std::string urlTooLong = "プロジェクトURLが長すぎます（2048文字まで）";
    const std::string keyTooLong = "anonキーが長すぎます（2048文字まで）";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {longAddress, goodKey, urlTooLong},
        {"ftp://" + std::string(10 * 1024 * 1024, 'a'), goodKey, urlTooLong},  // checked before the scheme
        {address, longKey, keyTooLong},
        {address, std::string(10 * 1024 * 1024, 'k'), keyTooLong},
        {longAddress, longKey, urlTooLong},
    };
    Device& a = device("a");
    connect(a, uniqueEmail("bounds"), true);
    ASSERT_TRUE(start(a).started);
    for (const auto& [url, key, error] : cases) {
        const SyncConfigResult result = save(a, {url, key, "新しい名前", false});
        EXPECT_FALSE(result.ok) << url.size() << " " << key.size();
        EXPECT_EQ(result.error, error) << url.size() << " " << key.size();
        EXPECT_EQ(a.meta(SUPABASE_URL_KEY), address);
        EXPECT_EQ(a.meta(SUPABASE_ANON_KEY_KEY), goodKey);
        EXPECT_EQ(a.meta(DEVICE_NAME_KEY), "PC の端末");
        EXPECT_TRUE(a.engine->running());
    }

    // 2048 characters, counted as characters, not bytes, are taken (turned off: nothing is dialled).
    longKey.resize(longKey.size() - std::string("鍵").size());
    const std::string longestAddress = longAddress.substr(0, 2048);
    const SyncConfigResult taken = save(a, {longestAddress, longKey, "新しい名前", false});
    EXPECT_TRUE(taken.ok) << taken.error;
    EXPECT_EQ(a.meta(SUPABASE_URL_KEY), longestAddress);
    EXPECT_EQ(a.meta(SUPABASE_ANON_KEY_KEY), longKey);
}

TEST_F(SyncEngineTest, SavingTurnedOffStopsAndAnEmptyNameBecomesPC) {
    Device& a = device("a");
    connect(a, uniqueEmail("off"), true);
    ASSERT_TRUE(start(a).started);

    const SyncConfigResult result = saveCloud(a, false, "   ");

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(a.engine->running());
    EXPECT_EQ(a.meta(SYNC_ENABLED_KEY), "0");
    EXPECT_EQ(a.meta(DEVICE_NAME_KEY), "PC");
    EXPECT_EQ(a.status().phase, "disabled");
    EXPECT_EQ(a.status().deviceName, "PC");
}

TEST_F(SyncEngineTest, SavingOnlyTheDeviceNameKeepsWhetherSyncIsOn) {
    for (const bool on : {true, false}) {
        Device& a = device(on ? "on" : "off");
        connect(a, uniqueEmail("name"), true);
        if (!on) {
            ASSERT_TRUE(saveCloud(a, false).ok);
        }

        const SyncConfigResult result = saveCloud(a, std::nullopt, "作業場のPC");

        EXPECT_TRUE(result.ok);
        EXPECT_EQ(a.meta(SYNC_ENABLED_KEY), on ? "1" : "0");
        EXPECT_EQ(a.meta(DEVICE_NAME_KEY), "作業場のPC");
        EXPECT_EQ(a.engine->running(), on);
    }
}

TEST_F(SyncEngineTest, SavingWithoutASessionSaysSyncIsReadyForASignIn) {
    Device& a = device("a");
    const SyncConfigResult result = saveCloud(a);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error, "同期の準備ができました。ログインしてください。");
    EXPECT_EQ(a.status().phase, "auth_required");
}

TEST_F(SyncEngineTest, LogoutAsksForASignInAndKeepsSyncOn) {
    Device& a = device("a");
    connect(a, uniqueEmail("logout"), true);
    ASSERT_TRUE(start(a).started);
    bool done = false;

    a.engine->logout([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_EQ(a.status().phase, "auth_required");
    EXPECT_EQ(a.status().email, "");
    EXPECT_EQ(a.meta(ACCOUNT_EMAIL_KEY), "");
    EXPECT_EQ(a.meta(SYNC_ENABLED_KEY), "1");
    EXPECT_FALSE(a.engine->running());
    EXPECT_EQ(start(a).reason, "auth_required");
}

// ---- decisions on cursors, sessions and late replies

TEST_F(SyncEngineTest, ANewAddressOrAnotherAccountStartsThePullOverAndSaysSo) {
    const std::string first = uniqueEmail("first");
    const std::string second = uniqueEmail("second");
    Device& a = device("a");
    connect(a, first, true);
    {
        Device& other = device("other");
        connect(other, second, true);
    }

    // The same account again keeps the cursor.
    writeSyncMetaKey(a.local.db(), LAST_REV_KEY, "1234");
    AuthResult same = signIn(a, first);
    EXPECT_FALSE(same.notice);
    EXPECT_EQ(a.meta(LAST_REV_KEY), "1234");

    AuthResult other = signIn(a, second);
    ASSERT_FALSE(other.error);
    EXPECT_EQ(other.notice, "別のアカウントに切り替えたため、クラウドの変更をはじめから読み直します。");
    EXPECT_EQ(a.meta(LAST_REV_KEY), "0");
    EXPECT_EQ(a.meta(ACCOUNT_EMAIL_KEY), second);

    writeSyncMetaKey(a.local.db(), LAST_REV_KEY, "1234");
    const SyncConfigResult kept = saveCloud(a);
    EXPECT_EQ(kept.error, "");
    EXPECT_EQ(a.meta(LAST_REV_KEY), "1234");
    const SyncConfigResult moved =
        save(a, {"https://other-project.example.com", TestCloud::instance().anonKey(), "PC", true});
    EXPECT_TRUE(moved.ok);
    EXPECT_EQ(moved.error,
              "同期の準備ができました。ログインしてください。"
              "接続先が変わったため、クラウドの変更をはじめから読み直します。");
    EXPECT_EQ(a.meta(LAST_REV_KEY), "0");
}

TEST_F(SyncEngineTest, ASessionEndingWhileRunningAsksForASignIn) {
    Device& a = device("a");
    ASSERT_NO_FATAL_FAILURE(startSettled(a, uniqueEmail("ended")));
    ASSERT_NO_FATAL_FAILURE(endSessionElsewhere("a"));
    syncOnce(a);
    syncOnce(a);

    EXPECT_EQ(a.status().phase, "auth_required");
    EXPECT_EQ(a.status().email, "");
}

TEST_F(SyncEngineTest, AReplyToARequestSentBeforeTheSessionEndedLeavesTheRequestToSignIn) {
    Device& a = device("a");
    ASSERT_NO_FATAL_FAILURE(startSettled(a, uniqueEmail("ended-late")));

    // An upload is on its way (held at the service) when the session ends.
    a.addDraws(1000, 3);
    TestCloud::instance().faults({{"hold_next_insert", 1}});
    // Shared with the engine's callback, which may outlive a failed test.
    const auto uploaded = std::make_shared<std::atomic<bool>>(false);
    a.engine->syncOnce([uploaded] { *uploaded = true; });
    ASSERT_TRUE(waitUntil([&] { return stats()["faults"]["hold_next_insert"] == 0; })) << "the insert was not held";
    ASSERT_NO_FATAL_FAILURE(endSessionElsewhere("a"));
    // Its pulls find the session ended; the refused refresh that ends it may come back after the pull.
    syncOnce(a);
    syncOnce(a);
    ASSERT_TRUE(waitUntil([&] { return a.status().phase == "auth_required"; })) << a.status().phase;

    TestCloud::instance().faults({{"release", true}});
    ASSERT_TRUE(waitUntil([&] { return uploaded->load(); }));
    EXPECT_EQ(a.status().phase, "auth_required") << "a reply of the ended session turned the phase";
    EXPECT_EQ(a.outbox(), 0) << "the rows the service stored are not sent again";
}

TEST_F(SyncEngineTest, RepliesReachingAStoppedEngineWriteNothing) {
    const std::string email = uniqueEmail("stopped");
    Device& a = device("a");
    Device& b = device("b");
    connect(a, email, true);
    connect(b, email, false);
    a.addDraws(1000, 5);
    const auto inserts = stats()["inserts"].get<int>();

    bool done = false;
    a.engine->syncOnce([&] { done = true; });
    a.engine->invalidate();  // as a restore does before the stop reaches the engine
    ASSERT_TRUE(waitUntil([&] { return stats()["inserts"].get<int>() > inserts; }));
    spin(300);
    EXPECT_EQ(a.outbox(), 5) << "a late reply deleted outbox rows";
    EXPECT_EQ(a.meta(LAST_REV_KEY), "") << "a late reply moved the cursor";

    // After a stop and a new round the rows go out again; the cloud keeps one copy of each.
    a.engine->stop();
    EXPECT_TRUE(done) << "a stop answers the rounds under way";
    syncOnce(a);
    EXPECT_EQ(a.outbox(), 0);
    syncOnce(b);
    EXPECT_EQ(b.local.count("draws", "id BETWEEN 1000 AND 1004"), 5);
    EXPECT_EQ(b.local.count("sync_applied"), 5);
}

// Every operation that replaces or drops the cloud client (a save, a sign-in or sign-up, a logout,
// a stop) may come while the realtime channel waits for its join and a token refresh is on its
// way. The refresh's reply then never reaches a client, though the service has already replaced
// the refresh token: the session must survive that, and the engine afterwards joins and wakes on
// notices as before.
TEST_F(SyncEngineTest, OperationsArrivingWhileAJoinAndATokenRefreshAreUnderWayLeaveARunningEngine) {
    const std::string email = uniqueEmail("midjoin");
    Device& b = device("b");
    connect(b, email, true);

    struct Case {
        std::string name;
        std::function<void(Device&)> interrupt;
        bool leavesTheAccount;  // signed out, or into another account
    };
    const std::vector<Case> cases = {
        {"save", [this](Device& d) { ASSERT_TRUE(saveCloud(d).ok); }, false},
        {"stop", [](Device& d) { d.engine->stop(); }, false},
        {"sign-in", [&](Device& d) { ASSERT_FALSE(signIn(d, email).error); }, false},
        {"sign-up", [this](Device& d) { ASSERT_FALSE(signUp(d, uniqueEmail("other")).error); }, true},
        {"logout",
         [](Device& d) {
             bool out = false;
             d.engine->logout([&] { out = true; });
             ASSERT_TRUE(waitUntil([&] { return out; }));
         },
         true},
    };
    std::int64_t draw = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device& a = device("a-" + c.name);
        // Tokens that always need a refresh, and replies that take a while: the join and the
        // first pull both wait on one refresh when the operation comes.
        TestCloud::instance().faults({{"token_ttl", 30}});
        connect(a, email, false);
        TestCloud::instance().faults({{"delay_ms", 300}});
        const auto refreshes = stats()["refreshes"].get<int>();
        ASSERT_TRUE(start(a).started);
        ASSERT_TRUE(waitUntil([&] { return stats()["refreshes"].get<int>() > refreshes; }));
        c.interrupt(a);
        spin(800);  // the replies to the requests under way arrive
        TestCloud::instance().faults({{"reset", true}});

        if (c.leavesTheAccount) {
            ASSERT_FALSE(signIn(a, email).error);
        }
        ASSERT_TRUE(start(a).started) << "the session was lost";
        syncOnce(a);
        EXPECT_EQ(a.status().phase, "online");
        EXPECT_EQ(a.status().email, email);

        // The poll is an hour away: the other device's change arrives through the notice alone.
        spin(500);  // the channel joins
        b.addDraws(draw, 1);
        syncOnce(b);
        EXPECT_TRUE(waitUntil([&] { return a.local.count("draws", "id = " + std::to_string(draw)) == 1; }))
            << "no realtime wake-up";
        ++draw;
    }
}

TEST_F(SyncEngineTest, AStopDuringATokenRefreshKeepsTheSessionTheServiceIssued) {
    // The service replaces the refresh token before it replies and takes no replaced token again.
    const std::string email = uniqueEmail("stop-refresh");
    Device& a = device("a");
    TestCloud::instance().faults({{"token_ttl", 30}});  // every request needs a refresh first
    connect(a, email, true);
    TestCloud::instance().faults({{"refresh_reuse_seconds", 0}, {"refresh_reply_delay_ms", 800}});
    const auto refreshes = stats()["refreshes"].get<int>();
    ASSERT_TRUE(start(a).started);
    ASSERT_TRUE(waitUntil([&] { return stats()["refreshes"].get<int>() > refreshes; }));
    a.engine->stop();
    ASSERT_TRUE(start(a).started) << "the session was lost";
    syncOnce(a);
    EXPECT_EQ(a.status().phase, "online");
    EXPECT_EQ(a.status().email, email);
}

TEST_F(SyncEngineTest, RowsFromBeforeChangeCaptureAreQueuedOnceAtTheFirstStart) {
    const std::string email = uniqueEmail("legacy");
    Device& a = device("a");
    Device& b = device("b");
    connect(a, email, true);
    connect(b, email, false);
    // Written with the capture gate closed, as rows carried over from the first schema are.
    runWithApplyGate(a.local.db(),
                     {{"INSERT INTO draws (id, draw_date, amount) VALUES (1, '2024-01-01', 500)", {}},
                      {"INSERT INTO shared_settings (key, value) VALUES ('draw_plan_monthly', '50000')", {}}});
    const auto queuedBefore = a.outbox();
    const auto uncaptured =
        a.local.count("expense_categories c",
                      "NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.entity_table = 'expense_categories' "
                      "AND o.entity_id = CAST(c.id AS TEXT))");

    TestCloud::instance().faults({{"garbage_reply", 100}});
    ASSERT_TRUE(start(a).started);
    EXPECT_EQ(a.outbox(), queuedBefore + 2 + uncaptured);
    EXPECT_EQ(a.local.count("sync_outbox", "entity_table = 'draws' AND entity_id = '1' AND op = 'upsert'"), 1);
    a.engine->stop();
    TestCloud::instance().faults({{"reset", true}});
    syncOnce(a);
    ASSERT_EQ(a.outbox(), 0);

    ASSERT_TRUE(start(a).started);
    EXPECT_EQ(a.outbox(), 0) << "queued twice";
    syncOnce(b);
    EXPECT_EQ(b.local.count("draws", "id = 1"), 1);
    EXPECT_EQ(b.local.query("SELECT value FROM shared_settings WHERE key = 'draw_plan_monthly'").front()["value"],
              "50000");
}

}  // namespace
}  // namespace velmora::sync
