#include "core/api/core.h"

#include "bridge/base64.h"
#include "core/api/analytics_commands.h"
#include "core/api/dialog_commands.h"
#include "core/api/list_commands.h"
#include "core/api/repository_commands.h"
#include "core/api/store_commands.h"
#include "core/calc/unit_cost.h"

namespace velmora::api {

using nlohmann::json;

namespace {

void registerDatabaseCommands(CommandRegistry& commands, db::Database& database) {
    // A failed opening stays the answer until it is forgotten: the page's retry after a failed start.
    commands.add("database.resetDbConnection", [&database](const json&) {
        database.resetDbConnection();
        return json();
    });
    // The whole database image, base64, for backups made in browser mode; null on the desktop,
    // whose database is a file.
    commands.add("database.exportDbSnapshot", [&database](const json&) -> json {
        const auto image = database.exportDbSnapshot();
        if (!image) return nullptr;
        return bridge::base64Encode(*image);
    });
}

}  // namespace

Core::Core(platform::Platform& platform, db::Database::Opener opener, EventSink events)
    : platform_(platform),
      events_(std::move(events)),
      database_(std::move(opener), platform_),
      repository_(database_),
      store_(repository_, calc::computeUnitCost, [this](const data::StoreChange& change) {
          json status = data::toJson(change.status);
          status["revision"] = change.revision;
          events_("data.changed", std::move(status));
      }) {
    registerRepositoryCommands(commands_, repository_);
    registerStoreCommands(commands_, store_);
    registerListCommands(commands_, store_);
    registerAnalyticsCommands(commands_, store_, repository_);
    registerDialogCommands(commands_, platform_);
    registerDatabaseCommands(commands_, database_);
    registerStartupCommands();
}

void Core::registerStartupCommands() {
    // Scheduled backups and cloud sync are not part of this build yet: the start-up asks, and
    // learns that no backup was started and that sync is not configured.
    commands_.add("backup.runScheduledBackup", [](const json&) { return false; });
    commands_.add("sync.boot", [](const json&) { return json{{"started", false}, {"reason", "unconfigured"}}; });
}

}  // namespace velmora::api
