// Two ratios of the backup module, each against the plainest way to do the same work:
//  - importing a Shopify export of 50,000 lines against inserting the same products, orders and
//    lines with one prepared statement per table in one transaction (in-memory database);
//  - the database-file backup of a 100,000-line database against a copy of its file that is
//    flushed to the disk like the backup;
//  - the JSON restore of a 100,000-line backup on the desktop's database: its check alone (what
//    the user waits for before confirming) and the whole restore (check and write).
// Each figure is the median of five runs. Then the memory of a JSON backup made by the desktop
// program over the benchmark shop (100,000 order lines, or VELMORA_BENCH_LINES): its peak above
// what was resident before against the file's size, and what is resident 15 s after it ends
// against what was before. The shop's database is written once into the temporary folder and
// reused by later runs.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/api/core.h"
#include "core/backup/json_backup_writer.h"
#include "core/backup/shopify_csv.h"
#include "core/backup/shopify_import.h"
#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/db/ids.h"
#include "core/db/lookup_indexes.h"
#include "core/db/migrations.h"
#include "core/db/sqlite.h"
#include "core/platform/memory_platform.h"
#include "generated_shop.h"
#include "memory_usage.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "shell/services/file_service_platform.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr int kOrders = 20'000;
constexpr int kLinesPerOrder = 5;  // every other order has 5 lines, the rest none: 50,000 lines
constexpr int kSkus = 300;

// Opens the path with the given flags, fsyncs it and closes it. A failed open or fsync is only
// reported through perror, and the run goes on. With O_RDONLY | O_DIRECTORY it flushes a folder,
// so that a new file's directory entry reaches the disk as well.
void flush(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) std::perror(path.c_str());
    if (fd >= 0) ::close(fd);
}

