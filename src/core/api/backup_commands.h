#pragma once

#include <functional>
#include <string>

#include "core/api/command_registry.h"
#include "core/backup/backups.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/platform/platform.h"

namespace velmora {
class ByteBudget;
}

namespace velmora::api {

// Registers the backup, restore and import commands of the data-management screen:
// "backup.createDb", "backup.createJson" ({path, size} or null), "backup.exportJson" (a save
// outcome), "backup.chooseFile" {kind: "json"|"csv"} (a path or null), "backup.checkJsonFile"
// and "backup.restoreJsonFile" {path}, "backup.restoreDb" {path}, "backup.relaunch",
// "backup.delete" {id, filePath}, "backup.runScheduledBackup" and "import.shopifyFile" {path}.
// The backups, both restores, the JSON check and the import are long work
// (CommandTable::addLong): the data store is not touched until their completion, where a restore
// the program goes on from and an import refresh it before they answer. The import reports its
// progress ("import": bytes read, then orders written, out of the file's bytes and its orders)
// and draws what it holds from `memory` when one is given (browser mode's session allowance).
void registerBackupCommands(CommandRegistry& registry, backup::Backups& backups, data::Repository& repository,
                            data::DataStore& store, platform::Platform& platform,
                            const backup::Backups::Progress& progress, ByteBudget* memory);

}  // namespace velmora::api
