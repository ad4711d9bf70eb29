#include "core/sync/sync_engine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <stdexcept>

#include <QDateTime>
#include <QNetworkInformation>
#include <QObject>
#include <QTimer>

#include "core/db/timestamps.h"
#include "core/sync/apply.h"
#include "core/sync/awaited_ids.h"
#include "core/sync/cascade.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_tables.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

constexpr const char* URL_ERROR = "プロジェクトURLは https:// で始まる必要があります";
constexpr const char* KEY_ERROR = "anonキーが短すぎます（貼り付けミスの可能性）";
constexpr const char* URL_TOO_LONG_ERROR = "プロジェクトURLが長すぎます（2048文字まで）";
constexpr const char* KEY_TOO_LONG_ERROR = "anonキーが長すぎます（2048文字まで）";
constexpr const char* READY_NOTICE = "同期の準備ができました。ログインしてください。";
constexpr const char* NO_CONFIG_ERROR = "Supabase の接続設定がありません";
constexpr const char* INTERRUPTED_ERROR = "同期が停止されたため中断しました";
constexpr const char* NEW_ADDRESS_NOTICE = "接続先が変わったため、クラウドの変更をはじめから読み直します。";
constexpr const char* NEW_ACCOUNT_NOTICE = "別のアカウントに切り替えたため、クラウドの変更をはじめから読み直します。";
// Set once the rows that predate change capture have been queued for upload.
constexpr std::string_view LEGACY_ROWS_QUEUED_KEY = "legacy_rows_queued";
constexpr std::size_t MIN_ANON_KEY_CHARACTERS = 20;
// Far beyond any project address or public key; what is longer is a mistake, refused before
// the value is parsed or stored.
constexpr std::size_t MAX_CONNECTION_VALUE_CHARACTERS = 2048;

// Thrown into database work of an engine stopped since the work was started.
struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("sync stopped") {}
};

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// https, or plain http to a service on this machine (a local test project).
bool isAcceptedAddress(const std::string& url) {
    return (startsWith(url, "https://") || startsWith(url, "http://")) && CloudClient::isAllowedUrl(url);
}

std::int64_t parseCursor(const std::string& text) {
    std::int64_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || rest != text.data() + text.size() || value < 0) return 0;
    return value;
}

// The tables in an order in which every parent comes before its children.
std::vector<const SyncTableSpec*> parentsFirst() {
    std::vector<const SyncTableSpec*> tables;
    tables.push_back(findSyncTable("expense_categories"));
    for (const auto& spec : SYNC_TABLES())
        if (spec.table != "expense_categories") tables.push_back(&spec);
    return tables;
}

// Queues every row that has no change waiting in the outbox, as the capture triggers would.
std::string queueRowsSql(const SyncTableSpec& spec) {
    std::string members;
    for (const auto& column : spec.columns) {
        if (!members.empty()) members += ", ";
        members += "'" + column + "', t." + column;
    }
    return "INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid) "
           "SELECT lower(hex(randomblob(16))), '" + spec.table + "', CAST(t." + spec.pk + " AS TEXT), 'upsert', "
           "json_object(" + members + "), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
           "COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '') "
           "FROM " + spec.table + " t WHERE NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.entity_table = '" +
           spec.table + "' AND o.entity_id = CAST(t." + spec.pk + " AS TEXT)) ORDER BY t." + spec.pk;
}

// "?, ?, …" for an IN list of `count` values.
std::string placeholders(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    return marks;
}

// Those of these change_uuids recorded as applied.
std::set<std::string> appliedAmong(db::Database& db, const db::Params& uuids) {
    std::set<std::string> applied;
    if (uuids.empty()) return applied;
    for (const auto& row : db.select(
             "SELECT change_uuid FROM sync_applied WHERE change_uuid IN (" + placeholders(uuids.size()) + ")", uuids))
        applied.insert(row["change_uuid"].get<std::string>());
    return applied;
}

// The ids of the rows of a reply, ascending.
std::vector<std::int64_t> rowIds(const json& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& row : rows)
        if (row.is_object() && row.contains("id") && row["id"].is_number_integer())
            ids.push_back(row["id"].get<std::int64_t>());
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::int64_t countOutbox(db::Database& db) {
    const auto rows = db.select("SELECT COUNT(*) AS c FROM sync_outbox");
    return rows.empty() ? 0 : rows.front()["c"].get<std::int64_t>();
}

}  // namespace

