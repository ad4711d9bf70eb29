#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api/command_registry.h"
#include "core/api/command_runner.h"
#include "core/api/sync_commands.h"
#include "core/backup/backups.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/platform/platform.h"

namespace velmora {
class ByteBudget;
}

namespace velmora::api {

// The application logic for one data set: the desktop program has one, browser mode one per
// page. The page's commands run one at a time on the thread that owns it, but for long file work,
// which runs beside the reads (see CommandRunner); what it announces (data changes, sync status,
// downloads, progress) goes to the event sink as {event, data}, from the thread that announces it.
class Core {
public:
    using EventSink = std::function<void(std::string_view event, nlohmann::json data)>;

    // `memory`, when given, is the allowance that the core's larger work (an import) draws on.
    Core(platform::Platform& platform, db::Database::Opener opener, EventSink events, ByteBudget* memory = nullptr);

    // Runs a command for the page (see CommandRunner::run), on the core's thread.
    bool run(const bridge::Request& request, const bridge::Responder& responder) {
        return runner_.run(request, responder);
    }
    const CommandRegistry& commands() const { return commands_; }
    // The backups, where the cloud sync connects the hooks that stop it for a restore.
    backup::Backups& backups() { return backups_; }
    CommandRegistry& commands() { return commands_; }
    SyncHost& sync() { return sync_; }
    data::DataStore& store() { return store_; }
    // The memory the data set holds in this process: browser mode's in-memory database, and the
    // store's lists. Asked on the core's thread; while long work holds the database, its share
    // is the one last counted.
    std::size_t keptBytes();

private:
    void reportProgress(std::string_view task, std::int64_t done, std::int64_t total);

    platform::Platform& platform_;
    EventSink events_;
    db::Database database_;
    data::Repository repository_;
    data::DataStore store_;
    backup::Backups backups_;
    CommandRegistry commands_;
    CommandRunner runner_;
    std::size_t databaseBytes_ = 0;  // as last counted
    SyncHost sync_;                  // declared last: its engine stops before anything it uses goes
};

}  // namespace velmora::api
