/*
 * Tests for reading and writing the sync settings kept as key/value rows in the sync_meta table of
 * a local database, and for the device identity kept in the same table. Each test opens a fresh
 * LocalDb, writes through writeSyncMeta, writeSyncMetaKey or ensureDeviceIdentity, and checks the
 * result both as parsed by readSyncMeta and as raw stored text through readSyncMetaKey.
 * effectiveConfig is checked without a database, as a pure merge of stored values over given
 * defaults. One test makes INSERTs fail on purpose, to show that a patch is written all or
 * nothing.
 */
#include <regex>

#include <gtest/gtest.h>

#include "core/sync/sync_meta.h"
#include "local_db.h"

namespace velmora::sync {
namespace {

using testing::LocalDb;

// With nothing stored, both url and anon key come from the given defaults, and fromEnv reports
// that the url came from them.
TEST(SyncMeta, EmptyTableReadsAsDefaultsAndTheBuiltInConnection) {
    LocalDb local;
    const SyncMeta meta = readSyncMeta(local.db());
    EXPECT_FALSE(meta.syncEnabled);
    EXPECT_EQ(meta.lastRev, 0);
    EXPECT_EQ(meta.deviceUuid, "");
    EXPECT_EQ(meta.accountEmail, "");
    const auto config = effectiveConfig(meta, {"https://built.in", "k-built-in-0123456789"});
    EXPECT_EQ(config.url, "https://built.in");
    EXPECT_EQ(config.anonKey, "k-built-in-0123456789");
    EXPECT_TRUE(config.fromEnv);
    // The shipped build carries no connection of its own.
    EXPECT_EQ(builtInSyncDefaults().url, "");
    EXPECT_EQ(builtInSyncDefaults().anonKey, "");
}

// A patch writes only the fields it sets, so the second patch leaves every field of the first one
// untouched except syncEnabled, whose false is stored as the text "0".
TEST(SyncMeta, PatchWritesOnlyItsFieldsInTheirStoredForm) {
    LocalDb local;
    SyncMetaPatch first;
    first.syncEnabled = true;
    first.deviceUuid = "d1";
    first.supabaseUrl = "https://a.example";
    first.supabaseAnonKey = "key";
    first.lastRev = 1234;
    first.accountEmail = "a@example.com";
    writeSyncMeta(local.db(), first);
    // The revision is stored as decimal text, so 1234 reads back as "1234".
    EXPECT_EQ(readSyncMetaKey(local.db(), LAST_REV_KEY), "1234");

    SyncMetaPatch second;
    second.lastSyncAt = "2024-05-01T10:00:00.000Z";
    second.syncEnabled = false;
    writeSyncMeta(local.db(), second);
    const SyncMeta meta = readSyncMeta(local.db());
    EXPECT_EQ(readSyncMetaKey(local.db(), SYNC_ENABLED_KEY), "0");
    EXPECT_EQ(meta.lastSyncAt, "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(meta.deviceUuid, "d1");
    EXPECT_EQ(meta.supabaseUrl, "https://a.example");
    EXPECT_EQ(meta.lastRev, 1234);
    EXPECT_EQ(meta.accountEmail, "a@example.com");

    const auto before = local.count("sync_meta");
    // A patch with no field set must add no rows.
    writeSyncMeta(local.db(), SyncMetaPatch{});
    EXPECT_EQ(local.count("sync_meta"), before);
}

TEST(SyncMeta, AFailingPatchWritesNoneOfItsKeys) {
    LocalDb local;
    // Every INSERT into sync_meta fails here, so the first key written throws; zero rows
    // afterwards means the keys written before the failure were undone too.
    local.failWhen = [](const std::string& sql) { return sql.find("INSERT INTO sync_meta") != std::string::npos; };
    local.failure = "disk I/O error";
    SyncMetaPatch patch;
    patch.deviceName = "x";
    patch.lastRev = 5;
    EXPECT_THROW(writeSyncMeta(local.db(), patch), std::runtime_error);
    local.failWhen = nullptr;
    EXPECT_EQ(local.count("sync_meta"), 0);
}

// A cursor moved elsewhere (another project or account) leaves no awaited ids of the old one.
TEST(SyncMeta, TheCursorIsWrittenWithItsAwaitedIdsOrWithNone) {
    LocalDb local;
    SyncMetaPatch position;
    position.lastRev = 40;
    position.awaitedIds = "[[12,13,1700000000]]";
    writeSyncMeta(local.db(), position);
    EXPECT_EQ(readSyncMetaKey(local.db(), AWAITED_IDS_KEY), "[[12,13,1700000000]]");

    SyncMetaPatch reset;
    // Writing lastRev without awaitedIds stores the ids as empty, so ids from the old cursor never
    // survive a reset to 0.
    reset.lastRev = 0;
    writeSyncMeta(local.db(), reset);
    EXPECT_EQ(readSyncMetaKey(local.db(), LAST_REV_KEY), "0");
    EXPECT_EQ(readSyncMetaKey(local.db(), AWAITED_IDS_KEY), "");
}

TEST(SyncMeta, UnreadableCursorReadsAsZero) {
    // Empty text, letters, trailing garbage and a number too large for the field all read as
    // revision 0 instead of throwing.
    for (const char* text : {"", "abc", "12x", "9999999999999999999999"}) {
        LocalDb local;
        writeSyncMetaKey(local.db(), LAST_REV_KEY, text);
        EXPECT_EQ(readSyncMeta(local.db()).lastRev, 0) << text;
    }
}

// Url and key fall back separately; fromEnv follows only the url: a stored url gives false even
// though the key is the default, and a stored key alone still gives true.
TEST(SyncMeta, StoredAddressAndKeyAreTakenIndependently) {
    SyncMeta meta;
    meta.supabaseUrl = "https://mine.example";
    auto config = effectiveConfig(meta, {"https://built.in", "built-in-key"});
    EXPECT_EQ(config.url, "https://mine.example");
    EXPECT_EQ(config.anonKey, "built-in-key");
    EXPECT_FALSE(config.fromEnv);
    meta = {};
    meta.supabaseAnonKey = "my-key";
    config = effectiveConfig(meta, {"https://built.in", "built-in-key"});
    EXPECT_EQ(config.url, "https://built.in");
    EXPECT_EQ(config.anonKey, "my-key");
    EXPECT_TRUE(config.fromEnv);
}

TEST(DeviceIdentity, PlatformLabelsFollowTheUserAgent) {
    struct Case {
        const char* userAgent;
        const char* label;
        const char* defaultName;
    };
    for (const Case& c : std::vector<Case>{
             {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macOS", "macOS の端末"},
             {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)", "PC", "macOS の端末"},
             {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows", "Windows の端末"},
             {"Mozilla/5.0 (X11; Linux x86_64)", "PC", "PC の端末"},
         }) {
        // The platform label and the default device name are checked separately for each user
        // agent; a fresh database per case keeps an earlier name from being reused.
        EXPECT_EQ(getDefaultDeviceOsLabel(c.userAgent), c.label) << c.userAgent;
        LocalDb local;
        EXPECT_EQ(ensureDeviceIdentity(local.db(), c.userAgent).name, c.defaultName) << c.userAgent;
    }
}

TEST(DeviceIdentity, IsMadeOnceAndNeverReplacesAChosenName) {
    LocalDb local;
    const auto first = ensureDeviceIdentity(local.db(), "Windows");
    // The uuid is 32 lowercase hex digits and is stored at once under DEVICE_UUID_KEY.
    EXPECT_TRUE(std::regex_match(first.uuid, std::regex("[0-9a-f]{32}"))) << first.uuid;
    EXPECT_EQ(readSyncMetaKey(local.db(), DEVICE_UUID_KEY), first.uuid);
    // A later call with another user agent keeps both the uuid and the name made by the first
    // call.
    const auto again = ensureDeviceIdentity(local.db(), "Macintosh");
    EXPECT_EQ(again.uuid, first.uuid);
    EXPECT_EQ(again.name, "Windows の端末");

    writeSyncMetaKey(local.db(), DEVICE_NAME_KEY, "事務所のPC");
    EXPECT_EQ(ensureDeviceIdentity(local.db(), "Windows").name, "事務所のPC");
    // Only the uuid and name keys exist, so identity calls add no other rows.
    EXPECT_EQ(local.count("sync_meta"), 2);
}

}  // namespace
}  // namespace velmora::sync
