// The initial sync of the benchmarks' shop (100,000 order lines, about 145,000 captured rows)
// from one core to an empty second one through the test cloud on the loopback, both over the
// desktop's database service on files:
//  - upload: rows per second from the first core's outbox into the cloud log;
//  - pull and apply: rows per second from the cloud log into the second core's tables;
//  - apply alone: the same changes applied from memory, against inserting the same rows into
//    the same schema with one prepared statement per table in one transaction.
// Each figure is one run (the data set is large); run it by hand (build/bench/sync_bench;
// --apply-only skips the cloud; --apply-only N applies only the first N changes, for quick turns).
//
// build/bench/sync_bench --traffic measures instead what the cloud sends to a device that follows
// another one (its rows and bytes on the wire, headers and realtime frames included), on a log
// longer than one pull page:
//  - an idle hour, simulated by the 240 polls of 15 s it makes (the realtime heartbeats of that
//    hour come on top: some 150 frames of about 100 bytes);
//  - 1,000 changes made on the other device, received by notice and pull as they come and
//    followed by a minute of polls, against the bytes of a pull that reads those rows once.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/sqlite.h"
#include "core/platform/memory_platform.h"
#include "core/sync/apply.h"
#include "core/sync/cloud_client.h"
#include "core/sync/sync_engine.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_tables.h"
#include "generated_shop.h"
#include "local_db.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "test_cloud.h"

using namespace velmora;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One core's database: the desktop's database service over a file in its own folder.
struct CoreDatabase {
    explicit CoreDatabase(const fs::path& folder)
        : service(folder, shell::registeredMigrations()),
          adapter(service),
          platform(folder.string(), [](platform::Download) {}),
          database(db::serviceDbOpener(adapter), platform) {}

    shell::DatabaseService service;
    shell::ServiceDatabase adapter;
    platform::MemoryPlatform platform;
    db::Database database;
};

void bindMember(sqlite3_stmt* statement, int index, const json& value) {
    if (value.is_number_integer())
        sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    else if (value.is_number())
        sqlite3_bind_double(statement, index, value.get<double>());
    else if (value.is_string())
        sqlite3_bind_text(statement, index, value.get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, index);
}

