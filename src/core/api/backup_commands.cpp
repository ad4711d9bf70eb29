#include "core/api/backup_commands.h"

#include <chrono>

#include "bridge/arguments.h"
#include "common/byte_budget.h"
#include "core/backup/json_backup.h"
#include "core/backup/percent_progress.h"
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
    const auto days =
        std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch()).count();
    return calc::formatIsoDate(calc::civilFromDays(days));
}

// The largest JSON backup read. A backup of a million order lines with their orders takes
// several hundred MB of indented JSON.
constexpr std::uint64_t kMaxJsonBackupBytes = 1ull << 30;

// The text of a JSON backup file, held once for both readings of a restore.
platform::TextFile readJsonBackupText(platform::Platform& platform, const std::string& path) {
    return platform::TextFile(platform.readBinaryFile(path, kMaxJsonBackupBytes));
}

// Reads, parses and writes an order export; what completes it refreshes the store's products and
// sales (when it wrote any) and answers with `lines`, the line items taken.
CommandTable::Finish importShopifyFile(const std::string& path, data::Repository& repository, data::DataStore& store,
                                       platform::Platform& platform, const backup::Backups::Progress& progress,
                                       ByteBudget* budget) {
    BudgetReservation memory(budget);
    // One bar for both stages: reading counts the bytes, writing the orders after them.
    backup::PercentProgress report(progress, "import");
    // The file's text goes, and its share of the allowance with it, once its orders are read
    // out of it: the write holds only the orders.
    std::int64_t textSize = 0;
    const auto parsed = [&] {
        BudgetReservation fileMemory(budget);
        const backup::ImportFile file = backup::readImportFile(platform, path, fileMemory);
        const std::string_view text = file.text();
        textSize = std::int64_t(text.size());
        return backup::parseShopifyCsv(
            text, todayUtc(), [&](std::size_t read) { report(std::int64_t(read), textSize * 2); }, &memory);
    }();
    json answer = {{"lines", parsed.lines}};
    if (parsed.orders.empty()) {
        backup::ImportResult nothing;
        nothing.listed = parsed.listed;
        answer.update(backup::toJson(nothing));
        return CommandTable::answer(std::move(answer));
    }
    const auto orders = std::int64_t(parsed.orders.size());
    auto result = backup::importShopifyOrders(
        parsed.orders, repository,
        [&](std::size_t written) { report(textSize + std::int64_t(written) * textSize / orders, textSize * 2); },
        &memory);
    result.listed = parsed.listed;
    answer.update(backup::toJson(result));
    return [&store, answer = std::move(answer)] {
        store.refreshProductsAndSales();
        return answer;
    };
}

// What completes a restore that the program goes on from: the store, and with it every screen,
// reads the restored data.
CommandTable::Finish readingRestoredData(data::DataStore& store) {
    return [&store] {
        store.refresh();
        return json();
    };
}

// A backup the user asked for: the file as long work, its record once that is done.
CommandTable::LongCommand userBackup(backup::Backups& backups, platform::Platform& platform, std::string_view kind) {
    return [&backups, &platform, kind](const json&) -> CommandTable::Finish {
        const auto path = backups.writeBackupFile(kind);
        if (!path) return CommandTable::answer(json());
        return [&backups, &platform, kind, path = *path] {
            return offeredResult(platform, backups.recordBackupFile(path, kind));
        };
    };
}

}  // namespace

void registerBackupCommands(CommandRegistry& registry, backup::Backups& backups, data::Repository& repository,
                            data::DataStore& store, platform::Platform& platform,
                            const backup::Backups::Progress& progress, ByteBudget* memory) {
    registry.addLong("backup.createDb", userBackup(backups, platform, "db"));
    registry.addLong("backup.createJson", userBackup(backups, platform, "json"));
    registry.addLong("backup.exportJson", [&backups, &platform](const json&) {
        const std::string name = "velmora-finance-backup-" + calc::formatIsoDate(calc::todayLocal()) + ".json";
        return CommandTable::answer(reports::toJson(reports::saveExportFile(
            platform, name, [&backups](const platform::ByteSink& write) { backups.writeJsonBackup(write); }, "JSON",
            "json")));
    });
    registry.add("backup.chooseFile", [&platform](const json& args) -> json {
        constexpr std::string_view command = "backup.chooseFile";
        const std::string kind = bridge::stringArg(args, "kind", command);
        if (kind != "json" && kind != "csv")
            throw bridge::ArgumentError("kind", command, "expected \"json\" or \"csv\"");
        const auto path = platform.openFileDialog({false, {{kind == "json" ? "JSON" : "CSV", {kind}}}});
        return path ? json(*path) : json();
    });
    registry.addLong("backup.checkJsonFile", [&backups, &platform](const json& args) {
        backups.checkJsonBackup(
            readJsonBackupText(platform, bridge::stringArg(args, "path", "backup.checkJsonFile")).text());
        return CommandTable::answer(json());
    });
    registry.addLong("backup.restoreJsonFile", [&backups, &platform, &store](const json& args) {
        backups.restoreJsonBackup(
            readJsonBackupText(platform, bridge::stringArg(args, "path", "backup.restoreJsonFile")).writableText());
        return readingRestoredData(store);
    });
    // The desktop's restore ends in a restart, which reads the restored file anew.
    registry.addLong("backup.restoreDb", [&backups, &store](const json& args) {
        return backups.restoreDbBackup(bridge::stringArg(args, "path", "backup.restoreDb"))
                   ? readingRestoredData(store)
                   : CommandTable::answer(json());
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
    registry.addLong("import.shopifyFile", [&repository, &store, &platform, progress, memory](const json& args) {
        return importShopifyFile(bridge::stringArg(args, "path", "import.shopifyFile"), repository, store, platform,
                                 progress, memory);
    });
}

}  // namespace velmora::api