json toJson(const SyncStatus& status) {
    return {{"phase", status.phase},           {"email", status.email},
            {"pendingCount", status.pendingCount}, {"lastSyncAt", status.lastSyncAt},
            {"lastError", status.lastError},   {"deviceName", status.deviceName},
            {"refusedCount", status.refusedCount}};
}

json toJson(const SyncStartResult& result) {
    json out = {{"started", result.started}};
    if (result.reason) out["reason"] = *result.reason;
    return out;
}

json toJson(const SyncConfigResult& result) { return {{"ok", result.ok}, {"error", result.error}}; }

json toJson(const SyncConfigReading& reading) {
    return {{"supabaseUrl", reading.supabaseUrl},
            {"supabaseAnonKey", reading.supabaseAnonKey},
            {"fromEnv", reading.fromEnv},
            {"storedDeviceName", reading.storedDeviceName},
            {"identityName", reading.identityName},
            {"defaultDeviceOsLabel", reading.defaultDeviceOsLabel}};
}

SyncConfigReading readSyncConfig(db::Database& db, const std::string& platformText) {
    const SyncMeta meta = readSyncMeta(db);
    const EffectiveSyncConfig config = effectiveConfig(meta, builtInSyncDefaults());
    const DeviceIdentity identity = ensureDeviceIdentity(db, platformText);
    return {config.url,   config.anonKey, config.fromEnv, meta.deviceName, identity.name,
            getDefaultDeviceOsLabel(platformText)};
}

std::string devicePlatform(std::string_view platformText) {
    if (platformText.find("Mac") != std::string_view::npos) return "macOS";
    if (platformText.find("Windows") != std::string_view::npos) return "Windows";
    return "other";
}

// One pull or upload under way.
struct SyncEngine::Pass {
    std::uint64_t generation = 0;
    std::uint64_t session = 0;  // the session the pass's requests were sent under
    Token token = 0;
    std::function<void()> done;
    std::int64_t cursor = 0;    // pull: the highest change id handled
    std::int64_t readFrom = 0;  // pull: the next page starts above this id
    AwaitedIds awaited;         // pull: ids below the cursor that may still commit
    int applied = 0;            // pull: changes applied
};

SyncEngine::SyncEngine(db::Database& db, std::string configDir, std::string platformText, StatusListener onStatus,
                       AppliedListener onApplied, Options options)
    : database_(db),
      configDir_(std::move(configDir)),
      platformText_(std::move(platformText)),
      onStatus_(std::move(onStatus)),
      onApplied_(std::move(onApplied)),
      options_(std::move(options)),
      refreshOwner_(std::make_unique<QObject>()),
      pollTimer_(std::make_unique<QTimer>()),
      wakeTimer_(std::make_unique<QTimer>()),
      alive_(std::make_shared<bool>(true)) {
    wakeTimer_->setSingleShot(true);
    QObject::connect(wakeTimer_.get(), &QTimer::timeout, [this] { syncBoth(); });
    QObject::connect(pollTimer_.get(), &QTimer::timeout, [this] { syncBoth(); });
}

SyncEngine::~SyncEngine() {
    alive_.reset();
    stop();
}

std::string SyncEngine::now() const { return options_.nowIso ? options_.nowIso() : db::nowIso(); }

SyncStatus SyncEngine::status() const {
    const std::lock_guard lock(statusMutex_);
    return status_;
}

void SyncEngine::setStatus(const std::function<void(SyncStatus&)>& change) {
    SyncStatus changed;
    {
        const std::lock_guard lock(statusMutex_);
        const json before = toJson(status_);
        change(status_);
        if (toJson(status_) == before) return;
        changed = status_;
    }
    if (onStatus_) onStatus_(changed);
}

void SyncEngine::setPhase(const std::string& phase) {
    setStatus([&](SyncStatus& status) { status.phase = phase; });
}

void SyncEngine::onDb(std::uint64_t generation, const std::function<void()>& work) {
    const auto guarded = [&] {
        if (stale(generation)) throw Stopped();
        work();
    };
    if (options_.runDb) options_.runDb(guarded);
    else guarded();
}

