/*
 * Keeps the local data and the cloud change log in step through one engine object. boot reads the
 * stored settings and starts when sync is on; runStart builds the cloud client, checks the
 * session, stores the account and queues older rows once, then subscribes to realtime notices,
 * arms the poll and network watch, and runs a pull followed by an upload. stop raises a generation
 * counter that each onDb call checks when its work actually runs, so work begun before a stop
 * throws Stopped instead of writing, and it answers every awaited request through its interruption
 * callback. Status changes go through setStatus under a mutex and reach the listener only when the
 * JSON form differs, while a session counter keeps passes of an ended session from touching the
 * phase.
 */
#include "core/sync/sync_engine.h"

#include <cstdio>
#include <stdexcept>

#include <QNetworkInformation>
#include <QObject>
#include <QTimer>

#include "core/db/timestamps.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_pass.h"
#include "core/sync/sync_tables.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

constexpr const char* NO_CONFIG_ERROR = "Supabase の接続設定がありません";
constexpr const char* INTERRUPTED_ERROR = "同期が停止されたため中断しました";
// Given by adoptAccount when the stored e-mail is non-empty and differs from the one now signed
// in.
constexpr const char* NEW_ACCOUNT_NOTICE = "別のアカウントに切り替えたため、クラウドの変更をはじめから読み直します。";
// Set once the rows that predate change capture have been queued for upload.
constexpr std::string_view LEGACY_ROWS_QUEUED_KEY = "legacy_rows_queued";

// Thrown into database work of an engine stopped since the work was started.
struct Stopped : std::runtime_error {
    // Deriving from std::runtime_error lets the existing catch (const std::exception&) around each
    // onDb call handle a stopped engine like any other database failure, e.g. boot prints it and
    // still calls done.
    Stopped() : std::runtime_error("sync stopped") {}
};

// The tables in an order in which every parent comes before its children.
std::vector<const SyncTableSpec*> parentsFirst() {
    std::vector<const SyncTableSpec*> tables;
    // expense_categories is put first by hand and skipped in the loop below, so it appears exactly
    // once; the other tables keep the order SYNC_TABLES() gives them.
    tables.push_back(findSyncTable("expense_categories"));
    for (const auto& spec : SYNC_TABLES())
        if (spec.table != "expense_categories") tables.push_back(&spec);
    return tables;
}

// Queues every row that has no change waiting in the outbox, as the capture triggers would.
std::string queueRowsSql(const SyncTableSpec& spec) {
    std::string members;
    // Builds the json_object argument list; for columns id and name it yields "'id', t.id, 'name',
    // t.name".
    for (const auto& column : spec.columns) {
        if (!members.empty()) members += ", ";
        members += "'" + column + "', t." + column;
    }
    // Each selected row gets a random 32-hex-digit change_uuid, its key as text, op 'upsert', a
    // JSON payload of its columns, a UTC time with milliseconds and the stored device_uuid, or ''
    // when none is stored. NOT EXISTS skips rows that already have any outbox entry, so a second
    // run adds nothing for them.
    return "INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid) "
           "SELECT lower(hex(randomblob(16))), '" +
           spec.table + "', CAST(t." + spec.pk +
           " AS TEXT), 'upsert', "
           "json_object(" +
           members +
           "), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
           "COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '') "
           "FROM " +
           spec.table + " t WHERE NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.entity_table = '" + spec.table +
           "' AND o.entity_id = CAST(t." + spec.pk + " AS TEXT)) ORDER BY t." + spec.pk;
}

}  // namespace

// "?, ?, …" for an IN list of `count` values.
std::string placeholders(std::size_t count) {
    std::string marks;
    // placeholders(3) gives "?, ?, ?"; placeholders(0) gives "".
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    return marks;
}

std::int64_t countOutbox(db::Database& db) {
    const auto rows = db.select("SELECT COUNT(*) AS c FROM sync_outbox");
    // An empty result counts as 0.
    return rows.empty() ? 0 : rows.front()["c"].get<std::int64_t>();
}

json toJson(const SyncStatus& status) {
    // setStatus compares these JSON forms to decide whether to notify, so a status field left out
    // here would change without the listener hearing of it.
    return {{"phase", status.phase},
            {"email", status.email},
            {"pendingCount", status.pendingCount},
            {"lastSyncAt", status.lastSyncAt},
            {"lastError", status.lastError},
            {"deviceName", status.deviceName},
            {"refusedCount", status.refusedCount}};
}

json toJson(const SyncStartResult& result) {
    json out = {{"started", result.started}};
    // The key is left out entirely when there is no reason.
    if (result.reason) out["reason"] = *result.reason;
    return out;
}

