/*
 * Keeps sync settings, device identity and the pull position as key/value rows of sync_meta.
 * readSyncMeta folds every row into a SyncMeta, while writeSyncMeta turns each present field of a
 * SyncMetaPatch into one upsert and sends them in a single bookkeeping call. ensureDeviceIdentity
 * reads the stored identity, fills in whatever is blank and writes both fields back.
 * effectiveConfig picks the stored address and key over the built-in ones.
 */
#include "core/sync/sync_meta.h"

#include <charconv>
#include <vector>

#include "core/db/ids.h"

namespace velmora::sync {

namespace {

// A second write of the same key replaces its value, so each key keeps one row.
constexpr const char* UPSERT_META_SQL =
    "INSERT INTO sync_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Yields 0 unless the whole text is an integer: "12x", "" and out-of-range text all give 0.
std::int64_t readRev(const std::string& text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && rest == end ? value : 0;
}

}  // namespace

BuiltInSyncDefaults builtInSyncDefaults() { return {VELMORA_SYNC_DEFAULT_URL, VELMORA_SYNC_DEFAULT_ANON_KEY}; }

SyncMeta readSyncMeta(db::Database& db) {
    SyncMeta meta;
    for (const auto& row : db.select("SELECT key, value FROM sync_meta")) {
        const auto key = row.value("key", std::string());
        // A null or non-string value reads as "", so a sync_enabled row holding null counts as
        // off.
        const auto value = row["value"].is_string() ? row["value"].get<std::string>() : std::string();
        // Keys not listed here, such as awaited_ids, are skipped.
        if (key == SYNC_ENABLED_KEY)
            meta.syncEnabled = value == "1";
        else if (key == DEVICE_UUID_KEY)
            meta.deviceUuid = value;
        else if (key == DEVICE_NAME_KEY)
            meta.deviceName = value;
        else if (key == SUPABASE_URL_KEY)
            meta.supabaseUrl = value;
        else if (key == SUPABASE_ANON_KEY_KEY)
            meta.supabaseAnonKey = value;
        else if (key == LAST_REV_KEY)
            meta.lastRev = readRev(value);
        else if (key == LAST_SYNC_AT_KEY)
            meta.lastSyncAt = value;
        else if (key == ACCOUNT_EMAIL_KEY)
            meta.accountEmail = value;
    }
    return meta;
}

void writeSyncMeta(db::Database& db, const SyncMetaPatch& patch) {
    std::vector<db::SqlStatement> statements;
    // Absent fields add no statement, so the stored value stays as it is.
    const auto put = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value) statements.push_back({UPSERT_META_SQL, {std::string(key), *value}});
    };
    put(DEVICE_UUID_KEY, patch.deviceUuid);
    put(DEVICE_NAME_KEY, patch.deviceName);
    // Stored as "1" or "0" because readSyncMeta treats only "1" as enabled.
    if (patch.syncEnabled) put(SYNC_ENABLED_KEY, std::string(*patch.syncEnabled ? "1" : "0"));
    put(SUPABASE_URL_KEY, patch.supabaseUrl);
    put(SUPABASE_ANON_KEY_KEY, patch.supabaseAnonKey);
    if (patch.lastRev) {
        put(LAST_REV_KEY, std::to_string(*patch.lastRev));
        // Written only together with the cursor; without awaitedIds it stores "", which clears the
        // awaited list.
        put(AWAITED_IDS_KEY, patch.awaitedIds.value_or(""));
    }
    put(LAST_SYNC_AT_KEY, patch.lastSyncAt);
    put(ACCOUNT_EMAIL_KEY, patch.accountEmail);
    // Skipping the call keeps an empty patch from touching the database.
    if (!statements.empty()) db.execBookkeeping(statements);
}

std::string readSyncMetaKey(db::Database& db, std::string_view key) {
    const auto rows = db.select("SELECT value FROM sync_meta WHERE key = ?", {std::string(key)});
    // A missing key and a null value both give "", the same as a stored empty string.
    if (rows.empty() || !rows.front()["value"].is_string()) return {};
    return rows.front()["value"].get<std::string>();
}

void writeSyncMetaKey(db::Database& db, std::string_view key, const std::string& value) {
    db.execBookkeeping({{UPSERT_META_SQL, {std::string(key), value}}});
}

std::string getDefaultDeviceOsLabel(std::string_view userAgent) {
    // Checked before "Windows", so text containing both yields "macOS".
    if (userAgent.find("Mac") != std::string_view::npos) return "macOS";
    if (userAgent.find("Windows") != std::string_view::npos) return "Windows";
    return "PC";
}

DeviceIdentity ensureDeviceIdentity(db::Database& db, std::string_view userAgent) {
    const SyncMeta meta = readSyncMeta(db);
    DeviceIdentity identity{meta.deviceUuid, meta.deviceName};
    if (identity.uuid.empty()) {
        // The hyphens are dropped, so the stored identifier is the bare hex digits.
        for (const char c : db::newUuid())
            if (c != '-') identity.uuid += c;
    }
    if (identity.name.empty()) {
        // The default name counts an iPhone as a Mac, unlike the plain platform label.
        const bool apple = userAgent.find("iPhone") != std::string_view::npos;
        // For example, a user agent containing "Windows" gives "Windows の端末".
        identity.name = (apple ? std::string("macOS") : getDefaultDeviceOsLabel(userAgent)) + " の端末";
    }
    // Both fields are written back even when nothing was missing, so each call costs two upserts.
    SyncMetaPatch patch;
    patch.deviceUuid = identity.uuid;
    patch.deviceName = identity.name;
    writeSyncMeta(db, patch);
    return identity;
}

EffectiveSyncConfig effectiveConfig(const SyncMeta& meta, const BuiltInSyncDefaults& defaults) {
    // Each value falls back on its own, so a stored key can pair with the built-in address;
    // fromEnv follows the address alone.
    return {meta.supabaseUrl.empty() ? defaults.url : meta.supabaseUrl,
            meta.supabaseAnonKey.empty() ? defaults.anonKey : meta.supabaseAnonKey, meta.supabaseUrl.empty()};
}

// Reads every sync_meta row on each call.
EffectiveSyncConfig effectiveConfig(db::Database& db) {
    return effectiveConfig(readSyncMeta(db), builtInSyncDefaults());
}

}  // namespace velmora::sync