SyncEngine::Token SyncEngine::await(std::function<void()> onInterrupted) {
    const Token token = nextToken_++;
    awaiting_.emplace(token, std::move(onInterrupted));
    return token;
}

bool SyncEngine::settle(Token token) { return awaiting_.erase(token) > 0; }

bool SyncEngine::ensureClient() {
    if (client_) return true;
    EffectiveSyncConfig config;
    try {
        onDb([&] { config = effectiveConfig(database_); });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync: cannot read the connection settings: %s\n", failure.what());
        return false;
    }
    if (config.url.empty() || config.anonKey.empty()) return false;
    CloudClient::Options options;
    options.url = config.url;
    options.anonKey = config.anonKey;
    options.configDir = configDir_;
    options.nowSeconds = options_.nowSeconds;
    options.sessionStorage = options_.sessionStorage;
    options.refreshOwner = refreshOwner_.get();
    try {
        client_ = std::make_unique<CloudClient>(std::move(options));
    } catch (const std::invalid_argument& refused) {
        std::fprintf(stderr, "sync: %s\n", refused.what());
        return false;
    }
    client_->setSessionListener([this] { onSessionChanged(); });
    return true;
}

void SyncEngine::onSessionChanged() {
    if (!client_) return;
    if (client_->hasValidSession()) {
        if (channel_) channel_->updateAccessToken();
        return;
    }
    // The session ended under a running engine (revoked, or its refresh refused). Replies to
    // requests sent under it no longer speak for the phase.
    ++session_;
    if (running_) setStatus([](SyncStatus& status) {
        status.phase = "auth_required";
        status.email.clear();
    });
}

std::string SyncEngine::adoptAccount(const std::string& email) {
    std::string notice;
    onDb([&] {
        const std::string stored = readSyncMetaKey(database_, ACCOUNT_EMAIL_KEY);
        SyncMetaPatch patch;
        patch.accountEmail = email;
        if (!stored.empty() && stored != email) {
            patch.lastRev = 0;
            notice = NEW_ACCOUNT_NOTICE;
        }
        writeSyncMeta(database_, patch);
    });
    return notice;
}

void SyncEngine::boot(std::function<void()> done) {
    SyncMeta meta;
    EffectiveSyncConfig config;
    std::int64_t pending = 0;
    try {
        onDb([&] {
            ensureDeviceIdentity(database_, platformText_);
            meta = readSyncMeta(database_);
            config = effectiveConfig(meta, builtInSyncDefaults());
            pending = countOutbox(database_);
        });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync boot failed: %s\n", failure.what());
        return done();
    }
    setStatus([&](SyncStatus& status) {
        status.deviceName = meta.deviceName;
        status.email = meta.accountEmail;
        status.pendingCount = pending;
    });
    if (meta.syncEnabled) runStart([](SyncStartResult) {});
    else setPhase(!config.url.empty() && !config.anonKey.empty() ? "disabled" : "unconfigured");
    done();
}

void SyncEngine::start(std::function<void(SyncStartResult)> done) { runStart(std::move(done)); }

void SyncEngine::runStart(std::function<void(SyncStartResult)> done) {
    const auto refuse = [&](const char* reason) {
        setPhase(reason);
        done({false, reason});
    };
    SyncMeta meta;
    EffectiveSyncConfig config;
    DeviceIdentity identity;
    try {
        onDb([&] {
            meta = readSyncMeta(database_);
            config = effectiveConfig(meta, builtInSyncDefaults());
            if (meta.syncEnabled && !config.url.empty() && !config.anonKey.empty())
                identity = ensureDeviceIdentity(database_, platformText_);
        });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync start failed: %s\n", failure.what());
        return done({false, "unconfigured"});
    }
    if (!meta.syncEnabled) return refuse("disabled");
    if (config.url.empty() || config.anonKey.empty()) return refuse("unconfigured");
    setStatus([&](SyncStatus& status) { status.deviceName = identity.name; });
    if (!ensureClient()) return refuse("unconfigured");
    deviceUuid_ = identity.uuid;
    if (!client_->hasValidSession()) {
        setStatus([](SyncStatus& status) {
            status.phase = "auth_required";
            status.email.clear();
        });
        return done({false, "auth_required"});
    }
    const std::string email = client_->currentUserEmail();
    try {
        adoptAccount(email);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync: cannot store the account: %s\n", failure.what());
    }
    setStatus([&](SyncStatus& status) { status.email = email; });
    if (running_) return done({true, std::nullopt});

    running_ = true;
    setPhase("connecting");
    try {
        onDb([&] {
            if (readSyncMetaKey(database_, LEGACY_ROWS_QUEUED_KEY) == "1") return;
            std::vector<db::SqlStatement> statements;
            for (const auto* spec : parentsFirst()) statements.push_back({queueRowsSql(*spec), {}});
            statements.push_back({"INSERT INTO sync_meta (key, value) VALUES (?, '1') "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                                  {std::string(LEGACY_ROWS_QUEUED_KEY)}});
            database_.execInTransaction(statements);
        });
    } catch (const std::exception& failure) {
        // Tried again at the next start; changes captured meanwhile still go out.
        std::fprintf(stderr, "sync: queueing earlier rows failed: %s\n", failure.what());
    }
    subscribeRealtime();
    pollTimer_->start(options_.pollIntervalMs);
    watchNetwork();
    pull([this, generation = generation_.load()] {
        if (!stale(generation)) upload([] {});
    });
    done({true, std::nullopt});
}

