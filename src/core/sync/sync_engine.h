#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/sync/cloud_client.h"
#include "core/sync/realtime_channel.h"
#include "core/sync/session_file.h"

class QObject;
class QTimer;

namespace velmora::sync {

// What the sidebar badge and the settings panel show.
struct SyncStatus {
    // "unconfigured", "disabled", "auth_required", "connecting", "online" or "offline".
    std::string phase = "unconfigured";
    std::string email;
    std::int64_t pendingCount = 0;
    std::string lastSyncAt;
    std::string lastError;
    std::string deviceName;
    // Remote changes this device refused for good (kept in the local retry list).
    std::int64_t refusedCount = 0;
};
nlohmann::json toJson(const SyncStatus& status);

struct SyncStartResult {
    bool started = false;
    std::optional<std::string> reason;  // "disabled", "unconfigured" or "auth_required"
};
nlohmann::json toJson(const SyncStartResult& result);

struct SyncConfigInput {
    std::string supabaseUrl;
    std::string supabaseAnonKey;
    std::string deviceName;
    // Absent: whether sync is on stays as stored (saving only the device name).
    std::optional<bool> enabled;
};

struct SyncConfigResult {
    bool ok = false;
    std::string error;  // the refusal when not ok; a notice for the user (or "") when ok
};
nlohmann::json toJson(const SyncConfigResult& result);

// The panel's first reading of the configuration.
struct SyncConfigReading {
    std::string supabaseUrl;
    std::string supabaseAnonKey;
    bool fromEnv = false;
    std::string storedDeviceName;
    std::string identityName;
    std::string defaultDeviceOsLabel;
};
nlohmann::json toJson(const SyncConfigReading& reading);
SyncConfigReading readSyncConfig(db::Database& db, const std::string& platformText);

// "macOS", "Windows" or "other", for the device heartbeat.
std::string devicePlatform(std::string_view platformText);

// Keeps one data set and the cloud change log in step: uploads the captured local changes,
// pulls and applies those of the other devices, reports this device, and publishes its status.
// Every operation is called on the engine's thread (the thread that created it), whose Qt event
// loop runs its timers and network. Database work goes through Options::runDb, so the database
// may live on another thread; a stopped engine's late replies write nothing.
class SyncEngine {
public:
    // Runs `work` where the database may be used and returns when it has run, rethrowing what
    // it threw. Empty: the work runs at once on the engine's thread.
    using DbRunner = std::function<void(const std::function<void()>& work)>;
    using StatusListener = std::function<void(const SyncStatus&)>;
    // Remote changes were applied: the data store is to be refreshed.
    using AppliedListener = std::function<void()>;

    struct Options {
        int pollIntervalMs = 15000;
        int wakeDelayMs = 300;  // after a realtime notice
        int uploadBatchSize = 100;
        int pullPageSize = 500;
        // How long ids passed over by a read are asked for again, in seconds of the cloud's
        // clock: longer than the cloud lets an insert take to commit (30 s, see
        // cloud/schema.sql), with room for the clocks of its front and its database.
        std::int64_t lateCommitSeconds = 60;
        std::function<std::string()> nowIso;       // the clock; the system's when empty
        std::function<std::int64_t()> nowSeconds;  // the cloud client's clock; the system's when empty
        DbRunner runDb;
        // Where the session file lives; the file in the configuration folder when empty (browser
        // mode keeps it in the session's memory files).
        std::shared_ptr<SessionStorage> sessionStorage;
        bool watchNetwork = true;  // start a pass when the network comes back
        RealtimeChannel::Options realtime;
    };

    SyncEngine(db::Database& db, std::string configDir, std::string platformText, StatusListener onStatus,
               AppliedListener onApplied, Options options);
    SyncEngine(db::Database& db, std::string configDir, std::string platformText, StatusListener onStatus,
               AppliedListener onApplied)
        : SyncEngine(db, std::move(configDir), std::move(platformText), std::move(onStatus), std::move(onApplied),
                     Options{}) {}
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Start-up: the device identity, the stored name and e-mail into the status, then a start
    // when sync is on.
    void boot(std::function<void()> done);
    void start(std::function<void(SyncStartResult)> done);
    void saveConfig(SyncConfigInput input, std::function<void(SyncConfigResult)> done);
    // On success the e-mail is stored; another account than the stored one resets the pull
    // cursor and says so in `notice`.
    void signIn(const std::string& email, const std::string& password, std::function<void(AuthResult)> done);
    void signUp(const std::string& email, const std::string& password, const std::string& displayName,
                std::function<void(AuthResult)> done);
    void logout(std::function<void()> done);
    // Stops the poll, the wake-up and the subscription and forgets the client; replies still on
    // their way write nothing. The phase is left as it is.
    void stop();
    // One pull and one upload pass as the poll runs them (the upload going on while rows
    // remain); `done` when both have ended.
    void syncOnce(std::function<void()> done);

    // The poll's interval from now on (a running poll is re-armed with it).
    void setPollInterval(int ms);

