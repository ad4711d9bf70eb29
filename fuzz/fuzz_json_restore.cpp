// The JSON restore on any text: the check refuses it or the restore replaces the tables or, when
// it fails, leaves every row as it was.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/backup/backup_files.h"
#include "core/backup/json_backup.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"

using namespace velmora;
using nlohmann::json;

namespace {

// Every backed-up table's rows, as text.
std::string contents(db::Database& database) {
    std::string all;
    for (const auto table : backup::BACKUP_TABLES)
        all += json(database.select("SELECT * FROM " + std::string(table) + " ORDER BY rowid")).dump() + "\n";
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string text(input);  // the restore writes into its text while it runs

    // One database for every run; a restore that succeeds leaves its rows for the next.
    static platform::MemoryPlatform platform("/nonexistent", {});
    static db::Database database(db::browserDbOpener(), platform);
    static const backup::SchemaQuery select = [](const std::string& sql, const db::Params& params) {
        return database.select(sql, params);
    };
    static const auto schema = [] {
        database.exec("INSERT INTO products (id, name, created_at, updated_at) VALUES (1, 'kept', 'x', 'x')");
        return backup::readBackupSchema(select);
    }();
    std::optional<backup::JsonRestore> restore;
    try {
        restore.emplace(text, schema, select);
    } catch (const std::runtime_error&) {
        return 0;  // no JSON, not a backup of ours, or a row the restore refuses
    }
    const std::string before = contents(database);
    try {
        database.writeInTransaction([&](const db::StatementSink& run) { restore->write(run, text); });
    } catch (const std::exception&) {
        if (contents(database) != before) std::abort();
    }
    if (text != input) std::abort();
    return 0;
}