void SyncEngine::stop() {
    running_ = false;
    ++generation_;
    pollTimer_->stop();
    wakeTimer_->stop();
    channel_.reset();  // holds the client
    noticed_.clear();
    client_.reset();
    networkWatch_.reset();
    pullBusy_ = false;
    uploadBusy_ = false;
    auto interrupted = std::move(awaiting_);
    awaiting_.clear();
    for (auto& [token, answer] : interrupted) answer();
}

void SyncEngine::saveConfig(SyncConfigInput input, std::function<void(SyncConfigResult)> done) {
    if (characterCount(input.supabaseUrl) > MAX_CONNECTION_VALUE_CHARACTERS) return done({false, URL_TOO_LONG_ERROR});
    if (characterCount(input.supabaseAnonKey) > MAX_CONNECTION_VALUE_CHARACTERS) return done({false, KEY_TOO_LONG_ERROR});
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

void SyncEngine::signIn(const std::string& email, const std::string& password, std::function<void(AuthResult)> done) {
    authenticate([&](std::function<void(AuthResult)> answer) { client_->signIn(email, password, std::move(answer)); },
                 std::move(done));
}

void SyncEngine::signUp(const std::string& email, const std::string& password, const std::string& displayName,
                        std::function<void(AuthResult)> done) {
    authenticate(
        [&](std::function<void(AuthResult)> answer) {
            client_->signUp(email, password, displayName, std::move(answer));
        },
        std::move(done));
}

void SyncEngine::authenticate(const std::function<void(std::function<void(AuthResult)>)>& send,
                              std::function<void(AuthResult)> done) {
    if (!ensureClient()) return done({NO_CONFIG_ERROR, false, std::nullopt});
    const Token token = await([done] { done({INTERRUPTED_ERROR, false, std::nullopt}); });
    send([this, token, done](AuthResult result) {
        if (!settle(token)) return;
        // With a session the account is usable at once and is stored; a sign-up answered
        // without one waits for the address to be confirmed.
        if (!result.error && client_ && client_->hasValidSession()) {
            try {
                const std::string notice = adoptAccount(client_->currentUserEmail());
                if (!notice.empty()) result.notice = notice;
            } catch (const std::exception& failure) {
                result.error = failure.what();
            }
        }
        done(std::move(result));
    });
}

void SyncEngine::logout(std::function<void()> done) {
    stop();
    const auto finish = [this, done] {
        try {
            onDb([&] { writeSyncMetaKey(database_, ACCOUNT_EMAIL_KEY, ""); });
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "sync logout: %s\n", failure.what());
        }
        setStatus([](SyncStatus& status) {
            status.phase = "auth_required";
            status.email.clear();
        });
        done();
    };
    if (!ensureClient()) return finish();
    const Token token = await(finish);
    client_->signOut([this, token, finish] {
        if (settle(token)) finish();
    });
}

void SyncEngine::syncOnce(std::function<void()> done) {
    try {
        ensureClient();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync: %s\n", failure.what());
    }
    auto remaining = std::make_shared<int>(2);
    const auto oneEnded = [remaining, done] {
        if (--*remaining == 0) done();
    };
    pull(oneEnded);
    upload(oneEnded);
}

