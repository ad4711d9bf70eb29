/*
 * Tests a cloud sync client against a local test service that main starts once for the whole run.
 * The areas covered are address checks, sign-up and sign-in, session files and refresh, sign-out,
 * separation of accounts, repeated uploads and paging, reply limits, applying changes on another
 * device, and realtime notices. Each CloudTest case builds its clients through client(), which
 * gives every device name its own folder under a temporary root for that test, and keeps each
 * access token those clients held. TearDown then fails the test if any captured log line contains
 * one of those tokens. faults() steers the service and returns its counters, such as refreshes.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QPointer>
#include <csignal>

#include "core/sync/apply.h"
#include "core/sync/cloud_client.h"
#include "core/sync/realtime_channel.h"
#include "core/sync/sync_meta.h"
#include "local_db.h"
#include "test_cloud.h"

namespace velmora::sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::await;
using testing::spin;
using testing::TestCloud;
using testing::waitUntil;

// A function-local static, so the list exists before main installs captureLog. Nothing here clears
// it, so each TearDown checks its tokens against every line logged so far in the run.
std::vector<std::string>& logLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Keeps each Qt message for the token check and still echoes it to stderr, so test output stays
// visible. The message type and context are ignored.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    logLines().push_back(message.toStdString());
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

std::string uniqueEmail(const std::string& who) {
    static std::atomic<int> counter{0};
    return who + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "@example.com";
}

// Each test gets its own configuration folders; every token any of its clients held is
// looked for in the log lines of the run afterwards.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends a reset to the service's fault settings before each test, so settings made by an
        // earlier test do not carry over.
        TestCloud::instance().faults({{"reset", true}});
        root_ = fs::temp_directory_path() / ("velmora-cloud-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes a folder left by an earlier run with the same process id and test name, so no
        // new client finds a stale session file there.
        fs::remove_all(root_);
    }
    void TearDown() override {
        // Records each client's final token before destroying it. This covers a token the session
        // listener may not have reported, such as one read back from a session file.
        for (auto& client : clients_) remember(*client);
        clients_.clear();
        // Every remembered token is checked against every captured line, and a token found
        // anywhere in a line is a failure.
        for (const auto& token : tokens_)
            for (const auto& line : logLines()) EXPECT_EQ(line.find(token), std::string::npos) << "token in a log line";
        fs::remove_all(root_);
    }

    // Always points at the shared test service. The device name picks the folder, so a second call
    // with the same name builds a new client over the same session file, as a restart would.
    CloudClient& client(const std::string& device, CloudClient::Options options = {}) {
        options.url = TestCloud::instance().url();
        options.anonKey = TestCloud::instance().anonKey();
        options.configDir = (root_ / device).string();
        clients_.push_back(std::make_unique<CloudClient>(options));
        CloudClient& made = *clients_.back();
        // The listener refers to the client by reference, which stays valid while clients_ owns
        // it. Each session change records the new token, so tokens gained by a refresh are checked
        // as well.
        made.setSessionListener([this, &made] { remember(made); });
        return made;
    }

    void remember(const CloudClient& client) {
        // A client without a valid session has no token worth recording.
        if (!client.hasValidSession()) return;
        tokens_.insert(client.accessToken());
    }

    AuthResult signUp(CloudClient& c, const std::string& email) {
        // Every sign-up uses the same password, which is signIn's default, so a later signIn
        // without a password matches.
        return await<AuthResult>([&](auto done) { c.signUp(email, "correct-horse", "PC の端末", done); });
    }
    AuthResult signIn(CloudClient& c, const std::string& email, const std::string& password = "correct-horse") {
        return await<AuthResult>([&](auto done) { c.signIn(email, password, done); });
    }
    CloudReply insert(CloudClient& c, const json& rows) {
        return await<CloudReply>([&](auto done) { c.insertChanges(rows, done); });
    }
    CloudReply select(CloudClient& c, std::int64_t after = 0, int limit = 500) {
        return await<CloudReply>([&](auto done) { c.selectChanges(after, limit, done); });
    }
    std::string sessionFileText(const std::string& device) {
        // A missing file leaves the stream failed and the read below yields an empty string, so
        // tests can compare the text without checking that the file exists.
        std::ifstream in(root_ / device / "session" / "auth-session.json");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_;
    // Where refreshes that outlive their client run on; declared first, so it goes last.
    std::unique_ptr<QObject> refreshOwner_ = std::make_unique<QObject>();
    // Owns every client made by client(). Tests erase an entry to make that client go away while
    // its refresh is still out.
    std::vector<std::unique_ptr<CloudClient>> clients_;
    // A set, so a token reported by both the listener and TearDown is stored once.
    std::set<std::string> tokens_;
};

// findChildren searches all descendants, so a network manager parented anywhere under the owner is
// counted.
std::size_t networksOf(const QObject& owner) { return owner.findChildren<QNetworkAccessManager*>().size(); }

// A minimal delete row with a fixed device, timestamp and empty payload. Callers pick the
// change_uuid, and may pick the table and id, to tell rows apart.
json changeRow(const std::string& uuid, const std::string& table = "products", const std::string& id = "7") {
    return {{"change_uuid", uuid},
            {"device_uuid", "dddddddddddddddddddddddddddddddd"},
            {"entity_table", table},
            {"entity_id", id},
            {"op", "delete"},
            {"payload", json::object()},
            {"changed_at", "2024-05-01T10:00:00.000Z"}};
}

std::vector<std::string> uuidsOf(const CloudReply& reply) {
    std::vector<std::string> uuids;
    // Keeps reply order, so tests can compare the order in which rows are returned.
    for (const auto& row : reply.body) uuids.push_back(row["change_uuid"]);
    return uuids;
}

TEST(CloudClientAddress, HttpsOrLoopbackHttpOnly) {
    // Allowed: https to any host, or http only to a loopback host, written as an IPv4 address, a
    // name or an IPv6 address.
    for (const char* good :
         {"https://abc.supabase.co", "http://127.0.0.1:8000", "http://localhost:54321", "http://[::1]:1"})
        EXPECT_TRUE(CloudClient::isAllowedUrl(good)) << good;
    // Refused: plain http to a remote host, another scheme, an empty host, user credentials in the
    // address, and a host that merely begins with a loopback address.
    for (const char* bad : {"http://abc.supabase.co", "http://10.0.0.5", "ftp://127.0.0.1", "https://", "",
                            "https://user:pw@abc.supabase.co", "http://127.0.0.1.evil.example"})
        EXPECT_FALSE(CloudClient::isAllowedUrl(bad)) << bad;
    CloudClient::Options plainHttp;
    plainHttp.url = "http://abc.supabase.co";
    plainHttp.anonKey = "key";
    plainHttp.configDir = "/tmp";
    // The constructor itself refuses a disallowed address, so no client object exists for it.
    EXPECT_THROW(CloudClient{plainHttp}, std::invalid_argument);
}

TEST_F(CloudTest, SignUpSignInAndTheServicesOwnRefusals) {
    const auto email = uniqueEmail("owner");
    auto& first = client("a");
    EXPECT_FALSE(first.hasValidSession());
    const auto signedUp = signUp(first, email);
    EXPECT_FALSE(signedUp.error) << *signedUp.error;
    EXPECT_FALSE(signedUp.confirmationRequired);
    EXPECT_TRUE(first.hasValidSession());
    EXPECT_EQ(first.currentUserEmail(), email);

    // A different device signing up with the same address gets the service's own message back
    // unchanged.
    EXPECT_EQ(signUp(client("b"), email).error, "User already registered");

    auto& other = client("c");
    EXPECT_EQ(signIn(other, email, "wrong-password").error, "Invalid login credentials");
    EXPECT_FALSE(other.hasValidSession());
    // A failed sign-in writes no session file.
    EXPECT_FALSE(fs::exists(root_ / "c" / "session" / "auth-session.json"));

    EXPECT_FALSE(signIn(other, email).error);
    EXPECT_EQ(other.currentUserId(), first.currentUserId());
    // A restart finds the session in its file, owner-only.
    auto& restarted = client("c");
    EXPECT_TRUE(restarted.hasValidSession());
    EXPECT_EQ(restarted.currentUserEmail(), email);
    struct stat info {};
    ASSERT_EQ(::stat((root_ / "c" / "session" / "auth-session.json").c_str(), &info), 0);
    // Only the owner's read and write bits are set (0600). Group and others get nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CloudTest, SignUpOnAProjectThatConfirmsAddressesGivesNoSession) {
    // With address confirmation on, sign-up succeeds but returns no session, and sign-in is
    // refused until the address is confirmed.
    TestCloud::instance().faults({{"confirm_email", 1}});
    auto& c = client("a");
    const auto email = uniqueEmail("confirm");
    const auto result = signUp(c, email);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.confirmationRequired);
    EXPECT_FALSE(c.hasValidSession());
    EXPECT_EQ(signIn(c, email).error, "Email not confirmed");
}

TEST_F(CloudTest, RefreshesBeforeTheTokenExpiresAndAfterTheServiceCallsItExpired) {
    std::int64_t clock = QDateTime::currentSecsSinceEpoch();
    CloudClient::Options options;
    // The client reads time only through this lambda, so moving clock shifts its view of expiry
    // without waiting.
    options.nowSeconds = [&clock] { return clock; };
    auto& c = client("a", options);
    ASSERT_FALSE(signUp(c, uniqueEmail("refresh")).error);
    const auto firstToken = c.accessToken();
    const auto refreshes = TestCloud::instance().faults({})["refreshes"].get<int>();

    // Close to expiry by the client's clock: refreshed before the request goes out.
    clock += 3600 - 30;
    // Clock moved 3570 seconds ahead. The single extra refresh counted shows the client treated
    // this as within its refresh margin and refreshed before sending the request.
    ASSERT_TRUE(select(c).ok);
    EXPECT_EQ(TestCloud::instance().faults({})["refreshes"], refreshes + 1);
    EXPECT_NE(c.accessToken(), firstToken);
    // The refreshed token is written to the session file at once.
    EXPECT_NE(sessionFileText("a").find(c.accessToken()), std::string::npos);

    // The service no longer takes the token: refreshed and sent again, once.
    TestCloud::instance().faults({{"expire_tokens", true}});
    // The service rejects the token, so the client refreshes and resends. The count rises by
    // exactly one more, so there is no repeated retry loop.
    const auto reply = select(c);
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(TestCloud::instance().faults({})["refreshes"], refreshes + 2);
}

TEST_F(CloudTest, ARefreshUnderWayWhenItsClientGoesStillStoresTheNewSession) {
    // The service keeps no grace for a replaced refresh token: presenting it again ends the session.
    TestCloud::instance().faults({{"refresh_reuse_seconds", 0}});
    std::int64_t clock = QDateTime::currentSecsSinceEpoch();
    CloudClient::Options options;
    options.nowSeconds = [&clock] { return clock; };
    // The refresh's network manager is parented to the fixture's owner instead of the client, so
    // the refresh can outlive the client.
    options.refreshOwner = refreshOwner_.get();
    auto* first = &client("a", options);
    ASSERT_FALSE(signUp(*first, uniqueEmail("orphan")).error);
    // Holds each refresh reply for 1500 ms, leaving time to destroy the client while its refresh
    // is out.
    const auto refreshes = TestCloud::instance().faults({{"refresh_reply_delay_ms", 1500}})["refreshes"].get<int>();
    clock += 2 * 3600;  // every token looks expired to the clients
    // This callback must never run, because its client is destroyed before the reply arrives.
    first->ensureFreshSession([](auto) { ADD_FAILURE() << "a client that is gone answered"; });
    // Waits until the service has counted the refresh, which means the old refresh token is
    // already spent.
    ASSERT_TRUE(waitUntil([&] { return TestCloud::instance().faults({})["refreshes"] == refreshes + 1; }));
    // The service replaces the token while the client goes (the engine stops), and another
    // client of the same session file follows at once (the engine starts again).
    std::erase_if(clients_, [&](const auto& made) { return made.get() == first; });
    // Exactly one network manager lives under the owner while the orphaned refresh is pending.
    EXPECT_EQ(networksOf(*refreshOwner_), 1u) << "the refresh does not run on with its owner";
    auto& second = client("a", options);
    // The second client shares the session file. Because reuse of the spent token has no grace,
    // ending without an error shows the second client ended up with a usable session anyway.
    const auto failure = await<std::string>([&](auto done) {
        // An error becomes its text and success becomes "", so await gets a single string.
        second.ensureFreshSession([done](std::optional<std::string> error) { done(error.value_or("")); });
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(second.hasValidSession());
    EXPECT_TRUE(select(second).ok);
    // Once the orphaned refresh ends, its network manager is freed.
    EXPECT_TRUE(waitUntil([&] { return networksOf(*refreshOwner_) == 0; })) << "the ended refresh kept its network";

    // A client that starts later reads the stored session and refreshes it.
    TestCloud::instance().faults({{"refresh_reply_delay_ms", 0}});
    // Two more hours: the stored token looks expired again. The third client's single refresh
    // brings the count to refreshes + 2.
    clock += 2 * 3600;
    auto& third = client("a", options);
    const auto reply = select(third);
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(TestCloud::instance().faults({})["refreshes"], refreshes + 2);
}

TEST_F(CloudTest, ARefreshOutlivingItsClientEndsWithItsOwner) {
    // As at the program's exit: the engine, and with it the owner, goes while the refresh is out.
    std::int64_t clock = QDateTime::currentSecsSinceEpoch();
    auto owner = std::make_unique<QObject>();
    CloudClient::Options options;
    options.nowSeconds = [&clock] { return clock; };
    options.refreshOwner = owner.get();
    auto* first = &client("a", options);
    ASSERT_FALSE(signUp(*first, uniqueEmail("exit")).error);
    // File contents before the refresh, compared at the end.
    const std::string stored = sessionFileText("a");
    const auto refreshes = TestCloud::instance().faults({{"refresh_reply_delay_ms", 1500}})["refreshes"].get<int>();
    clock += 2 * 3600;
    first->ensureFreshSession([](auto) { ADD_FAILURE() << "a client that is gone answered"; });
    ASSERT_TRUE(waitUntil([&] { return TestCloud::instance().faults({})["refreshes"] == refreshes + 1; }));
    std::erase_if(clients_, [&](const auto& made) { return made.get() == first; });
    const auto networks = owner->findChildren<QNetworkAccessManager*>();
    ASSERT_EQ(networks.size(), 1);
    // QPointer turns null when the manager is deleted, so it can still be checked after the owner
    // goes.
    const QPointer<QNetworkAccessManager> network = networks.front();

    // Deleting the owner deletes its children, the pending refresh's network manager among them.
    owner.reset();
    EXPECT_TRUE(network.isNull()) << "the refresh's network outlived its owner";
    // 1700 ms is longer than the 1500 ms delay, so the reply would have arrived.
    spin(1700);  // the reply would have come by now: nothing is left to take it
    // Nothing handled the reply, so the file is unchanged.
    EXPECT_EQ(sessionFileText("a"), stored);
}

TEST_F(CloudTest, SignOutEndsThisDevicesSessionOnly) {
    const auto email = uniqueEmail("two-devices");
    auto& laptop = client("laptop");
    auto& desktop = client("desktop");
    ASSERT_FALSE(signUp(laptop, email).error);
    ASSERT_FALSE(signIn(desktop, email).error);
    // The session file is a JSON object whose first value is a JSON string holding the session, so
    // it is parsed twice to reach refresh_token.
    const auto stored = json::parse(json::parse(sessionFileText("laptop")).begin().value().get<std::string>());
    const std::string laptopRefresh = stored["refresh_token"];

    await<bool>([&](auto done) { laptop.signOut([done] { done(true); }); });
    EXPECT_FALSE(laptop.hasValidSession());
    // Sign-out leaves "{}" in the file; it does not delete it.
    EXPECT_EQ(sessionFileText("laptop"), "{}");
    // Presenting the laptop's old refresh token directly gets 400, which shows the service revoked
    // it.
    const auto reuse = TestCloud::instance().request("POST", "/auth/v1/token?grant_type=refresh_token",
                                                     {{"refresh_token", laptopRefresh}});
    EXPECT_EQ(reuse["status"], 400) << "the signed-out session is revoked";

    // The other device goes on, through a refresh too.
    TestCloud::instance().faults({{"expire_tokens", true}});
    const auto reply = select(desktop);
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(desktop.hasValidSession());
}

TEST_F(CloudTest, SignOutWithTheServiceUnreachableStillEmptiesTheSession) {
    auto& c = client("a");
    ASSERT_FALSE(signUp(c, uniqueEmail("offline")).error);
    CloudClient::Options options;
    options.url = "http://127.0.0.1:1";  // nothing listens there
    options.anonKey = TestCloud::instance().anonKey();
    options.configDir = (root_ / "a").string();
    // A second client at an unreachable address reads the same folder's session file.
    CloudClient unreachable(options);
    ASSERT_TRUE(unreachable.hasValidSession());
    // Built without client(), so its token is recorded here by hand.
    tokens_.insert(unreachable.accessToken());
    // The sign-out callback still runs even though the service cannot be reached.
    await<bool>([&](auto done) { unreachable.signOut([done] { done(true); }); });
    EXPECT_FALSE(unreachable.hasValidSession());
    EXPECT_EQ(sessionFileText("a"), "{}");
}

TEST_F(CloudTest, RowLevelSecurityKeepsAccountsApart) {
    auto& alice = client("alice");
    auto& bob = client("bob");
    ASSERT_FALSE(signUp(alice, uniqueEmail("alice")).error);
    ASSERT_FALSE(signUp(bob, uniqueEmail("bob")).error);

    const auto inserted = insert(alice, json::array({changeRow("alice-1"), changeRow("alice-2")}));
    ASSERT_TRUE(inserted.ok) << inserted.error;
    ASSERT_EQ(inserted.body.size(), 2u);
    // Ids rise in the order the rows were sent.
    EXPECT_LT(inserted.body[0]["id"].get<std::int64_t>(), inserted.body[1]["id"].get<std::int64_t>());
    ASSERT_TRUE(insert(bob, json::array({changeRow("bob-1")})).ok);

    EXPECT_EQ(uuidsOf(select(alice)), (std::vector<std::string>{"alice-1", "alice-2"}));
    EXPECT_EQ(uuidsOf(select(bob)), (std::vector<std::string>{"bob-1"}));

    // Writing into another account is refused by the policy, whatever the row says.
    auto forged = changeRow("forged");
    // Names alice as the owner, but the row is sent with bob's token.
    forged["user_id"] = alice.currentUserId();
    const auto refused = insert(bob, json::array({forged}));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.error.find("row-level security"), std::string::npos) << refused.error;
    EXPECT_EQ(select(alice).body.size(), 2u);

    // The public key alone reads nothing.
    const auto anonymous = TestCloud::instance().request("GET", "/rest/v1/sync_changes?select=id", nullptr);
    EXPECT_NE(anonymous["status"], 200);

    // Devices: one row per account and device, updated in place.
    for (const char* name : {"PC の端末", "事務所"}) {
        const auto device = await<CloudReply>([&](auto done) {
            alice.upsertDevice({{"user_id", alice.currentUserId()},
                                {"device_uuid", "d1"},
                                {"name", name},
                                {"platform", "other"},
                                {"last_seen", "2024-05-01T10:00:00.000Z"}},
                               done);
        });
        EXPECT_TRUE(device.ok) << device.error;
    }
    const auto devices =
        TestCloud::instance().request("GET", "/rest/v1/devices?select=name", nullptr, alice.accessToken());
    EXPECT_EQ(devices["body"], (json::array({{{"name", "事務所"}}})));
    const auto bobsView =
        TestCloud::instance().request("GET", "/rest/v1/devices?select=name", nullptr, bob.accessToken());
    // bob's token sees none of alice's devices.
    EXPECT_EQ(bobsView["body"], json::array());
}

TEST_F(CloudTest, RepeatedUploadIsIgnoredAndPagesFollowTheCursor) {
    auto& c = client("a");
    ASSERT_FALSE(signUp(c, uniqueEmail("pages")).error);
    json rows = json::array();
    for (int i = 0; i < 5; ++i) rows.push_back(changeRow("p-" + std::to_string(i)));
    // The first upload commits but its reply is lost (the network layer may resend it by itself);
    // the engine then sends the same rows again, and the log keeps one copy of each.
    TestCloud::instance().faults({{"drop_reply", 1}});
    // The reply to this call is lost, so its result is ignored.
    insert(c, rows);
    // The counter dropped to 0, which shows the lost reply really happened.
    EXPECT_EQ(TestCloud::instance().faults({})["faults"]["drop_reply"], 0);
    const auto again = insert(c, rows);
    EXPECT_TRUE(again.ok) << again.error;
    // Resending the same change_uuids succeeds but returns no rows: duplicates are skipped, not
    // reported as errors.
    EXPECT_EQ(again.body.size(), 0u);
    EXPECT_EQ(select(c).body.size(), 5u);

    const auto firstPage = select(c, 0, 3);
    ASSERT_EQ(firstPage.body.size(), 3u);
    // Paging resumes after the last id of the first page: with 5 rows and a limit of 3, the first
    // page is p-0 to p-2 and the second is p-3 and p-4.
    const auto secondPage = select(c, firstPage.body.back()["id"], 3);
    EXPECT_EQ(uuidsOf(secondPage), (std::vector<std::string>{"p-3", "p-4"}));
}

TEST_F(CloudTest, InsertsCanCommitOutOfIdOrder) {
    auto& c = client("a");
    ASSERT_FALSE(signUp(c, uniqueEmail("order")).error);
    TestCloud::instance().faults({{"hold_next_insert", 1}});
    std::optional<CloudReply> held;
    // This insert's reply stays pending until "release", so it is stored in held and not awaited.
    c.insertChanges(json::array({changeRow("held")}), [&held](CloudReply r) { held = std::move(r); });
    // The later insert commits while the first one's transaction (and its lower id) is open.
    ASSERT_TRUE(
        waitUntil([&] { return TestCloud::instance().faults({})["faults"].value("hold_next_insert", 1) == 0; }));
    ASSERT_TRUE(insert(c, json::array({changeRow("later")})).ok);
    // The held row is not yet visible. Once it appears, it sorts before "later", so a reader whose
    // cursor had already passed "later"'s id would never see it.
    EXPECT_EQ(uuidsOf(select(c)), (std::vector<std::string>{"later"}));
    TestCloud::instance().faults({{"release", true}});
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    ASSERT_TRUE(held->ok) << held->error;
    EXPECT_EQ(uuidsOf(select(c)), (std::vector<std::string>{"held", "later"}));
}

TEST_F(CloudTest, BadRepliesAreRefused) {
    CloudClient::Options small;
    // Replies longer than 2048 bytes are refused.
    small.maxReplyBytes = 2048;
    auto& c = client("a", small);
    ASSERT_FALSE(signUp(c, uniqueEmail("bad")).error);
    TestCloud::instance().faults({{"garbage_reply", 1}});
    const auto garbage = select(c);
    EXPECT_FALSE(garbage.ok);
    EXPECT_EQ(garbage.error, "the cloud service's reply is not JSON");

    json rows = json::array();
    for (int i = 0; i < 40; ++i) rows.push_back(changeRow("big-" + std::to_string(i)));
    ASSERT_TRUE(insert(c, rows).ok);
    const auto huge = select(c);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.error, "the cloud service's reply is too large");
    // Asking for only 2 rows keeps the reply under the limit, so the limit applies to each reply,
    // not to the client.
    EXPECT_TRUE(select(c, 0, 2).ok);
}

// Two devices of one account: what one uploads, the other pulls and applies under the rules,
// including rows that name unknown tables and values that look like SQL.
TEST_F(CloudTest, ChangesTravelFromOneDeviceToAnother) {
    testing::LocalDb laptopDb;
    testing::LocalDb desktopDb;
    // Distinct device uuids, so each database can tell its own changes from the other's.
    writeSyncMetaKey(laptopDb.db(), DEVICE_UUID_KEY, "11111111111111111111111111111111");
    writeSyncMetaKey(desktopDb.db(), DEVICE_UUID_KEY, "22222222222222222222222222222222");
    const auto email = uniqueEmail("travel");
    auto& laptop = client("laptop");
    auto& desktop = client("desktop");
    ASSERT_FALSE(signUp(laptop, email).error);
    ASSERT_FALSE(signIn(desktop, email).error);

    // The doubled quote stores a name that looks like SQL. The outbox rows read below come from
    // these inserts.
    laptopDb.run(
        "INSERT INTO products (id, name, updated_at) VALUES (7, 'x''); DROP TABLE products;--', "
        "'2024-05-01T10:00:00.000Z')");
    laptopDb.run(
        "INSERT INTO shared_settings (key, value, updated_at) VALUES ('draw_plan_monthly', '150000', "
        "'2024-05-01T10:00:00.000Z')");
    // The outbox keeps the payload as text, so it is parsed back to JSON before upload.
    json rows = json::array();
    for (const auto& row : laptopDb.query("SELECT * FROM sync_outbox ORDER BY id"))
        rows.push_back({{"change_uuid", row["change_uuid"]},
                        {"device_uuid", "11111111111111111111111111111111"},
                        {"entity_table", row["entity_table"]},
                        {"entity_id", row["entity_id"]},
                        {"op", row["op"]},
                        {"payload", json::parse(row["payload"].get<std::string>())},
                        {"changed_at", row["changed_at"]}});
    // A row naming a table that looks like SQL, which the apply step must not carry out.
    rows.push_back(changeRow("unknown-table", "users; DROP TABLE orders", "1"));
    ASSERT_TRUE(insert(laptop, rows).ok);

    const auto pulled = select(desktop);
    ASSERT_TRUE(pulled.ok) << pulled.error;
    std::vector<RemoteChange> changes;
    for (const auto& row : pulled.body) {
        std::string error;
        auto change = parseRemoteChange(row, error);
        ASSERT_TRUE(change) << error;
        changes.push_back(*change);
    }
    const auto report = applyRemoteChanges(desktopDb.db(), changes);
    // Only the product and the setting are applied. handledUpTo still reaches the last id, so the
    // unknown-table row counts as handled without being applied or refused.
    EXPECT_EQ(report.applied, 2);
    EXPECT_EQ(report.refused, 0);
    EXPECT_EQ(report.handledUpTo, changes.back().id);
    EXPECT_EQ(desktopDb.query("SELECT name FROM products WHERE id = 7").front()["name"], "x'); DROP TABLE products;--");
    EXPECT_EQ(desktopDb.query("SELECT value FROM shared_settings").front()["value"], "150000");
    // Applied remote changes do not enter the desktop's own outbox.
    EXPECT_EQ(desktopDb.count("sync_outbox"), 0);
    // The orders table still exists and is still empty, so the text in the row's table name had no
    // effect.
    EXPECT_EQ(desktopDb.count("orders"), 0);

    // The laptop meets its own changes in the log and skips them.
    EXPECT_EQ(applyRemoteChanges(laptopDb.db(), changes).applied, 0);
}

struct Notices {
    std::vector<json> records;
    std::vector<std::string> statuses;
    // Looks only from index from onward, so a later rejoin is not mistaken for the first join.
    // from must not exceed the size of statuses.
    bool subscribedSince(std::size_t from) const {
        return std::find(statuses.begin() + static_cast<std::ptrdiff_t>(from), statuses.end(), "SUBSCRIBED") !=
               statuses.end();
    }
};

std::unique_ptr<RealtimeChannel> watch(CloudClient& client, Notices& notices) {
    RealtimeChannel::Options options;
    // Short rejoin delays, 50 ms and then 100 ms, keep reconnects quick in tests.
    options.rejoinDelaysMs = {50, 100};
    // Both callbacks capture notices by reference, so notices must outlive the channel.
    auto channel = std::make_unique<RealtimeChannel>(
        client, "sync-watch", [&notices](const json& record) { notices.records.push_back(record); },
        [&notices](const std::string& status) { notices.statuses.push_back(status); }, options);
    channel->subscribe();
    return channel;
}

TEST_F(CloudTest, RealtimeAnnouncesInsertsToTheirOwnAccountOnly) {
    auto& alice = client("alice");
    auto& bob = client("bob");
    ASSERT_FALSE(signUp(alice, uniqueEmail("rt-alice")).error);
    ASSERT_FALSE(signUp(bob, uniqueEmail("rt-bob")).error);
    Notices aliceSees, bobSees;
    auto aliceChannel = watch(alice, aliceSees);
    auto bobChannel = watch(bob, bobSees);
    ASSERT_TRUE(waitUntil([&] { return aliceSees.subscribedSince(0) && bobSees.subscribedSince(0); }));

    // Frames that cannot be read are dropped; the channel stays joined.
    TestCloud::instance().faults({{"bad_frames", 1}});
    ASSERT_TRUE(insert(alice, json::array({changeRow("rt-a")})).ok);
    ASSERT_TRUE(waitUntil([&] { return !aliceSees.records.empty(); }));
    EXPECT_EQ(aliceSees.records.front()["change_uuid"], "rt-a");
    ASSERT_TRUE(insert(bob, json::array({changeRow("rt-b")})).ok);
    ASSERT_TRUE(waitUntil([&] { return !bobSees.records.empty(); }));
    // bob receives only his own insert.
    ASSERT_EQ(bobSees.records.size(), 1u);
    EXPECT_EQ(bobSees.records.front()["change_uuid"], "rt-b");
    EXPECT_EQ(aliceSees.records.size(), 1u);
    // A single status shows the unreadable frame caused no error and no rejoin.
    EXPECT_EQ(aliceSees.statuses, (std::vector<std::string>{"SUBSCRIBED"}));
}

TEST_F(CloudTest, RealtimeJoinsAgainAfterTheSocketClosesAndFollowsNewTokens) {
    auto& c = client("a");
    ASSERT_FALSE(signUp(c, uniqueEmail("rt-rejoin")).error);
    Notices notices;
    auto channel = watch(c, notices);
    // Hands every new session token to the channel.
    c.setSessionListener([&channel] { channel->updateAccessToken(); });
    ASSERT_TRUE(waitUntil([&] { return notices.subscribedSince(0); }));

    // The status count before the socket closes, so only statuses after it are examined.
    const auto before = notices.statuses.size();
    TestCloud::instance().faults({{"close_realtime", true}});
    ASSERT_TRUE(waitUntil([&] { return notices.subscribedSince(before); }));
    // The first status after the close is CHANNEL_ERROR, and a fresh SUBSCRIBED follows it.
    EXPECT_EQ(notices.statuses[before], "CHANNEL_ERROR");

    // Tokens expire; the client refreshes and hands the new one to the channel, which goes on.
    const auto updates = TestCloud::instance().faults({})["token_updates"].get<int>();
    TestCloud::instance().faults({{"expire_tokens", true}, {"duplicate_delivery", 1}});
    ASSERT_TRUE(select(c).ok);
    // The service counts one token update from the channel after the client's refresh.
    ASSERT_TRUE(waitUntil([&] { return TestCloud::instance().faults({})["token_updates"] == updates + 1; }));
    ASSERT_TRUE(insert(c, json::array({changeRow("after-rejoin")})).ok);
    ASSERT_TRUE(waitUntil([&] { return notices.records.size() >= 2; }));
    EXPECT_EQ(notices.records[0]["change_uuid"], "after-rejoin");
    // The service delivers the record twice, and the channel passes both on; it does not remove
    // the duplicate.
    EXPECT_EQ(notices.records[1]["change_uuid"], "after-rejoin");
}

// A process's parent and state as /proc tells them; none when it is gone.
struct ProcessState {
    long parent = 0;
    char state = '?';
};
// Returns nothing when the process is gone or its stat file cannot be read.
std::optional<ProcessState> processState(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // "pid (name) state parent ...": the name may hold blanks and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    ProcessState state;
    rest >> state.state >> state.parent;
    return state;
}

std::vector<long> childrenOf(long parent) {
    std::vector<long> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto state = processState(std::stol(name));
        if (state && state->parent == parent) children.push_back(std::stol(name));
    }
    return children;
}

TEST(TestCloudStop, EndsTheDatabaseServerEvenWhenTheGatewayHangs) {
    TestCloud cloud;
    ASSERT_TRUE(cloud.start());
    // The process id of the service's gateway process.
    const auto gateway = static_cast<long>(cloud.processId());
    const auto server = childrenOf(gateway);  // the database server, started by the gateway
    ASSERT_FALSE(server.empty());
    ::kill(static_cast<pid_t>(gateway), SIGSTOP);  // it never notices that its input closed
    // Gives the gateway 500 ms to stop before it is ended some other way.
    cloud.stop(std::chrono::milliseconds(500));
    EXPECT_EQ(cloud.processId(), 0);
    // A zombie ('Z') or a vanished process counts as ended.
    const auto running = [&] {
        return std::count_if(server.begin(), server.end(), [](long pid) {
            const auto state = processState(pid);
            return state && state->state != 'Z';
        });
    };
    EXPECT_TRUE(waitUntil([&] { return running() == 0; })) << running() << " of the server's processes still run";
}

}  // namespace
}  // namespace velmora::sync

int main(int argc, char** argv) {
    // Created before anything that uses Qt, so the clients and channels have an application to run
    // under.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(velmora::sync::captureLog);
    auto& cloud = velmora::sync::testing::TestCloud::instance();
    // Exits with 1 without running any test when the service cannot start.
    if (!cloud.start()) return 1;
    const int result = RUN_ALL_TESTS();
    // Stops the service after all tests, whatever their results.
    cloud.stop();
    return result;
}
