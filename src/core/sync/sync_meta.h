#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/database.h"

namespace velmora::sync {

// The keys of sync_meta.
inline constexpr std::string_view SYNC_ENABLED_KEY = "sync_enabled";
inline constexpr std::string_view DEVICE_UUID_KEY = "device_uuid";
inline constexpr std::string_view DEVICE_NAME_KEY = "device_name";
inline constexpr std::string_view SUPABASE_URL_KEY = "supabase_url";
inline constexpr std::string_view SUPABASE_ANON_KEY_KEY = "supabase_anon_key";
inline constexpr std::string_view LAST_REV_KEY = "last_rev";
// The ids below the cursor that may still commit (AwaitedIds' text).
inline constexpr std::string_view AWAITED_IDS_KEY = "awaited_ids";
inline constexpr std::string_view LAST_SYNC_AT_KEY = "last_sync_at";
inline constexpr std::string_view ACCOUNT_EMAIL_KEY = "account_email";

struct SyncMeta {
    std::string deviceUuid;
    std::string deviceName;
    bool syncEnabled = false;
    std::string supabaseUrl;
    std::string supabaseAnonKey;
    std::int64_t lastRev = 0;
    std::string lastSyncAt;
    std::string accountEmail;
};

// A change of the configuration: only the fields present are written.
struct SyncMetaPatch {
    std::optional<std::string> deviceUuid;
    std::optional<std::string> deviceName;
    std::optional<bool> syncEnabled;
    std::optional<std::string> supabaseUrl;
    std::optional<std::string> supabaseAnonKey;
    // The pull cursor and the ids awaited below it go together: a cursor written without them
    // awaits none.
    std::optional<std::int64_t> lastRev;
    std::optional<std::string> awaitedIds;
    std::optional<std::string> lastSyncAt;
    std::optional<std::string> accountEmail;
};

struct DeviceIdentity {
    std::string uuid;
    std::string name;
};

struct EffectiveSyncConfig {
    std::string url;
    std::string anonKey;
    bool fromEnv = false;  // no stored address: the built-in one is in use
};

// The project address and public key fixed when the program is built; empty unless the build
// sets them.
struct BuiltInSyncDefaults {
    std::string url;
    std::string anonKey;
};
BuiltInSyncDefaults builtInSyncDefaults();

SyncMeta readSyncMeta(db::Database& db);
// All present fields in one transaction; an empty patch writes nothing.
void writeSyncMeta(db::Database& db, const SyncMetaPatch& patch);
std::string readSyncMetaKey(db::Database& db, std::string_view key);
void writeSyncMetaKey(db::Database& db, std::string_view key, const std::string& value);

// "macOS", "Windows" or "PC" after the web view's user-agent text.
std::string getDefaultDeviceOsLabel(std::string_view userAgent);
// The stored identity, completed with a new identifier and a default name where missing, and
// written back.
DeviceIdentity ensureDeviceIdentity(db::Database& db, std::string_view userAgent);

EffectiveSyncConfig effectiveConfig(const SyncMeta& meta, const BuiltInSyncDefaults& defaults);
EffectiveSyncConfig effectiveConfig(db::Database& db);

}  // namespace velmora::sync