void SyncEngine::syncBoth() {
    pull([] {});
    upload([] {});
}

void SyncEngine::scheduleSync(int delayMs) { wakeTimer_->start(delayMs); }

void SyncEngine::setPollInterval(int ms) {
    options_.pollIntervalMs = ms;
    if (pollTimer_->isActive()) pollTimer_->start(ms);
}

void SyncEngine::subscribeRealtime() {
    if (!client_ || channel_) return;
    channel_ = std::make_unique<RealtimeChannel>(
        *client_, "sync-watch",
        [this](const json& record) {
            holdNotice(record);
            // This device's own upload: there is nothing to pull.
            const auto device = record.find("device_uuid");
            if (device != record.end() && device->is_string() && *device == deviceUuid_) return;
            scheduleSync(options_.wakeDelayMs);
        },
        [this](const std::string& state) {
            // A channel that fails because the session ended leaves the request to sign in.
            const bool signedIn = client_ && client_->hasValidSession();
            if (signedIn && (state == "CHANNEL_ERROR" || state == "TIMED_OUT")) setPhase("offline");
        },
        options_.realtime);
    channel_->subscribe();
}

void SyncEngine::watchNetwork() {
    // The program loads the backend on its main thread; without one (none on this system, or
    // no program that loaded it) the poll alone brings the engine back.
    if (!options_.watchNetwork || networkWatch_ || !QNetworkInformation::instance()) return;
    networkWatch_ = std::make_unique<QObject>();
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, networkWatch_.get(),
                     [this](QNetworkInformation::Reachability reachability) {
                         if (!running_ || reachability != QNetworkInformation::Reachability::Online) return;
                         consecutiveErrors_ = 0;
                         syncBoth();
                     });
}

void SyncEngine::recordError(const Pass& pass, const std::string& message) {
    ++consecutiveErrors_;
    std::fprintf(stderr, "sync error: %s\n", message.c_str());
    // A session that ended shows as a request to sign in, not as a network problem.
    const bool signedOut = client_ && !client_->hasValidSession();
    setStatus([&](SyncStatus& status) {
        status.lastError = message;
        if (consecutiveErrors_ >= 2 && !signedOut && pass.session == session_) status.phase = "offline";
    });
}

void SyncEngine::recordSuccess(const Pass& pass) {
    consecutiveErrors_ = 0;
    const std::string at = now();
    setStatus([&](SyncStatus& status) {
        // A reply to a request sent before the session ended does not make the engine online.
        if (pass.session == session_) status.phase = "online";
        status.lastSyncAt = at;
    });
    try {
        onDb([&] { writeSyncMetaKey(database_, LAST_SYNC_AT_KEY, at); });
    } catch (const std::exception&) {
    }
}

void SyncEngine::heartbeat() {
    if (!client_ || !client_->hasValidSession()) return;
    json row;
    try {
        onDb([&] {
            const SyncMeta meta = readSyncMeta(database_);
            row = {{"user_id", client_->currentUserId()},
                   {"device_uuid", meta.deviceUuid},
                   {"name", meta.deviceName},
                   {"platform", devicePlatform(platformText_)},
                   {"last_seen", now()}};
        });
    } catch (const std::exception&) {
        return;
    }
    client_->upsertDevice(row, [](CloudReply) {});
}

void SyncEngine::pull(std::function<void()> done) {
    if (pullBusy_ || !client_ || !client_->hasValidSession()) return done();
    pullBusy_ = true;
    auto pass = std::make_shared<Pass>();
    pass->generation = generation_.load();
    pass->session = session_;
    pass->done = std::move(done);
    pass->token = await(pass->done);
    try {
        onDb(pass->generation, [&] {
            pass->cursor = parseCursor(readSyncMetaKey(database_, LAST_REV_KEY));
            pass->awaited = AwaitedIds::parse(readSyncMetaKey(database_, AWAITED_IDS_KEY));
        });
    } catch (const std::exception& failure) {
        return finishPull(pass, failure.what());
    }
    pass->readFrom = pass->cursor;
    if (pass->awaited.empty()) return pullPage(pass);
    pullAwaited(pass);
}