    SyncStatus status() const;
    bool running() const { return running_; }
    // Safe from any thread: from now on, work of the engine started before this call writes
    // nothing to the database (a restore calls it before stop reaches the engine's thread).
    void invalidate() { ++generation_; }

private:
    struct Pass;
    using Token = std::uint64_t;

    void runStart(std::function<void(SyncStartResult)> done);
    // Sign-in and sign-up: `send` starts the request at the client.
    void authenticate(const std::function<void(std::function<void(AuthResult)>)>& send,
                      std::function<void(AuthResult)> done);
    void pull(std::function<void()> done);
    void upload(std::function<void()> done);
    void pullPage(const std::shared_ptr<Pass>& pass);
    // A page listed by id and change_uuid: its rows come from the notices held, and those
    // neither held nor applied before are read in full.
    void completeListing(const std::shared_ptr<Pass>& pass, const CloudReply& listing);
    // Applies a page's rows and moves the cursor over the ids `listing` brought.
    void finishPage(const std::shared_ptr<Pass>& pass, const CloudReply& listing, const nlohmann::json& rows);
    void pullAwaited(const std::shared_ptr<Pass>& pass);
    // One select of a pull: `send` starts it at the client, `next` goes on with its reply. A
    // failure ends the pull.
    void readChanges(const std::shared_ptr<Pass>& pass,
                     const std::function<void(std::function<void(CloudReply)>)>& send,
                     std::function<void(const CloudReply&)> next);
    // Applies the rows that were not applied before and records them as applied. Answers the
    // id of a change that failed for a passing reason (the rows from there on are to be read
    // again), or nullopt; a failure of the database ends the pull and answers false.
    bool applyRows(const std::shared_ptr<Pass>& pass, const nlohmann::json& rows,
                   std::optional<std::int64_t>& stoppedAt);
    // Keeps the change row of a notice for the page read that lists it.
    void holdNotice(const nlohmann::json& record);
    // The reply's time by the cloud's clock, or by this device's when the reply did not say.
    std::int64_t replyTime(const CloudReply& reply) const;
    void finishPull(const std::shared_ptr<Pass>& pass, const std::optional<std::string>& error);
    void uploadBatch(const std::shared_ptr<Pass>& pass);
    void finishUpload(const std::shared_ptr<Pass>& pass);
    void heartbeat();
    void scheduleSync(int delayMs);
    void syncBoth();
    void subscribeRealtime();
    void watchNetwork();
    void recordError(const Pass& pass, const std::string& message);
    void recordSuccess(const Pass& pass);
    void setPhase(const std::string& phase);
    void onSessionChanged();
    // The account now signed in is stored; another account than the stored one starts the pull
    // over. Answers the notice for the user, or "".
    std::string adoptAccount(const std::string& email);
    bool ensureClient();
    bool stale(std::uint64_t generation) const { return generation != generation_.load(); }
    // Runs database work through the runner; throws when the engine was stopped since
    // `generation` (the work then does nothing).
    void onDb(std::uint64_t generation, const std::function<void()>& work);
    void onDb(const std::function<void()>& work) { onDb(generation_.load(), work); }
    // Work waiting on the network is answered by stop() when its client goes away.
    Token await(std::function<void()> onInterrupted);
    bool settle(Token token);
    void setStatus(const std::function<void(SyncStatus&)>& change);
    std::string now() const;

    db::Database& database_;
    const std::string configDir_;
    const std::string platformText_;
    StatusListener onStatus_;
    AppliedListener onApplied_;
    Options options_;

    // Token refreshes that outlive their client (a stop during one) run to their end here; the
    // engine's end ends them. Declared before the client, so it goes after it.
    std::unique_ptr<QObject> refreshOwner_;
    std::unique_ptr<CloudClient> client_;
    std::unique_ptr<RealtimeChannel> channel_;
    std::unique_ptr<QTimer> pollTimer_;
    std::unique_ptr<QTimer> wakeTimer_;
    std::unique_ptr<QObject> networkWatch_;
    // This device's identifier while it runs: the notices of its own uploads wake nothing.
    std::string deviceUuid_;
    // Change rows the realtime channel brought in full, by id, not yet passed by the cursor: a
    // page read takes them from here once its listing shows the same id and change_uuid, and
    // reads in full only the others.
    std::map<std::int64_t, nlohmann::json> noticed_;
    bool running_ = false;
    bool pullBusy_ = false;
    bool uploadBusy_ = false;
    int consecutiveErrors_ = 0;
    // Raised whenever the session ends: passes of an earlier session leave the phase alone.
    std::uint64_t session_ = 0;
    // Raised by every stop: callbacks of an earlier generation write nothing.
    std::atomic<std::uint64_t> generation_{0};
    Token nextToken_ = 1;
    std::map<Token, std::function<void()>> awaiting_;

    mutable std::mutex statusMutex_;
    SyncStatus status_;
    std::shared_ptr<bool> alive_;
};

}  // namespace velmora::sync