// setUp runs before each of the five runs and stays outside the timed span. After sorting, runs[2]
// is the middle value: times 0.9, 1.1, 1.0, 3.0, 1.05 sort to 0.9, 1.0, 1.05, 1.1, 3.0 and give
// 1.05, so one slow outlier does not move the figure.
double medianSeconds(const std::function<void()>& setUp, const std::function<void()>& work) {
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        setUp();
        const auto start = std::chrono::steady_clock::now();
        work();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

std::string shopifyExport() {
    std::string csv = "Name,Created at,Financial Status,Lineitem quantity,Lineitem price,Lineitem sku,Customer\n";
    for (int order = 0; order < kOrders; order += 2)
        for (int line = 0; line < kLinesPerOrder; ++line)
            csv += "#" + std::to_string(10000 + order) + ",2025-01-" + std::to_string(10 + order % 18) +
                   " 10:00:00 +0900,paid," + std::to_string(1 + line) + ",\"1,200.00\",SKU-" +
                   std::to_string((order + line) % kSkus) + ",Customer " + std::to_string(order) + "\n";
    return csv;
}

void benchImport() {
    const std::string csv = shopifyExport();
    // Parsed once, outside any timing, for the plain way only. The import's timed work parses the
    // text again, so the import figure includes parsing and the plain figure does not.
    const auto orders = backup::parseShopifyCsv(csv, "2025-01-01").orders;

    platform::MemoryPlatform platform("/nonexistent", {});
    std::unique_ptr<db::Database> database;
    // setUp builds a fresh database before each run, so every import starts from an empty one. The
    // assignment drops the previous run's database.
    const double import =
        medianSeconds([&] { database = std::make_unique<db::Database>(db::browserDbOpener(), platform); },
                      [&] {
                          // The repository is built inside the timed work, so its construction
                          // counts toward the import time.
                          data::Repository repository(*database);
                          backup::importShopifyOrders(backup::parseShopifyCsv(csv, "2025-01-01").orders, repository);
                      });

    // Kept outside the lambdas so that the count check after timing reads the database of the last
    // run.
    db::sqlite::Database raw;
    const double plain = medianSeconds(
        [&] {
            // Each run opens a new in-memory database. The assignment replaces the one from the
            // run before.
            raw = db::sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // The schema the program's database has: every migration and the lookup indexes.
            for (const auto& migration : db::migrationList()) db::sqlite::execScript(raw.get(), migration.sql);
            // The lookup indexes are created too, so the plain inserts pay the same index upkeep
            // as the import.
            for (const auto& sql : db::lookupIndexStatements()) db::sqlite::execScript(raw.get(), sql);
        },
        [&] {
            // BEGIN and COMMIT wrap every insert in one transaction, which is the plainest fast
            // way SQLite offers for bulk inserts.
            db::sqlite::execScript(raw.get(), "BEGIN");
            const auto product = db::sqlite::prepareFirst(
                raw.get(),
                "INSERT INTO products (id, sku, name, price, cost_method, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, 'per_unit', ?, ?)");
            const auto order = db::sqlite::prepareFirst(
                raw.get(),
                "INSERT INTO orders (id, order_number, order_date, status, channel, payment_method, "
                "customer_name, memo, created_at, updated_at) VALUES (?, ?, ?, 'paid', 'Shopify', "
                "'Shopify Payments', ?, 'Shopify CSVから取り込み', ?, ?)");
            const auto line = db::sqlite::prepareFirst(
                raw.get(),
                "INSERT INTO order_items (id, order_id, product_id, variant, quantity, unit_price, "
                "created_at, updated_at) VALUES (?, ?, ?, '', ?, ?, ?, ?)");
            // The statement is reset before it is bound so that one prepared statement serves
            // every row. Any result other than SQLITE_DONE goes to fail.
            const auto step = [&](sqlite3_stmt* statement, const db::Params& params) {
                sqlite3_reset(statement);
                db::sqlite::bind(raw.get(), statement, params);
                if (sqlite3_step(statement) != SQLITE_DONE) db::sqlite::fail(raw.get());
            };
            const std::string now = "2025-01-01T00:00:00.000Z";
            // Indexed by the SKU's number, so that a line finds its product id without a lookup.
            std::vector<Id> products(kSkus);
            for (int sku = 0; sku < kSkus; ++sku) {
                products[sku] = db::newId();
                step(product.get(), {products[sku], "SKU-" + std::to_string(sku), "SKU-" + std::to_string(sku),
                                     std::int64_t(1200), now, now});
            }
            for (const auto& each : orders) {
                const Id id = db::newId();
                step(order.get(), {id, each.orderNumber, each.date, each.customer, now, now});
                for (const auto& item : each.items)
                    step(line.get(), {db::newId(), id, products[std::stoi(item.sku.substr(4))], item.quantity,
                                      std::int64_t(1200), now, now});
            }
            db::sqlite::execScript(raw.get(), "COMMIT");
        });
    // Both ways must have written every line, or the ratio compares unlike work.
    const auto lines = [](sqlite3* db) {
        const auto count = db::sqlite::prepareFirst(db, "SELECT count(*) FROM order_items");
        return sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : -1;
    };
    // Reads the database of the import's fifth run, the one left in `database`.
    const std::int64_t imported = database->select("SELECT count(*) AS n FROM order_items").at(0)["n"];
    // The expected count is 20,000 / 2 * 5 = 50,000 lines, and the plain way must reach the same
    // number.
    if (imported != kOrders / 2 * kLinesPerOrder || lines(raw.get()) != imported) {
        std::fprintf(stderr, "line counts differ: import %lld, plain %lld\n", static_cast<long long>(imported),
                     static_cast<long long>(lines(raw.get())));
        std::exit(1);
    }
    // The limit is only printed. Nothing here stops the run when the ratio goes past it.
    std::printf("import of %d lines: %.3f s; one prepared statement per table: %.3f s; ratio %.2f (limit 3)\n",
                kOrders / 2 * kLinesPerOrder, import, plain, import / plain);
}

// A database file of 500 products, 40,000 orders and 100,000 lines in `folder`.
void fillDatabase(const fs::path& folder) {
    {
        // The service is loaded and then closed before the raw connection opens the file. The raw
        // open passes SQLITE_OPEN_READWRITE without SQLITE_OPEN_CREATE, so it needs the file to
        // exist already.
        shell::DatabaseService service(folder, shell::registeredMigrations());
        const std::string url(db::DB_URL);
        service.load(url);
        service.close(std::nullopt);
        auto raw = db::sqlite::open((folder / std::string(db::DB_FILE_NAME)).string(), SQLITE_OPEN_READWRITE);
        db::sqlite::execScript(raw.get(), R"sql(
            BEGIN;
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
              INSERT INTO products (id, name, price, created_at, updated_at)
              SELECT i, 'product ' || i, 1000, '2025-01-01', '2025-01-01' FROM n;
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
              INSERT INTO orders (id, order_number, order_date, customer_name, created_at, updated_at)
              SELECT i, '#' || i, '2025-01-01', 'customer ' || i, '2025-01-01', '2025-01-01' FROM n;
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
              INSERT INTO order_items (id, order_id, product_id, quantity, unit_price, created_at, updated_at)
              SELECT i, 1 + i % 40000, 1 + i % 500, 1, 1000, '2025-01-01', '2025-01-01' FROM n;
            COMMIT;)sql");
    }
}

void benchDatabaseBackup() {
    // The process id in the folder name keeps two runs at the same time from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "backups");
    fillDatabase(folder);
    shell::DatabaseService service(folder, shell::registeredMigrations());
    const std::string url(db::DB_URL);
    service.load(url);
    // copy_file with default options throws when the target already exists, so the backups folder
    // is emptied before every run, both for the backup and for the copies.
    const auto clear = [&] {
        for (const auto& entry : fs::directory_iterator(folder / "backups")) fs::remove(entry.path());
    };
    const double backup = medianSeconds(
        clear, [&] { service.backupTo(url, (folder / "backups" / "velmora-finance-bench.db").string(), {}); });
    // Like with like: the backup ends with its file and its folder on the disk, so the copy does too.
    const double copy = medianSeconds(clear, [&] {
        // The file is copied straight off the open service's database file.
        fs::copy_file(folder / std::string(db::DB_FILE_NAME), folder / "backups" / "copy.db");
        flush(folder / "backups" / "copy.db", O_RDONLY);
        flush(folder / "backups", O_RDONLY | O_DIRECTORY);
    });
    // Shown only for comparison. It is not part of the ratio.
    const double unflushed = medianSeconds(
        clear, [&] { fs::copy_file(folder / std::string(db::DB_FILE_NAME), folder / "backups" / "copy.db"); });
    std::printf(
        "database-file backup of 100,000 lines (%.1f MB): %.3f s; file copy flushed to disk: %.3f s; "
        "ratio %.2f (limit 2); copy left in the page cache: %.3f s\n",
        double(fs::file_size(folder / std::string(db::DB_FILE_NAME))) / 1e6, backup, copy, backup / copy, unflushed);
    // The service is closed before its folder is removed.
    service.close(std::nullopt);
    fs::remove_all(folder);
}

void benchJsonRestore() {
    const fs::path folder = fs::temp_directory_path() / ("velmora-bench-json-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The JSON text is written once from this filled database, untimed. Both timings below then
    // read that same text.
    fillDatabase(folder);
    shell::DatabaseService service(folder, shell::registeredMigrations());
    shell::ServiceDatabase databases(service);
    platform::MemoryPlatform platform("/nonexistent", {});
    db::Database database(db::serviceDbOpener(databases), platform);
    // One query function serves both the schema read and the restore's checks.
    const backup::SchemaQuery select = [&](const std::string& sql, const db::Params& params) {
        return database.select(sql, params);
    };
    const auto schema = backup::readBackupSchema(select);
    std::string text;
    // The writer hands over the backup in pieces, and each piece is appended to `text`.
    backup::writeJsonBackup(
        schema, [&](const std::string& sql, const db::RowVisitor& visit) { database.selectRows(sql, {}, visit); },
        "2025-01-01T00:00:00.000Z", [&text](std::string_view piece) { text += piece; });
    // The check is the construction of a JsonRestore alone. The object is discarded without
    // writing anything.
    const double check = medianSeconds([] {}, [&] { backup::JsonRestore(text, schema, select); });
    const double restore =
        medianSeconds([] {},
                      [&] {
                          const backup::JsonRestore restore(text, schema, select);
                          // Writing needs the text again next to the checked restore, and it runs
                          // inside one transaction of the database.
                          database.writeInTransaction([&](const db::StatementSink& run) { restore.write(run, text); });
                      });
    std::printf(
        "JSON restore of 100,000 lines (%.1f MB): check %.3f s, whole restore %.3f s (the check %.0f%% of it)\n",
        double(text.size()) / 1e6, check, restore, 100 * check / restore);
    service.close(std::nullopt);
    fs::remove_all(folder);
}

// Writes the shop into a fresh database of the program's schema at `file`.
void writeShop(const fs::path& file) {
    // The file is built in a sibling "<stem>-making" folder that is cleared first, so a leftover
    // from an interrupted run is thrown away. Renaming at the end makes the file appear only once
    // it is complete, and shopDatabase relies on that when it takes an existing file as finished.
    const fs::path folder = file.parent_path() / (file.stem().string() + "-making");
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        shell::DatabaseService service(folder, shell::registeredMigrations());
        const std::string url(db::DB_URL);
        service.load(url);
        service.close(std::nullopt);
    }
    {
        auto raw = db::sqlite::open((folder / std::string(db::DB_FILE_NAME)).string(), SQLITE_OPEN_READWRITE);
        db::sqlite::execScript(raw.get(), "BEGIN");
        // One prepared statement is kept for each distinct SQL text and reused for every statement
        // that repeats it.
        std::map<std::string, db::sqlite::Statement> prepared;
        for (const auto& statement : bench::shopStatements(bench::makeShopData())) {
            auto found = prepared.find(statement.sql);
            if (found == prepared.end())
                found = prepared.emplace(statement.sql, db::sqlite::prepareFirst(raw.get(), statement.sql)).first;
            sqlite3_reset(found->second.get());
            db::sqlite::bind(raw.get(), found->second.get(), statement.params);
            if (sqlite3_step(found->second.get()) != SQLITE_DONE) db::sqlite::fail(raw.get());
        }
        // The prepared statements are dropped before COMMIT. The connection itself closes at the
        // end of the block, before the rename.
        prepared.clear();
        db::sqlite::execScript(raw.get(), "COMMIT");
    }
    // Both paths lie in the same temporary folder, so the rename moves the whole finished file in
    // one step.
    fs::rename(folder / std::string(db::DB_FILE_NAME), file);
    fs::remove_all(folder);
}

// The shop's database file, written by a child process the first time, so that the memory its
// making takes is never counted here.
fs::path shopDatabase() {
    // The variable's text goes straight into the file name, so each line count gets its own cached
    // file. Without it, the name ends in 100000.
    const char* lines = std::getenv("VELMORA_BENCH_LINES");
    const fs::path file =
        fs::temp_directory_path() / ("velmora-bench-shop-" + std::string(lines ? lines : "100000") + ".db");
    if (fs::exists(file)) return file;
    std::printf("writing the shop into %s once (later runs reuse it)\n", file.c_str());
    // The flush comes before fork so that the child does not inherit this message still buffered
    // and print it a second time.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        writeShop(file);
        // _Exit leaves the child without running exit handlers or flushing the stdio buffers it
        // shares with the parent.
        std::_Exit(0);
    }
    int status = 0;
    // This fails on a fork that did not start, a wait that did not succeed, an abnormal or nonzero
    // exit, or a file that does not exist afterwards.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !fs::exists(file)) {
        std::fprintf(stderr, "the shop could not be written\n");
        std::exit(1);
    }
    return file;
}