// Ids are given out when an insert starts but become visible when it commits, so an id below
// the cursor can still appear. Every id a read passed over is asked for by the pulls that follow
// until the cloud's clock has gone past the time by which it must have committed. The cloud
// refuses the commit of a change row whose transaction began more than 30 seconds before (the
// constraint trigger of cloud/schema.sql): such an insert fails, its device keeps the changes in
// its outbox and sends them again, and they come back with new ids above every cursor. So an id
// passed over either shows up while it is still asked for, or never shows up at all.
void SyncEngine::pullAwaited(const std::shared_ptr<Pass>& pass) {
    readChanges(
        pass,
        [&](std::function<void(CloudReply)> answer) {
            client_->selectChangesMatching(pass->awaited.filter(), options_.pullPageSize, std::move(answer));
        },
        [this, pass](const CloudReply& reply) {
            std::optional<std::int64_t> stoppedAt;
            if (!applyRows(pass, reply.body, stoppedAt)) return;
            std::vector<std::int64_t> arrived = rowIds(reply.body);
            if (stoppedAt) std::erase_if(arrived, [&](std::int64_t id) { return id >= *stoppedAt; });
            pass->awaited.arrived(arrived);
            // Only a read that brought everything it asked for settles the ids that are due.
            if (!stoppedAt && static_cast<int>(reply.body.size()) < options_.pullPageSize)
                pass->awaited.settle(replyTime(reply));
            pullPage(pass);
        });
}

// A page is read in full, unless notices hold rows above where it starts: it is then listed by
// id and change_uuid first, so that a row the notice brought is not sent again.
void SyncEngine::pullPage(const std::shared_ptr<Pass>& pass) {
    const bool listFirst = noticed_.upper_bound(pass->readFrom) != noticed_.end();
    readChanges(
        pass,
        [&](std::function<void(CloudReply)> answer) {
            if (listFirst) client_->selectChangeIds(pass->readFrom, options_.pullPageSize, std::move(answer));
            else client_->selectChanges(pass->readFrom, options_.pullPageSize, std::move(answer));
        },
        [this, pass, listFirst](const CloudReply& reply) {
            if (listFirst) return completeListing(pass, reply);
            finishPage(pass, reply, reply.body);
        });
}

void SyncEngine::completeListing(const std::shared_ptr<Pass>& pass, const CloudReply& listing) {
    json rows = json::array();
    std::vector<std::int64_t> wanted;
    try {
        std::vector<std::pair<std::int64_t, std::string>> listed;  // a row without a change_uuid: ""
        db::Params uuids;
        for (const auto& row : listing.body) {
            if (!row.is_object() || !row.contains("id") || !row["id"].is_number_integer()) continue;
            const json uuid = row.value("change_uuid", json());
            listed.emplace_back(row["id"].get<std::int64_t>(), uuid.is_string() ? uuid.get<std::string>() : "");
            if (!listed.back().second.empty()) uuids.push_back(listed.back().second);
        }
        std::set<std::string> applied;
        onDb(pass->generation, [&] { applied = appliedAmong(database_, uuids); });
        for (const auto& [id, uuid] : listed) {
            if (uuid.empty()) {
                wanted.push_back(id);
                continue;
            }
            if (applied.contains(uuid)) continue;
            const auto held = noticed_.find(id);
            if (held != noticed_.end() && held->second["change_uuid"] == uuid) rows.push_back(held->second);
            else wanted.push_back(id);
        }
    } catch (const std::exception& failure) {
        return finishPull(pass, failure.what());
    }
    if (wanted.empty()) return finishPage(pass, listing, rows);
    std::sort(wanted.begin(), wanted.end());
    readChanges(
        pass, [&](std::function<void(CloudReply)> answer) { client_->selectChangesWithIds(wanted, std::move(answer)); },
        [this, pass, listing, rows = std::move(rows), wanted](const CloudReply& fetched) mutable {
            // The log only grows: a listed row that does not come is an error of the service,
            // and the cursor stays where it was.
            if (rowIds(fetched.body) != wanted)
                return finishPull(pass, "the cloud service did not send every change row it listed");
            for (const auto& row : fetched.body) rows.push_back(row);
            finishPage(pass, listing, rows);
        });
}