// The rows of the changes inserted as plainly as SQLite allows: the same schema and settings as
// the service's (WAL, foreign keys), capture closed, one prepared statement per table, one
// transaction.
double plainInsertSeconds(const fs::path& file, const std::vector<sync::RemoteChange>& changes) {
    auto raw = db::sqlite::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db::sqlite::execScript(raw.get(), "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
    for (const auto& migration : db::migrationList()) db::sqlite::execScript(raw.get(), migration.sql);
    db::sqlite::execScript(raw.get(), "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')");
    return secondsOf([&] {
        std::map<std::string, db::sqlite::Statement> inserts;
        for (const auto& spec : sync::SYNC_TABLES()) {
            std::string names, marks;
            for (const auto& column : spec.columns) {
                names += (names.empty() ? "" : ", ") + column;
                marks += marks.empty() ? "?" : ", ?";
            }
            inserts[spec.table] = db::sqlite::prepareFirst(
                raw.get(), "INSERT INTO " + spec.table + " (" + names + ") VALUES (" + marks + ")");
        }
        db::sqlite::execScript(raw.get(), "BEGIN");
        for (const auto& change : changes) {
            sqlite3_stmt* statement = inserts.at(change.entityTable).get();
            sqlite3_reset(statement);
            const auto& columns = sync::findSyncTable(change.entityTable)->columns;
            for (std::size_t i = 0; i < columns.size(); ++i)
                bindMember(statement, static_cast<int>(i) + 1, change.payload.value(columns[i], json()));
            if (sqlite3_step(statement) != SQLITE_DONE) db::sqlite::fail(raw.get());
        }
        db::sqlite::execScript(raw.get(), "COMMIT");
    });
}

void benchApply(const fs::path& folder, const std::vector<sync::RemoteChange>& changes) {
    CoreDatabase target(folder / "apply");
    target.database.select("SELECT 1");
    sync::ApplyReport report;
    const double apply = secondsOf([&] { report = sync::applyRemoteChanges(target.database, changes); });
    const double plain = plainInsertSeconds(folder / "plain.db", changes);
    // For comparison: each change in a transaction of its own, on the first few thousand.
    CoreDatabase single(folder / "single");
    const std::size_t sample = std::min<std::size_t>(5000, changes.size());
    const double alone = secondsOf([&] {
        for (std::size_t i = 0; i < sample; ++i) sync::applyRemoteChange(single.database, changes[i], "");
    });
    std::printf("one transaction per change (first %zu): %.2f s (%.0f rows/s)\n", sample, alone,
                double(sample) / alone);
    std::printf(
        "apply of %zu changes: %.2f s (%.0f rows/s, %d applied, %d refused); plain inserts: %.2f s "
        "(%.0f rows/s); ratio %.2f (target 5)\n",
        changes.size(), apply, double(changes.size()) / apply, report.applied, report.refused, plain,
        double(changes.size()) / plain, apply / plain);
    // Kept for rows that another device edited after creating them; the rest need none.
    std::printf(
        "writers recorded for %lld rows\n",
        static_cast<long long>(
            target.database.select("SELECT COUNT(*) AS n FROM sync_row_writers").front()["n"].get<std::int64_t>()));
}

// Runs the event loop until `done` holds (no time limit: the work is long).
void runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// A core's engine on the test cloud, with the poll out of the way, and the wake-ups too unless
// a delay is given.
struct BenchEngine {
    BenchEngine(db::Database& database, const fs::path& configDir, int wakeDelayMs = 24 * 3600 * 1000)
        : configDir(configDir) {
        sync::SyncEngine::Options options;
        options.pollIntervalMs = 24 * 3600 * 1000;
        options.wakeDelayMs = wakeDelayMs;
        options.watchNetwork = false;
        engine = std::make_unique<sync::SyncEngine>(
            database, configDir.string(), "Linux bench", [this](const sync::SyncStatus& now) { status = now; }, [] {},
            options);
        auto& cloud = sync::testing::TestCloud::instance();
        bool saved = false;
        engine->saveConfig({cloud.url(), cloud.anonKey(), "bench", true},
                           [&](sync::SyncConfigResult) { saved = true; });
        runUntil([&] { return saved; });
    }
    void signIn(bool create) {
        std::optional<sync::AuthResult> result;
        const auto done = [&](sync::AuthResult answer) { result = std::move(answer); };
        if (create)
            engine->signUp("bench@example.com", "bench-password", "bench", done);
        else
            engine->signIn("bench@example.com", "bench-password", done);
        runUntil([&] { return result.has_value(); });
        if (result->error) throw std::runtime_error("sign-in failed: " + *result->error);
    }
    void start() {
        engine->start([](sync::SyncStartResult) {});
    }
    void syncOnce() {
        bool done = false;
        engine->syncOnce([&] { done = true; });
        runUntil([&] { return done; });
    }
    // What the cloud has sent to this engine's session so far: {rows, payloads, bytes}.
    json sent() const {
        auto& cloud = sync::testing::TestCloud::instance();
        sync::CloudClient::Options options;
        options.url = cloud.url();
        options.anonKey = cloud.anonKey();
        options.configDir = configDir.string();
        return cloud.sentTo(sync::CloudClient(options).accessToken());
    }

    fs::path configDir;
    std::unique_ptr<sync::SyncEngine> engine;
    sync::SyncStatus status;
};

std::int64_t countRows(db::Database& database) {
    std::int64_t rows = 0;
    for (const auto& spec : sync::SYNC_TABLES())
        rows += database.select("SELECT COUNT(*) AS c FROM " + spec.table).at(0)["c"].get<std::int64_t>();
    return rows;
}

// Upload from the filled source, then the initial pull of an empty target.
void benchInitialSync(const fs::path& folder, CoreDatabase& source, std::size_t captured) {
    auto& cloud = sync::testing::TestCloud::instance();
    if (!cloud.start()) throw std::runtime_error("the test cloud did not start");
    // The first start queues the rows that never passed through the outbox; here every row did,
    // and that step's own cost is not what this measures.
    sync::writeSyncMetaKey(source.database, "legacy_rows_queued", "1");
    BenchEngine sender(source.database, folder / "source-config");
    sender.signIn(true);
    const double upload = secondsOf([&] {
        sender.start();
        runUntil([&] {
            return sender.status.phase == "online" &&
                   source.database.select("SELECT COUNT(*) AS c FROM sync_outbox").at(0)["c"] == 0;
        });
    });
    std::printf("upload of %zu changes: %.2f s (%.0f rows/s)\n", captured, upload, double(captured) / upload);

    CoreDatabase target(folder / "target");
    BenchEngine receiver(target.database, folder / "target-config");
    receiver.signIn(false);
    const double pull = secondsOf([&] {
        receiver.start();
        runUntil([&] { return receiver.status.phase == "online"; });
    });
    const auto rows = countRows(target.database);
    std::printf("pull and apply: %lld rows in %.2f s (%.0f rows/s)\n", static_cast<long long>(rows), pull,
                double(rows) / pull);
    cloud.stop();
}

// Lets the event loop run for `ms` (the wake-ups of notices still on their way).
void settle(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    runUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

void addDraws(sync::testing::LocalDb& local, std::int64_t firstId, int count) {
    std::vector<db::SqlStatement> statements;
    for (int i = 0; i < count; ++i)
        statements.push_back({"INSERT INTO draws (id, draw_date, amount, note) VALUES (?, '2025-01-01', ?, ?)",
                              {firstId + i, std::int64_t{1000 + i}, "家賃 " + std::to_string(firstId + i)}});
    local.db().execInTransaction(statements);
}

std::int64_t countDraws(sync::testing::LocalDb& local) { return local.count("draws"); }

void benchTraffic(const fs::path& folder) {
    constexpr int logRows = 645;
    constexpr int pollsPerHour = 3600 / 15;
    constexpr int changes = 1000;
    auto& cloud = sync::testing::TestCloud::instance();
    if (!cloud.start()) throw std::runtime_error("the test cloud did not start");

    sync::testing::LocalDb writerDb;
    BenchEngine writer(writerDb.db(), folder / "writer");
    writer.signIn(true);
    addDraws(writerDb, 1, logRows);
    writer.syncOnce();

    sync::testing::LocalDb readerDb;
    BenchEngine reader(readerDb.db(), folder / "reader", 300);
    reader.signIn(false);
    reader.start();
    runUntil([&] { return reader.status.phase == "online" && countDraws(readerDb) == logRows; });
    settle(1000);
    reader.syncOnce();  // reads back the rows its own start uploaded

    const json idleStart = reader.sent();
    for (int i = 0; i < pollsPerHour; ++i) reader.syncOnce();
    const json idleEnd = reader.sent();
    const auto idleBytes = idleEnd["bytes"].get<std::int64_t>() - idleStart["bytes"].get<std::int64_t>();
    std::printf(
        "idle hour (%d polls, log of %d rows): %lld change rows, %lld bytes; %.0f bytes a poll "
        "(bound 2048)\n",
        pollsPerHour, logRows,
        static_cast<long long>(idleEnd["rows"].get<std::int64_t>() - idleStart["rows"].get<std::int64_t>()),
        static_cast<long long>(idleBytes), double(idleBytes) / pollsPerHour);

    const std::string cursorBefore = sync::readSyncMetaKey(readerDb.db(), sync::LAST_REV_KEY);
    addDraws(writerDb, 10000, changes);
    writer.syncOnce();
    runUntil([&] { return countDraws(readerDb) == logRows + changes; });
    settle(1000);
    for (int i = 0; i < 4; ++i) reader.syncOnce();
    const json burstEnd = reader.sent();

    // The same rows read once: a device whose cursor stands where the reader's stood, one pull.
    sync::testing::LocalDb onceDb;
    sync::writeSyncMetaKey(onceDb.db(), sync::LAST_REV_KEY, cursorBefore);
    BenchEngine once(onceDb.db(), folder / "once");
    once.signIn(false);
    const json onceStart = once.sent();
    once.syncOnce();
    const auto onceBytes = once.sent()["bytes"].get<std::int64_t>() - onceStart["bytes"].get<std::int64_t>();
    const auto burstBytes = burstEnd["bytes"].get<std::int64_t>() - idleEnd["bytes"].get<std::int64_t>();
    std::printf(
        "%d changes made elsewhere: %lld change rows (%lld with their payload), %lld bytes; read once: "
        "%lld bytes; ratio %.2f (bound 2.5)\n",
        changes, static_cast<long long>(burstEnd["rows"].get<std::int64_t>() - idleEnd["rows"].get<std::int64_t>()),
        static_cast<long long>(burstEnd["payloads"].get<std::int64_t>() - idleEnd["payloads"].get<std::int64_t>()),
        static_cast<long long>(burstBytes), static_cast<long long>(onceBytes), double(burstBytes) / double(onceBytes));
    cloud.stop();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("velmora-sync-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    if (argc > 1 && std::string(argv[1]) == "--traffic") {
        benchTraffic(folder);
        fs::remove_all(folder);
        return 0;
    }
    std::vector<sync::RemoteChange> changes;
    {
        CoreDatabase source(folder / "source");
        sync::writeSyncMetaKey(source.database, sync::DEVICE_UUID_KEY, "bench-source");
        const double fill =
            secondsOf([&] { source.database.execInTransaction(bench::shopStatements(bench::makeShopData())); });
        changes = sync::testing::outboxChanges(source.database);
        std::printf("shop written in %.2f s: %zu captured changes\n", fill, changes.size());
        const bool applyOnly = argc > 1 && std::string(argv[1]) == "--apply-only";
        if (!applyOnly) benchInitialSync(folder, source, changes.size());
        // Captured parents come before their children, so any first part applies cleanly.
        if (applyOnly && argc > 2) changes.resize(std::min<std::size_t>(changes.size(), std::stoul(argv[2])));
    }
    benchApply(folder, changes);
    fs::remove_all(folder);
    return 0;
}