// The desktop's platform without its dialogs.
class BenchPlatform final : public shell::FileServicePlatform {
public:
    using FileServicePlatform::FileServicePlatform;
    // Every dialog returns no path, and relaunching does nothing, so the benchmark never waits on
    // a window.
    std::optional<std::string> openFileDialog(const platform::OpenDialogOptions&) override { return std::nullopt; }
    void relaunchApp() override {}

protected:
    std::optional<std::string> showSaveDialog(const platform::SaveDialogOptions&) override { return std::nullopt; }
};

void benchJsonBackup() {
    const fs::path shop = shopDatabase();
    // Per-process folders, with the shop copied into them, so that the backup never touches the
    // cached shop file.
    const fs::path root = fs::temp_directory_path() / ("velmora-bench-json-" + std::to_string(::getpid()));
    const shell::AppFolders folders{root / "config", root / "data", root / "local",
                                    root / "cache",  root / "logs", root / "bin"};
    fs::create_directories(folders.config);
    fs::copy_file(shop, folders.config / std::string(db::DB_FILE_NAME));
    {
        shell::FileScope scope(folders);
        shell::FileService files(scope);
        shell::PathService paths(folders);
        shell::DatabaseService databases(folders.config, shell::registeredMigrations());
        shell::ServiceDatabase database(databases);
        BenchPlatform platform(files, paths);
        api::Core core(platform, db::serviceDbOpener(database), [](std::string_view, nlohmann::json) {});
        // The database is loaded after the core is built, and the store is refreshed only after
        // that.
        database.load(std::string(db::DB_URL));
        core.store().refresh();  // the program holds every row, as after its start

        // Measured after the refresh, so the rows the program holds count in the baseline and not
        // in the peak.
        const std::int64_t before = bench::residentBytes();
        bench::PeakResident peakResident;
        const auto start = std::chrono::steady_clock::now();
        const nlohmann::json result = (*core.commands().find("backup.createJson"))(nlohmann::json::object());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Example: a peak 30 MB above the baseline with a 40 MB file gives 0.75x, which is within
        // the limit of 1.
        const std::int64_t peak = peakResident.stop() - before;
        const std::int64_t size = result.at("size").get<std::int64_t>();
        const std::int64_t rightAfter = bench::residentBytes();
        // The wait gives the memory used during the backup time to be returned before `later` is
        // read.
        std::this_thread::sleep_for(std::chrono::seconds(15));
        const std::int64_t later = bench::residentBytes();
        std::printf(
            "JSON backup of %zu order lines: %.1f MB file in %.2f s; peak memory %.1f MB above the %.1f MB "
            "resident before: %.2fx the file (limit 1)\n",
            core.store().data().orders.saleLines().size(), bench::megabytes(size), seconds, bench::megabytes(peak),
            bench::megabytes(before), double(peak) / double(size));
        // Example: 200 MB before and 230 MB fifteen seconds later gives 1.15x, within 1.25.
        std::printf("resident right after: %.1f MB; 15 s later: %.1f MB, %.2fx before (limit 1.25)\n",
                    bench::megabytes(rightAfter), bench::megabytes(later), double(later) / double(before));
    }
    // Runs after the scope has ended, so every service is already destroyed before its folders are
    // removed.
    fs::remove_all(root);
}

}  // namespace

// Without an argument, or with any argument other than "restore", the import, file backup and JSON
// backup benches run first. The JSON restore runs in every case.
int main(int argc, char** argv) {
    // "restore" runs the JSON restore alone.
    if (argc < 2 || std::string(argv[1]) != "restore") {
        benchImport();
        benchDatabaseBackup();
        benchJsonBackup();
    }
    benchJsonRestore();
}
