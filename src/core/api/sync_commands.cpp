/*
 * Runs the sync engine on its own Qt thread and exposes it as "sync.*" commands. The first command
 * that needs the engine calls ensureEngine, which starts the thread and creates the engine there.
 * Later work is posted to that thread through onEngine, and deferred commands resolve their reply
 * from the engine's callbacks. Database and session-file work the engine asks for is sent back to
 * the core's thread by runOnCore, which waits for it and rethrows its errors. The latest status is
 * kept under a mutex for "sync.status". The destructor and the restore hooks coordinate with waits
 * that may be pending on the core.
 */
#include "core/api/sync_commands.h"

#include <chrono>
#include <future>
#include <stdexcept>

#include <QObject>
#include <QThread>

#include "core/api/input_readers.h"

namespace velmora::api {

using nlohmann::json;
using Reply = CommandRegistry::Reply;

namespace {

// Browser mode keeps the session file among the page session's memory files.
class PlatformSessionStorage final : public sync::SessionStorage {
public:
    // onCore runs work on the core's thread, so the session file is only touched from there.
    PlatformSessionStorage(platform::Platform& platform, std::function<void(const std::function<void()>&)> onCore)
        : platform_(platform), onCore_(std::move(onCore)) {}

    std::optional<std::string> read() override {
        std::optional<std::string> text;
        onCore_([&] {
            // The read is capped at MAX_SESSION_FILE_BYTES, and the bytes are taken as text
            // unchanged.
            const auto bytes = platform_.readBinaryFile(path(), sync::MAX_SESSION_FILE_BYTES);
            text = std::string(bytes.begin(), bytes.end());
        });
        return text;
    }
    void write(const std::string& text) override {
        onCore_([&] {
            // The folder is created, with any missing parents, before each write.
            platform_.makeDir(folder(), {.recursive = true});
            platform_.writeBinaryFile(path(), platform::Bytes(text.begin(), text.end()));
        });
    }

private:
    std::string folder() {
        // The session folder sits in the app config directory; path() adds the file name inside
        // it.
        return platform_.joinPath({platform_.getAppConfigDir(), std::string(sync::SESSION_DIR_NAME)});
    }
    std::string path() { return platform_.joinPath({folder(), std::string(sync::SESSION_FILE_NAME)}); }

    platform::Platform& platform_;
    std::function<void(const std::function<void()>&)> onCore_;
};

// Missing, null or non-string "platform" all give an empty string.
std::string platformText(const json& args) {
    return args.is_object() && args.contains("platform") && args["platform"].is_string()
               ? args["platform"].get<std::string>()
               : std::string();
}

json toJson(const sync::AuthResult& result) {
    // error and notice appear in the answer only when the result carries them;
    // confirmationRequired is always present.
    json out = {{"confirmationRequired", result.confirmationRequired}};
    if (result.error) out["error"] = *result.error;
    if (result.notice) out["notice"] = *result.notice;
    return out;
}

}  // namespace

SyncHost::SyncHost(db::Database& database, platform::Platform& platform, StatusSink onStatus,
                   std::function<void()> refreshStore, WhenIdle whenIdle)
    : database_(database),
      platform_(platform),
      onStatus_(std::move(onStatus)),
      refreshStore_(std::move(refreshStore)),
      whenIdle_(std::move(whenIdle)),
      thread_(std::make_unique<QThread>()) {
    // The thread is only created here; it starts when ensureEngine first runs.
    thread_->setObjectName("sync");
}

SyncHost::~SyncHost() {
    // Set first so that any runOnCore wait still pending on the engine's side throws instead of
    // waiting on a core that is shutting down.
    closing_ = true;  // the engine's waits on the core's thread give up
    if (thread_->isRunning()) {
        // The engine is destroyed on its own thread, and this blocks until that finishes, so no
        // engine work runs after the host is gone.
        QMetaObject::invokeMethod(
            engineContext_,
            [this] {
                // Cleared before the engine is destroyed so stopForRestore cannot reach a
                // destroyed engine through it.
                engineForRestore_ = nullptr;
                engine_.reset();
            },
            Qt::BlockingQueuedConnection);
        // Quitting the thread emits finished, which deletes engineContext_ through deleteLater.
        thread_->quit();
        thread_->wait();
    }
}

void SyncHost::runOnCore(const std::function<void()>& work) {
    // Before any engine exists, or when already on the core's thread, the work runs inline;
    // posting and waiting there would block forever.
    if (!coreContext_ || QThread::currentThread() == coreContext_->thread()) return work();
    if (closing_) throw std::runtime_error("the core is closing");
    // Shared ownership keeps the promise alive for the posted task even if this caller gives up
    // waiting.
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    // Posted to coreContext_'s thread and then deferred again through whenIdle_; any exception is
    // stored in the promise and rethrown by future.get().
    QMetaObject::invokeMethod(coreContext_.get(), [this, work, finished] {
        whenIdle_([work, finished] {
            try {
                work();
                finished->set_value();
            } catch (...) {
                finished->set_exception(std::current_exception());
            }
        });
    });
    // The core's thread ends before the host is destroyed; a wait must not outlive it.
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (closing_) throw std::runtime_error("the core is closing");
    // Rethrows an exception the work raised on the core's thread, here on the engine's thread.
    future.get();
}

void SyncHost::ensureEngine(const json& args) {
    // Only the first call sets things up; later calls, including their "platform" argument, change
    // nothing.
    if (coreContext_) return;
    // Created on the calling thread, which becomes the thread runOnCore sends work to.
    coreContext_ = std::make_unique<QObject>();  // commands run on the core's thread
    // Owned by its thread rather than the host: the finished connection below deletes it.
    engineContext_ = new QObject;
    engineContext_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, engineContext_, &QObject::deleteLater);
    thread_->start();