void SyncEngine::finishPage(const std::shared_ptr<Pass>& pass, const CloudReply& listing, const json& rows) {
    std::optional<std::int64_t> stoppedAt;
    if (!applyRows(pass, rows, stoppedAt)) return;
    std::vector<std::int64_t> read = rowIds(listing.body);
    if (read.empty()) return finishPull(pass, std::nullopt);
    const std::int64_t until = replyTime(listing) + options_.lateCommitSeconds;
    if (stoppedAt) {
        // A change failed for a passing reason: the cursor stays below it, to read it again.
        std::erase_if(read, [&](std::int64_t id) { return id > *stoppedAt; });
        pass->awaited.passedOver(pass->readFrom, read, until);
        pass->cursor = std::max(pass->cursor, *stoppedAt - 1);
        return finishPull(pass, std::nullopt);
    }
    pass->awaited.passedOver(pass->readFrom, read, until);
    pass->cursor = std::max(pass->cursor, read.back());
    pass->readFrom = read.back();
    if (static_cast<int>(listing.body.size()) < options_.pullPageSize) return finishPull(pass, std::nullopt);
    pullPage(pass);
}

void SyncEngine::readChanges(const std::shared_ptr<Pass>& pass,
                             const std::function<void(std::function<void(CloudReply)>)>& send,
                             std::function<void(const CloudReply&)> next) {
    const std::weak_ptr<bool> alive = alive_;
    send([this, pass, alive, next = std::move(next)](CloudReply reply) {
        if (alive.expired() || stale(pass->generation)) return;
        if (!reply.ok) return finishPull(pass, reply.error);
        next(reply);
    });
}