json toJson(const SyncConfigResult& result) { return {{"ok", result.ok}, {"error", result.error}}; }

json toJson(const SyncConfigReading& reading) {
    return {{"supabaseUrl", reading.supabaseUrl},   {"supabaseAnonKey", reading.supabaseAnonKey},
            {"fromEnv", reading.fromEnv},           {"storedDeviceName", reading.storedDeviceName},
            {"identityName", reading.identityName}, {"defaultDeviceOsLabel", reading.defaultDeviceOsLabel}};
}

std::string devicePlatform(std::string_view platformText) {
    // Mac is checked first, so text naming both gives "macOS"; empty text gives "other".
    if (platformText.find("Mac") != std::string_view::npos) return "macOS";
    if (platformText.find("Windows") != std::string_view::npos) return "Windows";
    return "other";
}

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
    // Single-shot, and QTimer::start restarts a running timer, so several notices within the wake
    // delay lead to one syncBoth; the poll timer repeats.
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
        // The listener is called after the lock is released, so a listener that calls status()
        // does not block on this non-recursive mutex.
        const std::lock_guard lock(statusMutex_);
        const json before = toJson(status_);
        change(status_);
        // An unchanged status notifies nobody.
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
        // Checked when the runner actually runs the work, not when it was queued, so a stop or
        // invalidate in between makes the work throw instead of writing.
        if (stale(generation)) throw Stopped();
        work();
    };
    if (options_.runDb)
        options_.runDb(guarded);
    else
        guarded();
}

SyncEngine::Token SyncEngine::await(std::function<void()> onInterrupted) {
    // Tokens start at 1 and only grow, so each awaited request has its own key in awaiting_.
    const Token token = nextToken_++;
    awaiting_.emplace(token, std::move(onInterrupted));
    return token;
}

// True only for the first settle of a token; after stop has answered and cleared awaiting_, a late
// reply gets false and must do nothing more.
bool SyncEngine::settle(Token token) { return awaiting_.erase(token) > 0; }

