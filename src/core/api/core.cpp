/*
 * Builds one data set's objects in member order (database, repository, store, backups, runner,
 * sync) and wires their callbacks to the event sink. It then registers every command group into
 * the one registry that the runner serves. Store changes become "data.changed" events carrying the
 * change status and its revision, and the progress of backups, imports and exports becomes
 * "progress" events. The sync's database work goes through the runner's whenIdle, so it waits
 * behind long work, and the backups stop and resume the sync around a restore.
 */
#include "core/api/core.h"

#include <chrono>

#include "bridge/base64.h"
#include "common/byte_budget.h"
#include "core/api/analytics_commands.h"
#include "core/api/backup_commands.h"
#include "core/api/dialog_commands.h"
#include "core/api/entry_saves.h"
#include "core/api/export_commands.h"
#include "core/api/list_commands.h"
#include "core/api/order_commands.h"
#include "core/api/repository_commands.h"
#include "core/api/store_commands.h"
#include "core/calc/unit_cost.h"

namespace velmora::api {

using nlohmann::json;

namespace {

void registerDatabaseCommands(CommandRegistry& commands, db::Database& database, ByteBudget* memory) {
    // A failed opening stays the answer until it is forgotten: the page's retry after a failed start.
    commands.add("database.resetDbConnection", [&database](const json&) {
        database.resetDbConnection();
        return json();
    });
    // The whole database image, base64, for backups made in browser mode; null on the desktop,
    // whose database is a file.
    commands.add("database.exportDbSnapshot", [&database, memory](const json&) -> json {
        // The reply the image becomes must fit before the image is made: an in-memory database's
        // pages take about what its image takes, and base64 four bytes for every three.
        BudgetReservation reply(memory);
        // For example, 3,000,000 heap bytes reserve 4,000,000 for the reply; dividing first drops
        // a remainder of one or two bytes.
        reply.add(database.heapBytes() / 3 * 4);
        const auto image = database.exportDbSnapshot();
        // An empty image gives a JSON null reply.
        if (!image) return nullptr;
        return bridge::base64Encode(*image);
    });
}

}  // namespace

Core::Core(platform::Platform& platform, db::Database::Opener opener, EventSink events, ByteBudget* memory)
    : platform_(platform),
      events_(std::move(events)),
      database_(std::move(opener), platform_),
      repository_(database_),
      store_(repository_, calc::computeUnitCost,
             [this](const data::StoreChange& change) {
                 json status = data::toJson(change.status);
                 // The revision is added to the status so the page can tell successive changes
                 // apart.
                 status["revision"] = change.revision;
                 events_("data.changed", std::move(status));
             }),
      backups_(
          database_, repository_, store_, platform_, [] { return std::chrono::system_clock::now(); },
          [this](std::string_view task, std::int64_t done, std::int64_t total) { reportProgress(task, done, total); }),
      runner_(commands_, [this] { return database_.readsBesideWork(); }),
      sync_(
          database_, platform_, [this](const json& status) { events_("sync.status", status); },
          [this] { store_.refresh(); }, [this](std::function<void()> work) { runner_.whenIdle(std::move(work)); }) {
    // Every group adds its commands to the same registry, which throws on a repeated name, so
    // command names must differ across all the groups.
    registerRepositoryCommands(commands_, repository_);
    registerStoreCommands(commands_, store_);
    registerListCommands(commands_, store_);
    registerOrderCommands(commands_, repository_, store_);
    registerEntrySaves(commands_, repository_, store_);
    registerAnalyticsCommands(commands_, store_, repository_);
    registerDialogCommands(commands_, platform_);
    registerExportCommands(commands_, store_, repository_, platform_,
                           [this](const json& progress) { events_("progress", progress); });
    registerDatabaseCommands(commands_, database_, memory);
    registerBackupCommands(
        commands_, backups_, repository_, store_, platform_,
        [this](std::string_view task, std::int64_t done, std::int64_t total) { reportProgress(task, done, total); },
        memory);
    sync_.registerCommands(commands_);
    // The hooks are connected only after sync_ has been constructed, so each callback reaches a
    // live sync object.
    backups_.setSyncHooks([this] { sync_.stopForRestore(); }, [this] { sync_.resumeAfterRestore(); });
}

std::size_t Core::keptBytes() {
    // While long work runs, the database is left uncounted and the figure from the last idle count
    // is reused.
    if (!runner_.working()) databaseBytes_ = database_.heapBytes();
    return databaseBytes_ + store_.heapBytes();
}

void Core::reportProgress(std::string_view task, std::int64_t done, std::int64_t total) {
    events_("progress", {{"task", task}, {"done", done}, {"total", total}});
}

}  // namespace velmora::api