bool SyncEngine::applyRows(const std::shared_ptr<Pass>& pass, const json& rows, std::optional<std::int64_t>& stoppedAt) {
    std::vector<RemoteChange> changes;
    for (const auto& row : rows) {
        std::string error;
        if (auto change = parseRemoteChange(row, error)) changes.push_back(std::move(*change));
        else std::fprintf(stderr, "sync: change row refused: %s\n", error.c_str());
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ApplyReport report;
    try {
        onDb(pass->generation, [&] {
            db::Params uuids;
            for (const auto& change : changes)
                if (!change.changeUuid.empty()) uuids.push_back(change.changeUuid);
            const std::set<std::string> seen = appliedAmong(database_, uuids);
            std::vector<RemoteChange> fresh;
            for (auto& change : changes)
                if (!seen.contains(change.changeUuid)) fresh.push_back(std::move(change));
            report = applyRemoteChanges(database_, fresh);
            std::vector<db::SqlStatement> record;
            const std::string at = now();
            for (const auto& change : fresh) {
                if (report.stopped && change.id > report.handledUpTo) {
                    stoppedAt = change.id;
                    break;
                }
                if (!change.changeUuid.empty())
                    record.push_back({"INSERT OR IGNORE INTO sync_applied (change_uuid, applied_at) VALUES (?, ?)",
                                      {change.changeUuid, at}});
            }
            if (!record.empty()) database_.execInTransaction(record);
        });
    } catch (const std::exception& failure) {
        finishPull(pass, failure.what());
        return false;
    }
    pass->applied += report.applied;
    return true;
}

void SyncEngine::holdNotice(const json& record) {
    // Enough for a burst of several pages; beyond it, rows are read in full as without notices.
    constexpr std::size_t MAX_HELD = 2000;
    if (noticed_.size() >= MAX_HELD || !record.is_object()) return;
    // The service leaves out of a notice the values too large for it: only a whole row stands
    // for the row.
    std::string error;
    const auto change = record.contains("payload") ? parseRemoteChange(record, error) : std::nullopt;
    if (!change || change->changeUuid.empty()) return;
    noticed_.emplace(change->id, record);
}

std::int64_t SyncEngine::replyTime(const CloudReply& reply) const {
    if (reply.serverTime > 0) return reply.serverTime;
    return options_.nowSeconds ? options_.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

void SyncEngine::finishPull(const std::shared_ptr<Pass>& pass, const std::optional<std::string>& error) {
    if (stale(pass->generation)) return;
    if (error) {
        recordError(*pass, *error);
    } else {
        std::int64_t refused = 0;
        try {
            onDb(pass->generation, [&] {
                SyncMetaPatch position;
                position.lastRev = pass->cursor;
                position.awaitedIds = pass->awaited.text();
                writeSyncMeta(database_, position);
                // Changes refused earlier may fit now that more has arrived (a parent, say).
                refused = pass->applied > 0 ? retryRefusedChanges(database_) : countRetryList(database_);
            });
            noticed_.erase(noticed_.begin(), noticed_.upper_bound(pass->cursor));
            if (pass->applied > 0 && onApplied_) onApplied_();
            setStatus([&](SyncStatus& status) { status.refusedCount = refused; });
            heartbeat();
            recordSuccess(*pass);
        } catch (const std::exception& failure) {
            if (stale(pass->generation)) return;
            recordError(*pass, failure.what());
        }
    }
    pullBusy_ = false;
    if (settle(pass->token)) pass->done();
}

void SyncEngine::upload(std::function<void()> done) {
    if (uploadBusy_ || !client_ || !client_->hasValidSession()) return done();
    uploadBusy_ = true;
    auto pass = std::make_shared<Pass>();
    pass->generation = generation_.load();
    pass->session = session_;
    pass->done = std::move(done);
    pass->token = await(pass->done);
    uploadBatch(pass);
}

void SyncEngine::uploadBatch(const std::shared_ptr<Pass>& pass) {
    std::vector<db::Row> rows;
    std::string device;
    try {
        onDb(pass->generation, [&] {
            device = readSyncMetaKey(database_, DEVICE_UUID_KEY);
            rows = database_.select(
                "SELECT id, change_uuid, entity_table, entity_id, op, payload, changed_at FROM sync_outbox "
                "ORDER BY id LIMIT ?",
                {std::int64_t{options_.uploadBatchSize}});
            carryWaitingReferences(database_, rows);
        });
    } catch (const std::exception& failure) {
        if (stale(pass->generation)) return;
        recordError(*pass, failure.what());
        return finishUpload(pass);
    }
    if (rows.empty()) {
        setStatus([](SyncStatus& status) { status.pendingCount = 0; });
        return finishUpload(pass);
    }
    json changes = json::array();
    db::Params ids;
    std::vector<UploadedChange> uploaded;
    for (auto& row : rows) {
        const std::string text = row["payload"].is_string() ? row["payload"].get<std::string>() : "";
        json payload = text.empty() ? json::object() : json::parse(text, nullptr, false);
        if (payload.is_discarded()) {
            std::fprintf(stderr, "sync: outbox row %lld holds a payload that is not JSON\n",
                         static_cast<long long>(row["id"].get<std::int64_t>()));
            payload = json::object();
        }
        changes.push_back({{"change_uuid", row["change_uuid"]},
                           {"device_uuid", device},
                           {"entity_table", row["entity_table"]},
                           {"entity_id", row["entity_id"]},
                           {"op", row["op"]},
                           {"payload", std::move(payload)},
                           {"changed_at", row["changed_at"]}});
        ids.push_back(row["id"].get<std::int64_t>());
        uploaded.push_back({row["entity_table"].get<std::string>(), row["entity_id"].get<std::string>(),
                            row["op"].get<std::string>(), row["changed_at"].get<std::string>()});
    }
    const std::weak_ptr<bool> alive = alive_;
    client_->insertChanges(changes, [this, pass, alive, ids = std::move(ids),
                                     uploaded = std::move(uploaded)](CloudReply reply) {
        if (alive.expired() || stale(pass->generation)) return;
        if (!reply.ok) {
            recordError(*pass, reply.error);
            return finishUpload(pass);
        }
        std::int64_t remaining = 0;
        try {
            onDb(pass->generation, [&] {
                database_.exec("DELETE FROM sync_outbox WHERE id IN (" + placeholders(ids.size()) + ")", ids);
                tombstoneUploadedDeletes(database_, uploaded);
                remaining = countOutbox(database_);
            });
        } catch (const std::exception& failure) {
            if (stale(pass->generation)) return;
            recordError(*pass, failure.what());
            return finishUpload(pass);
        }
        recordSuccess(*pass);
        setStatus([&](SyncStatus& status) { status.pendingCount = remaining; });
        // The next batch goes at once while rows remain.
        if (remaining > 0 && client_ && client_->hasValidSession()) return uploadBatch(pass);
        finishUpload(pass);
    });
}

void SyncEngine::finishUpload(const std::shared_ptr<Pass>& pass) {
    uploadBusy_ = false;
    if (settle(pass->token)) pass->done();
}

}  // namespace velmora::sync
