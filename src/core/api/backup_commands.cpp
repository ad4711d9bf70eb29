#include "core/api/backup_commands.h"

#include <chrono>

#include "bridge/arguments.h"
#include "core/backup/json_backup.h"
#include "core/backup/shopify_csv.h"
#include "core/backup/shopify_import.h"
#include "core/calc/dates.h"
#include "core/reports/save_export.h"

namespace velmora::api {

using nlohmann::json;

namespace {

json optionalResult(const std::optional<backup::BackupResult>& result) {
    return result ? backup::toJson(*result) : json();
}

// A backup the user asked for is also handed over where the platform keeps nothing of its own.
json offeredResult(platform::Platform& platform, const std::optional<backup::BackupResult>& result) {
    if (result) platform.offerSavedFile(result->path);
    return optionalResult(result);
}

std::string todayUtc() {
    const auto days = std::chrono::duration_cast<std::chrono::days>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return calc::formatIsoDate(calc::civilFromDays(days));
}

// The largest JSON backup read. A backup of a million order lines with their orders takes
// several hundred MB of indented JSON.
constexpr std::uint64_t kMaxJsonBackupBytes = 1ull << 30;

// The JSON document of a backup file; a file that is no JSON gets the format message.
json readJsonDocument(platform::Platform& platform, const std::string& path) {
    const json document = json::parse(platform.readTextFile(path, kMaxJsonBackupBytes), nullptr, false);
    if (document.is_discarded()) throw std::runtime_error(std::string(backup::JSON_FORMAT_ERROR));
    return document;
}

}  // namespace

void registerBackupCommands(CommandRegistry& registry, backup::Backups& backups, data::Repository& repository,
                            data::DataStore& store, platform::Platform& platform) {
    registry.add("backup.createDb",
                 [&backups, &platform](const json&) { return offeredResult(platform, backups.createDbBackup()); });
    registry.add("backup.createJson",
                 [&backups, &platform](const json&) { return offeredResult(platform, backups.createJsonBackup()); });
    registry.add("backup.exportJson", [&backups, &platform](const json&) {
        const std::string text = backups.buildJsonBackup().dump(2, ' ', false, json::error_handler_t::replace);
        const std::string name = "velmora-finance-backup-" + calc::formatIsoDate(calc::todayLocal()) + ".json";
        return reports::toJson(
            reports::saveExportFile(platform, name, platform::Bytes(text.begin(), text.end()), "JSON", "json"));
    });
    registry.add("backup.chooseFile", [&platform](const json& args) -> json {
        constexpr std::string_view command = "backup.chooseFile";
        const std::string kind = bridge::stringArg(args, "kind", command);
        if (kind != "json" && kind != "csv") throw bridge::ArgumentError("kind", command, "expected \"json\" or \"csv\"");
        const auto path = platform.openFileDialog({false, {{kind == "json" ? "JSON" : "CSV", {kind}}}});
        return path ? json(*path) : json();
    });
    registry.add("backup.checkJsonFile", [&backups, &platform](const json& args) {
        backups.checkJsonBackup(readJsonDocument(platform, bridge::stringArg(args, "path", "backup.checkJsonFile")));
        return json();
    });
    registry.add("backup.restoreJsonFile", [&backups, &platform, &store](const json& args) {
        backups.restoreJsonBackup(readJsonDocument(platform, bridge::stringArg(args, "path", "backup.restoreJsonFile")));
        store.refresh();
        return json();
    });
    registry.add("backup.restoreDb", [&backups](const json& args) {
        backups.restoreDbBackup(bridge::stringArg(args, "path", "backup.restoreDb"));
        return json();
    });
    registry.add("backup.relaunch", [&platform](const json&) {
        platform.relaunchApp();
        return json();
    });
    registry.add("backup.delete", [&backups](const json& args) {
        constexpr std::string_view command = "backup.delete";
        backups.deleteBackup(bridge::integerArg(args, "id", command), bridge::stringArg(args, "filePath", command));
        return json();
    });
    registry.add("backup.runScheduledBackup", [&backups](const json&) { return backups.runScheduledBackup(); });
    registry.add("import.shopifyFile", [&repository, &store, &platform](const json& args) {
        const std::string text = backup::readImportFile(platform, bridge::stringArg(args, "path", "import.shopifyFile"));
        const auto parsed = backup::parseShopifyCsv(text, todayUtc());
        json answer = {{"lines", parsed.rows.size()}};
        if (parsed.rows.empty()) return answer;
        auto result = backup::importShopifyOrders(backup::groupShopifyOrders(parsed.rows), repository);
        result.skipped = parsed.skipped;
        store.refresh();
        answer.update(backup::toJson(result));
        return answer;
    });
}

}  // namespace velmora::api