    sync::SyncEngine::Options options;
    // The engine's database work always goes through runOnCore.
    options.runDb = [this](const std::function<void()>& work) { runOnCore(work); };
    // An interval set before the engine existed is applied at creation.
    if (pollIntervalMs_) options.pollIntervalMs = *pollIntervalMs_;
    // The desktop keeps the session file and watches the network; browser mode has neither.
    const bool desktop = database_.getDb()->hasDatabaseFile();
    options.watchNetwork = desktop;
    if (!desktop)
        options.sessionStorage = std::make_shared<PlatformSessionStorage>(
            platform_, [this](const std::function<void()>& work) { runOnCore(work); });
    // The engine is built on its own thread. Posts from onEngine are queued to the same object
    // after this one, so they run after engine_ is set.
    QMetaObject::invokeMethod(engineContext_, [this, options = std::move(options),
                                               configDir = platform_.getAppConfigDir(), text = platformText(args)] {
        engine_ = std::make_unique<sync::SyncEngine>(
            database_, configDir, text,
            [this](const sync::SyncStatus& status) {
                {
                    // The status is stored under the lock that "sync.status" reads it with, then
                    // forwarded as JSON.
                    const std::lock_guard lock(statusMutex_);
                    status_ = status;
                }
                onStatus_(sync::toJson(status));
            },
            [this] { QMetaObject::invokeMethod(coreContext_.get(), [this] { whenIdle_(refreshStore_); }); }, options);
        // Published separately so stopForRestore can reach the engine from another thread.
        engineForRestore_ = engine_.get();
    });
}

void SyncHost::onEngine(std::function<void(sync::SyncEngine&)> work) {
    // Work is dropped when no engine exists, such as after destruction has reset it.
    QMetaObject::invokeMethod(engineContext_, [this, work = std::move(work)] {
        if (engine_) work(*engine_);
    });
}

void SyncHost::stopForRestore() {
    if (!coreContext_) return;
    // The engine may be waiting on this thread with work that must not reach the restored data.
    if (auto* engine = engineForRestore_.load()) engine->invalidate();
    // invalidate is called directly above because the engine may be blocked waiting on this
    // thread, and a queued call would only run after that wait ends; the stop itself is queued.
    onEngine([](sync::SyncEngine& engine) { engine.stop(); });
}

void SyncHost::resumeAfterRestore() {
    if (!coreContext_) return;
    // Boots again with a callback that does nothing, since no caller waits on it.
    onEngine([](sync::SyncEngine& engine) { engine.boot([] {}); });
}

void SyncHost::setPollInterval(int ms) {
    // Remembered for an engine created later, and forwarded to one that already exists.
    pollIntervalMs_ = ms;
    if (coreContext_) onEngine([ms](sync::SyncEngine& engine) { engine.setPollInterval(ms); });
}

void SyncHost::registerCommands(CommandRegistry& commands) {
    // Deferred commands answer from the engine's callbacks; boot resolves null once the engine
    // reports it is done.
    commands.addDeferred("sync.boot", [this](const json& args, Reply reply) {
        ensureEngine(args);
        onEngine([reply](sync::SyncEngine& engine) { engine.boot([reply] { reply.resolve(nullptr); }); });
    });
    commands.add("sync.status", [this](const json&) {
        // Reads the last status the engine reported, or the default before any report, without
        // waiting for the engine thread.
        const std::lock_guard lock(statusMutex_);
        return sync::toJson(status_);
    });
    commands.add("sync.readConfig", [this](const json& args) {
        // Read directly from the database on the calling thread; no engine is needed or started.
        return sync::toJson(sync::readSyncConfig(database_, platformText(args)));
    });
    commands.addDeferred("sync.saveConfig", [this](const json& args, Reply reply) {
        const InputReader input(args, "", "sync.saveConfig");
        // The texts are read before ensureEngine, so a malformed argument throws before any thread
        // is started.
        sync::SyncConfigInput config{input.text("supabaseUrl"), input.text("supabaseAnonKey"), input.text("deviceName"),
                                     input.optionalFlag("enabled")};
        ensureEngine(args);
        onEngine([reply, config = std::move(config)](sync::SyncEngine& engine) {
            engine.saveConfig(config, [reply](sync::SyncConfigResult result) { reply.resolve(sync::toJson(result)); });
        });
    });
    commands.addDeferred("sync.signIn", [this](const json& args, Reply reply) {
        const InputReader input(args, "", "sync.signIn");
        ensureEngine(args);
        onEngine([reply, email = input.text("email"), password = input.text("password")](sync::SyncEngine& engine) {
            engine.signIn(email, password, [reply](sync::AuthResult result) { reply.resolve(toJson(result)); });
        });
    });
    commands.addDeferred("sync.signUp", [this](const json& args, Reply reply) {
        const InputReader input(args, "", "sync.signUp");
        ensureEngine(args);
        onEngine([reply, email = input.text("email"), password = input.text("password"),
                  name = input.text("displayName")](sync::SyncEngine& engine) {
            engine.signUp(email, password, name, [reply](sync::AuthResult result) { reply.resolve(toJson(result)); });
        });
    });
    commands.addDeferred("sync.start", [this](const json& args, Reply reply) {
        ensureEngine(args);
        onEngine([reply](sync::SyncEngine& engine) {
            engine.start([reply](sync::SyncStartResult result) { reply.resolve(sync::toJson(result)); });
        });
    });
    commands.addDeferred("sync.logout", [this](const json& args, Reply reply) {
        ensureEngine(args);
        onEngine([reply](sync::SyncEngine& engine) { engine.logout([reply] { reply.resolve(nullptr); }); });
    });
}

}  // namespace velmora::api