bool SyncEngine::ensureClient() {
    // An existing client is kept; stop and logout are what drop it.
    if (client_) return true;
    EffectiveSyncConfig config;
    try {
        onDb([&] { config = effectiveConfig(database_); });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync: cannot read the connection settings: %s\n", failure.what());
        return false;
    }
    // Without both a URL and a key no client is built and the caller treats the engine as
    // unconfigured.
    if (config.url.empty() || config.anonKey.empty()) return false;
    CloudClient::Options options;
    options.url = config.url;
    options.anonKey = config.anonKey;
    options.configDir = configDir_;
    options.nowSeconds = options_.nowSeconds;
    options.sessionStorage = options_.sessionStorage;
    options.refreshOwner = refreshOwner_.get();
    try {
        // The constructor's std::invalid_argument is reported and answered as false rather than
        // passed up.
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
    if (running_)
        setStatus([](SyncStatus& status) {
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
        // An empty stored e-mail (first sign-in, or after logout cleared it) keeps the cursor;
        // stored a@x against new b@x sets lastRev to 0 so the next pull reads the log from the
        // start.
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
        // On a database failure done is still called, with the status left as it was.
        return done();
    }
    setStatus([&](SyncStatus& status) {
        status.deviceName = meta.deviceName;
        status.email = meta.accountEmail;
        status.pendingCount = pending;
    });
    if (meta.syncEnabled)
        runStart([](SyncStartResult) {});
    else
        setPhase(!config.url.empty() && !config.anonKey.empty() ? "disabled" : "unconfigured");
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
            // The identity is only ensured when the start can go on.
            if (meta.syncEnabled && !config.url.empty() && !config.anonKey.empty())
                identity = ensureDeviceIdentity(database_, platformText_);
        });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync start failed: %s\n", failure.what());
        // A database failure is answered as "unconfigured" without changing the phase.
        return done({false, "unconfigured"});
    }
    if (!meta.syncEnabled) return refuse("disabled");
    if (config.url.empty() || config.anonKey.empty()) return refuse("unconfigured");
    setStatus([&](SyncStatus& status) { status.deviceName = identity.name; });
    // Reached when CloudClient refuses the stored settings.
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
    // A failure to store the account is only logged; the start goes on.
    try {
        adoptAccount(email);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sync: cannot store the account: %s\n", failure.what());
    }
    setStatus([&](SyncStatus& status) { status.email = email; });
    // An engine already running answers started without arming timers or subscribing again.
    if (running_) return done({true, std::nullopt});

    running_ = true;
    setPhase("connecting");
    try {
        onDb([&] {
            // The marker is written in the same transaction as the inserts, so either all earlier
            // rows are queued and marked, or none are and the next start tries again.
            if (readSyncMetaKey(database_, LEGACY_ROWS_QUEUED_KEY) == "1") return;
            std::vector<db::SqlStatement> statements;
            // parentsFirst() puts parent rows into the outbox before their children.
            for (const auto* spec : parentsFirst()) statements.push_back({queueRowsSql(*spec), {}});
            statements.push_back(
                {"INSERT INTO sync_meta (key, value) VALUES (?, '1') "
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
    // The upload follows the pull only if no stop came in between.
    pull([this, generation = generation_.load()] {
        if (!stale(generation)) upload([] {});
    });
    // Answered at once; the first pull and upload go on after it.
    done({true, std::nullopt});
}

void SyncEngine::stop() {
    running_ = false;
    // Raised before anything is torn down, so database work already queued by this engine writes
    // nothing.
    ++generation_;
    pollTimer_->stop();
    wakeTimer_->stop();
    // The channel goes before the client it refers to.
    channel_.reset();  // holds the client
    noticed_.clear();
    client_.reset();
    networkWatch_.reset();
    pullBusy_ = false;
    uploadBusy_ = false;
    // The map is taken out and cleared before answering, so the answers run with the engine
    // already in its stopped state.
    auto interrupted = std::move(awaiting_);
    awaiting_.clear();
    for (auto& [token, answer] : interrupted) answer();
}

void SyncEngine::signIn(const std::string& email, const std::string& password, std::function<void(AuthResult)> done) {
    // The reference captures stay valid because authenticate calls send before it returns.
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
    // If stop drops the client first, this answers the request as interrupted.
    const Token token = await([done] { done({INTERRUPTED_ERROR, false, std::nullopt}); });
    send([this, token, done](AuthResult result) {
        // Already answered by stop; the reply is dropped.
        if (!settle(token)) return;
        // With a session the account is usable at once and is stored; a sign-up answered
        // without one waits for the address to be confirmed.
        if (!result.error && client_ && client_->hasValidSession()) {
            try {
                const std::string notice = adoptAccount(client_->currentUserEmail());
                if (!notice.empty()) result.notice = notice;
            } catch (const std::exception& failure) {
                // A failure to store the account turns the sign-in into an error for the caller.
                result.error = failure.what();
            }
        }
        done(std::move(result));
    });
}

void SyncEngine::logout(std::function<void()> done) {
    // The stop drops the running client; ensureClient then builds a fresh one only to send the
    // sign-out.
    stop();
    const auto finish = [this, done] {
        try {
            // Clearing the stored e-mail means the next sign-in is not taken as a change of
            // account.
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
    // Without a client nothing can be signed out remotely, so the local part runs at once.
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
    // Shared counter: done runs when the second of the two passes ends.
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
    // Only a running poll is re-armed, so this never starts the poll of a stopped engine.
    if (pollTimer_->isActive()) pollTimer_->start(ms);
}

void SyncEngine::subscribeRealtime() {
    // At most one channel, and only with a client.
    if (!client_ || channel_) return;
    channel_ = std::make_unique<RealtimeChannel>(
        *client_, "sync-watch",
        [this](const json& record) {
            // Held before the own-device check, so notices of this device's uploads are kept too.
            holdNotice(record);
            // This device's own upload: there is nothing to pull.
            const auto device = record.find("device_uuid");
            if (device != record.end() && device->is_string() && *device == deviceUuid_) return;
            // Restarting the single-shot timer folds notices 100 ms apart into one pass 300 ms
            // after the last (with the default delay).
            scheduleSync(options_.wakeDelayMs);
        },
        [this](const std::string& state) {
            // A channel that fails because the session ended leaves the request to sign in.
            const bool signedIn = client_ && client_->hasValidSession();
            // Other states, and failures with no valid session, leave the phase as it is.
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
                         // Only a running engine reacts, and only to the change to Online.
                         if (!running_ || reachability != QNetworkInformation::Reachability::Online) return;
                         // A fresh count, so one failure after reconnecting does not mark the
                         // engine offline.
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
        // One failure only records the message; the second in a row marks the engine offline,
        // unless it is signed out or the pass began under an earlier session.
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
        // A failure to store the time is ignored; the status already shows it.
        onDb([&] { writeSyncMetaKey(database_, LAST_SYNC_AT_KEY, at); });
    } catch (const std::exception&) {
    }
}

void SyncEngine::heartbeat() {
    // Without a valid session nothing is reported.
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
    // The reply is ignored; the next heartbeat sends the row again.
    client_->upsertDevice(row, [](CloudReply) {});
}

}  // namespace velmora::sync
