// The core's backups, restores and file reads over the desktop's own services: the file service
// with its scope, the database service over a real file, in a temporary configuration folder.
#include "core/api/core.h"
#include "core/backup/backup_files.h"
#include "core/backup/database_check.h"
#include "core/backup/json_backup_text.h"
#include "core/db/database.h"
#include "shell/desktop_files.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>

#include "common/error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

using namespace velmora;
using namespace velmora::shell;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One run of the program: its services and its core over the folders; a new one is a restart.
struct ProgramRun {
    explicit ProgramRun(const fs::path& root)
        : desktop(root),
          databases(desktop.folders.config, registeredMigrations()),
          database(databases),
          core(desktop.platform, db::serviceDbOpener(database), [this](std::string_view event, json data) {
              if (event == "progress") progress.push_back(std::move(data));
          }) {}

    json run(const std::string& command, const json& args = json::object()) {
        const auto* found = core.commands().find(command);
        if (!found) throw std::logic_error("no command " + command);
        return (*found)(args);
    }

    DesktopFiles desktop;
    DatabaseService databases;
    ServiceDatabase database;
    std::vector<json> progress;
    api::Core core;
};

class DesktopBackupsTest : public ::testing::Test {
protected:
    DesktopBackupsTest() {
        fs::create_directories(config());
        restart();
    }

    void restart() {
        run_.reset();
        run_ = std::make_unique<ProgramRun>(temp_.path());
        run_->database.load(std::string(db::DB_URL));
    }
    fs::path config() const { return temp_.path() / "config"; }
    fs::path backups() const { return config() / "backups"; }
    fs::path live() const { return config() / std::string(db::DB_FILE_NAME); }

    void addExpense(const std::string& payee) {
        run_->database.execute(std::string(db::DB_URL),
                               "INSERT INTO expenses (expense_date, amount, payee) VALUES (?, ?, ?)",
                               json::array({"2025-01-10", 1200, payee}));
    }
    json sql(const std::string& statement, const json& values = json::array()) {
        return run_->database.select(std::string(db::DB_URL), statement, values);
    }
    std::vector<std::string> payees() {
        std::vector<std::string> names;
        for (const auto& row : sql("SELECT payee FROM expenses ORDER BY payee")) names.push_back(row["payee"]);
        return names;
    }
    std::vector<std::string> recordedFiles() {
        std::vector<std::string> names;
        for (const auto& record : run_->core.store().data().backups) names.push_back(record.fileName);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dbBackup() { return run_->run("backup.createDb")["path"]; }

    TempFolder temp_;
    std::unique_ptr<ProgramRun> run_;
};

}  // namespace

// A link in the backup folder that leads to the live database: deleting or pruning its record
// removes no file but the link's own record, and the database keeps every write, also after a
// restart; restoring through it is refused.
TEST_F(DesktopBackupsTest, ALinkedBackupNeverTakesTheLiveDatabaseWithIt) {
    addExpense("before");
    dbBackup();
    fs::create_symlink("../velmora-finance.db", backups() / "live-link.db");
    fs::create_symlink("velmora-finance.db", config() / "config-link.db");
    const std::string linked = (backups() / "live-link.db").string();

    EXPECT_NE(errorOf([&] { run_->run("backup.restoreDb", {{"path", linked}}); }), "");
    run_->run("backup.delete", {{"id", 1}, {"filePath", linked}});
    run_->run("backup.delete", {{"id", 1}, {"filePath", (backups() / "../config-link.db").string()}});
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(live())));

    // Pruning meets the link as the oldest record.
    sql("INSERT INTO backups (file_name, file_path, kind, size, created_at) VALUES (?, ?, 'db', 1, '2000-01-01')",
        {"live-link.db", linked});
    run_->run("repository.saveSettings", {{"patch", {{"backupRetention", 1}}}});
    dbBackup();
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(live())));

    addExpense("after");
    restart();
    EXPECT_EQ(payees(), (std::vector<std::string>{"after", "before"}));
}

TEST_F(DesktopBackupsTest, DeletingALinkWithinTheFolderRemovesTheLinkAndKeepsItsTarget) {
    const fs::path kept = dbBackup();
    fs::create_symlink(kept.filename(), backups() / "inner-link.db");
    run_->run("backup.delete", {{"id", 1}, {"filePath", (backups() / "inner-link.db").string()}});
    EXPECT_FALSE(fs::exists(fs::symlink_status(backups() / "inner-link.db")));
    EXPECT_TRUE(fs::is_regular_file(kept));
}

