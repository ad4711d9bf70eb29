// The rules of the connection settings: what a saved project address and key must be, and what a
// change of project does to the pull.

#include <algorithm>

#include "core/sync/sync_engine.h"
#include "core/sync/sync_meta.h"

namespace velmora::sync {

namespace {

constexpr const char* URL_ERROR = "プロジェクトURLは https:// で始まる必要があります";
constexpr const char* KEY_ERROR = "anonキーが短すぎます（貼り付けミスの可能性）";
constexpr const char* URL_TOO_LONG_ERROR = "プロジェクトURLが長すぎます（2048文字まで）";
constexpr const char* KEY_TOO_LONG_ERROR = "anonキーが長すぎます（2048文字まで）";
constexpr const char* READY_NOTICE = "同期の準備ができました。ログインしてください。";
constexpr const char* NEW_ADDRESS_NOTICE = "接続先が変わったため、クラウドの変更をはじめから読み直します。";
constexpr std::size_t MIN_ANON_KEY_CHARACTERS = 20;
// Far beyond any project address or public key; what is longer is a mistake, refused before
// the value is parsed or stored.
constexpr std::size_t MAX_CONNECTION_VALUE_CHARACTERS = 2048;

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// https, or plain http to a service on this machine (a local test project).
bool isAcceptedAddress(const std::string& url) {
    return (startsWith(url, "https://") || startsWith(url, "http://")) && CloudClient::isAllowedUrl(url);
}

}  // namespace

SyncConfigReading readSyncConfig(db::Database& db, const std::string& platformText) {
    const SyncMeta meta = readSyncMeta(db);
    const EffectiveSyncConfig config = effectiveConfig(meta, builtInSyncDefaults());
    const DeviceIdentity identity = ensureDeviceIdentity(db, platformText);
    return {config.url,      config.anonKey, config.fromEnv,
            meta.deviceName, identity.name,  getDefaultDeviceOsLabel(platformText)};
}

void SyncEngine::saveConfig(SyncConfigInput input, std::function<void(SyncConfigResult)> done) {
    if (characterCount(input.supabaseUrl) > MAX_CONNECTION_VALUE_CHARACTERS) return done({false, URL_TOO_LONG_ERROR});
    if (characterCount(input.supabaseAnonKey) > MAX_CONNECTION_VALUE_CHARACTERS)
        return done({false, KEY_TOO_LONG_ERROR});
    const std::string url = trim(input.supabaseUrl);
    const std::string key = trim(input.supabaseAnonKey);
    if (!isAcceptedAddress(url)) return done({false, URL_ERROR});
    if (characterCount(key) < MIN_ANON_KEY_CHARACTERS) return done({false, KEY_ERROR});
    stop();
    std::string name = trim(input.deviceName);
    if (name.empty()) name = "PC";
    bool enabled = false;
    std::string notice;
    try {
        onDb([&] {
            const SyncMeta meta = readSyncMeta(database_);
            const std::string previousUrl = effectiveConfig(meta, builtInSyncDefaults()).url;
            enabled = input.enabled.value_or(meta.syncEnabled);
            SyncMetaPatch patch;
            patch.supabaseUrl = url;
            patch.supabaseAnonKey = key;
            patch.deviceName = name;
            patch.syncEnabled = enabled;
            // Another project has another change log: its ids mean nothing against our cursor.
            if (!previousUrl.empty() && previousUrl != url) {
                patch.lastRev = 0;
                notice = NEW_ADDRESS_NOTICE;
            }
            writeSyncMeta(database_, patch);
        });
    } catch (const std::exception& failure) {
        return done({false, failure.what()});
    }
    setStatus([&](SyncStatus& status) { status.deviceName = name; });
    if (!enabled) {
        setPhase("disabled");
        return done({true, notice});
    }
    runStart([done = std::move(done), notice](SyncStartResult result) {
        if (!result.started && result.reason == "auth_required") return done({true, READY_NOTICE + notice});
        done({true, notice});
    });
}

}  // namespace velmora::sync
