#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api/command_registry.h"
#include "core/db/database.h"
#include "core/platform/platform.h"
#include "core/sync/sync_engine.h"

class QObject;
class QThread;

namespace velmora::api {

// The cloud sync of one core: the engine on a thread of its own (started by the first command
// that needs it), the sync.* commands that hand work to it and answer when it is done, and the
// stop and resume around a restore. The engine's database work runs on the core's thread, where
// every other use of the database runs, so SQLite sees one user per connection (browser mode's
// in-memory database has only one).
class SyncHost {
public:
    using StatusSink = std::function<void(const nlohmann::json& status)>;
    // Runs work on the core's thread now, or once the long work running there has ended.
    using WhenIdle = std::function<void(std::function<void()> work)>;

    // `refreshStore` runs on the core's thread after remote changes were applied. The engine's
    // database work and that refresh go through `whenIdle`: they change what long work reads.
    SyncHost(db::Database& database, platform::Platform& platform, StatusSink onStatus,
             std::function<void()> refreshStore, WhenIdle whenIdle);
    ~SyncHost();
    SyncHost(const SyncHost&) = delete;
    SyncHost& operator=(const SyncHost&) = delete;

    void registerCommands(CommandRegistry& commands);
    // Called on the core's thread by a restore.
    void stopForRestore();
    void resumeAfterRestore();
    // Called on the core's thread: the engine polls every `ms` from now on (browser mode's test
    // hook lengthens it so that a test sees what realtime alone brings).
    void setPollInterval(int ms);

private:
    void ensureEngine(const nlohmann::json& args);
    void onEngine(std::function<void(sync::SyncEngine&)> work);
    void runOnCore(const std::function<void()>& work);

    db::Database& database_;
    platform::Platform& platform_;
    StatusSink onStatus_;
    std::function<void()> refreshStore_;
    WhenIdle whenIdle_;

    std::unique_ptr<QThread> thread_;
    QObject* engineContext_ = nullptr;          // lives on the engine's thread
    std::unique_ptr<QObject> coreContext_;      // lives on the core's thread
    std::unique_ptr<sync::SyncEngine> engine_;  // made, used and destroyed on the engine's thread
    std::atomic<sync::SyncEngine*> engineForRestore_{nullptr};
    std::atomic<bool> closing_{false};
    std::optional<int> pollIntervalMs_;  // for an engine made later; the engine's default when unset

    mutable std::mutex statusMutex_;
    sync::SyncStatus status_;
};

}  // namespace velmora::api