// What the user picks or names is read only when it is a regular file: a device, a pipe in the
// configuration folder or a folder is refused at once with the message, and the core goes on.
TEST_F(DesktopBackupsTest, PickedDevicesPipesAndFoldersAreRefusedAtOnce) {
    fs::create_directories(config() / "folder.csv");
    ASSERT_EQ(::mkfifo((config() / "pipe.json").c_str(), 0600), 0);
    run_->desktop.platform.picked = "/dev/zero";
    const std::string zero = run_->run("backup.chooseFile", {{"kind", "csv"}});
    const struct {
        std::string command;
        std::string path;
    } cases[] = {
        {"import.shopifyFile", zero},
        {"backup.checkJsonFile", zero},
        {"backup.restoreJsonFile", zero},
        {"import.shopifyFile", (config() / "folder.csv").string()},
        {"backup.restoreJsonFile", (config() / "folder.csv").string()},
        {"import.shopifyFile", (config() / "pipe.json").string()},
        {"backup.checkJsonFile", (config() / "pipe.json").string()},
        {"backup.restoreJsonFile", (config() / "pipe.json").string()},
    };
    for (const auto& c : cases) {
        auto answer = std::async(std::launch::async, [&] {
            return errorOf([&] { run_->run(c.command, {{"path", c.path}}); });
        });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.command << " " << c.path << " blocked the core";
            ::close(::open((config() / "pipe.json").c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
        }
        EXPECT_EQ(answer.get(), platform::NOT_A_REGULAR_FILE_ERROR) << c.command << " " << c.path;
    }
    EXPECT_TRUE(run_->run("backup.createJson").is_object()) << "the next command is answered";
}

TEST_F(DesktopBackupsTest, AnImportLargerThanItsLimitIsRefusedWithItsMessage) {
    {
        std::ofstream big(config() / "big.csv", std::ios::binary);
        big << "Name,Email\n";
        big.seekp(std::streamoff(50ull << 20));
        big << "x";
    }
    EXPECT_EQ(errorOf([&] {
                  run_->run("import.shopifyFile", {{"path", (config() / "big.csv").string()}});
              }),
              "ファイルが大きすぎます（50MBまで）");
}

// A poisoned file in the backup folder is refused through the command, and the program starts
// again with the user's data.
TEST_F(DesktopBackupsTest, APoisonedBackupIsRefusedAndTheProgramStartsWithTheUsersData) {
    addExpense("kept");
    const fs::path poisoned = dbBackup();
    db::sqlite::execScript(db::sqlite::open(poisoned.string(), SQLITE_OPEN_READWRITE).get(),
                           "CREATE TRIGGER poison AFTER INSERT ON draws BEGIN DELETE FROM orders; END");
    EXPECT_EQ(errorOf([&] {
                  run_->run("backup.restoreDb", {{"path", poisoned.string()}});
              }),
              backup::FOREIGN_DATABASE_ERROR);
    addExpense("after");
    restart();
    EXPECT_EQ(payees(), (std::vector<std::string>{"after", "kept"}));
}

// After a restore the history lists every backup file of the folder, the ones made after the
// restored file too, with the times the live history knew.
TEST_F(DesktopBackupsTest, AfterARestoreTheHistoryListsEveryBackupFile) {
    addExpense("first");
    const fs::path first = dbBackup();
    addExpense("second");
    const fs::path json = run_->run("backup.createJson")["path"].get<std::string>();
    const fs::path third = dbBackup();
    std::ofstream(backups() / "notes.txt") << "not a backup";
    fs::copy_file(first, backups() / "copied-in.db");
    fs::create_symlink(third.filename(), backups() / "link.db");
    std::map<std::string, std::string> times;
    for (const auto& row : sql("SELECT file_name, created_at FROM backups"))
        times[row["file_name"]] = row["created_at"];

    run_->progress.clear();
    run_->run("backup.restoreDb", {{"path", first.string()}});
    // The copy's pages, up to the last.
    ASSERT_FALSE(run_->progress.empty());
    for (const auto& step : run_->progress) EXPECT_EQ(step["task"], "restore");
    EXPECT_EQ(run_->progress.back()["done"], run_->progress.back()["total"]);
    restart();
    EXPECT_EQ(payees(), std::vector<std::string>{"first"});
    std::vector<std::string> expected{"copied-in.db", first.filename().string(), json.filename().string(),
                                      third.filename().string()};
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> listed;
    for (const auto& row : sql("SELECT file_name, file_path, created_at FROM backups ORDER BY file_name")) {
        listed.push_back(row["file_name"]);
        EXPECT_EQ(row["file_path"], (backups() / row["file_name"].get<std::string>()).string());
        if (times.contains(row["file_name"])) {
            EXPECT_EQ(row["created_at"], times[row["file_name"]]) << row["file_name"];
        }
    }
    EXPECT_EQ(listed, expected);
}

// The desktop's database enforces foreign keys and names its refusals in English: the check
// finds a row that names a missing row before the user is asked, and a refusal the check cannot
// foresee (a number and a text that the column turns into the same text) comes back from the
// write in the check's words, with nothing changed.
TEST_F(DesktopBackupsTest, AJsonRestoreIsRefusedInJapaneseWithTheTableAndRecord) {
    addExpense("kept");
    json document = json::parse(velmora::backup::testing::jsonBackupText(run_->core.backups()));
    const fs::path file = config() / "restore.json";
    const auto written = [&] {
        std::ofstream(file) << document.dump(2);
        return json{{"path", file.string()}};
    };
    document["tables"]["expenses"][0]["category_id"] = 999;
    const std::string missing = "expenses の 1 件目: category_id が指す expense_categories の行がありません（id 999）";
    EXPECT_EQ(errorOf([&] { run_->run("backup.checkJsonFile", written()); }), missing);
    EXPECT_EQ(errorOf([&] { run_->run("backup.restoreJsonFile", written()); }), missing);

    document["tables"]["expenses"][0]["category_id"] = 1;
    const json order = {{"id", 1}, {"order_number", 1.5}, {"order_date", "2025-01-10"}};
    document["tables"]["orders"] = json::array({order, order});
    document["tables"]["orders"][1]["id"] = 2;
    document["tables"]["orders"][1]["order_number"] = "1.5";
    EXPECT_EQ(errorOf([&] { run_->run("backup.checkJsonFile", written()); }), "");
    EXPECT_EQ(errorOf([&] { run_->run("backup.restoreJsonFile", written()); }),
              "orders の 2 件目: order_number が重複しています");
    EXPECT_EQ(payees(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(sql("SELECT id FROM orders").empty());
}
