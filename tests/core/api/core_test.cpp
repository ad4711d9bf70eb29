#include <gtest/gtest.h>

#include "core/api/core.h"
#include "common/byte_budget.h"
#include "core/db/fake_database_service.h"
#include "core/platform/memory_platform.h"

namespace velmora::api {
namespace {

using nlohmann::json;

json run(Core& core, const std::string& name) { return (*core.commands().find(name))(json::object()); }

TEST(CoreDatabaseCommands, ExportDbSnapshotGivesTheBrowserDatabaseImageAsBase64) {
    platform::MemoryPlatform platform("", [](platform::Download) {});
    Core core(platform, db::browserDbOpener(), [](std::string_view, json) {});
    const json image = run(core, "database.exportDbSnapshot");
    ASSERT_TRUE(image.is_string());
    // "SQLite format 3\0", the first 16 bytes of every database file, in base64.
    EXPECT_EQ(image.get<std::string>().substr(0, 20), "U1FMaXRlIGZvcm1hdCAz");
    EXPECT_EQ(image.get<std::string>().size() % 4, 0u);
}

TEST(CoreDatabaseCommands, ExportDbSnapshotIsNullForTheDatabaseService) {
    platform::MemoryPlatform platform("", [](platform::Download) {});
    db::testing::FakeDatabaseService service;
    Core core(platform, db::serviceDbOpener(service), [](std::string_view, json) {});
    EXPECT_TRUE(run(core, "database.exportDbSnapshot").is_null());
}

json run(Core& core, const std::string& name, const json& args) { return (*core.commands().find(name))(args); }

std::string errorOf(Core& core, const std::string& name, const json& args) {
    try {
        run(core, name, args);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

class CoreImportTest : public ::testing::Test {
protected:
    void put(const std::string& path, const std::string& text) { platform_.setMockFile(path, text); }

    ByteBudget budget_{8 << 20};
    platform::MemoryPlatform platform_{"", [](platform::Download) {}, &budget_};
    std::vector<json> progress_;
    Core core_{platform_, db::browserDbOpener(),
               [this](std::string_view event, json data) {
                   if (event == "progress") progress_.push_back(std::move(data));
               },
               &budget_};
};

TEST_F(CoreImportTest, AFileWhoseEveryLineIsRefusedReportsEachReason) {
    put("/mock/in/refused.csv",
        "Name,Created at,Lineitem quantity,Lineitem price\n#1,2024-02-30,1,100\n#2,2024-01-01,1,1000000000000000000000000000000\n");
    const json answer = run(core_, "import.shopifyFile", {{"path", "/mock/in/refused.csv"}});
    EXPECT_EQ(answer["lines"], 0);
    EXPECT_EQ(answer["skipped"], json::parse(R"([{"record":2,"reason":"日付が正しくありません"},
                                                  {"record":3,"reason":"金額が大きすぎます"}])"));
}

TEST_F(CoreImportTest, ReportsProgressUpToTheEndAndGivesTheSessionsMemoryBack) {
    std::string csv = "Name,Lineitem quantity,Lineitem sku\n";
    for (int order = 0; order < 2000; ++order) csv += "#" + std::to_string(order) + ",1,SKU-" + std::to_string(order % 7) + "\n";
    put("/mock/in/orders.csv", csv);
    const std::size_t idle = budget_.used();
    const json answer = run(core_, "import.shopifyFile", {{"path", "/mock/in/orders.csv"}});
    EXPECT_EQ(answer["orders"], 2000);
    EXPECT_EQ(answer["products"], 7);
    EXPECT_EQ(budget_.used(), idle);
    ASSERT_GE(progress_.size(), 2u);
    for (std::size_t i = 0; i < progress_.size(); ++i) EXPECT_EQ(progress_[i]["task"], "import");
    for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_GT(progress_[i]["done"], progress_[i - 1]["done"]);
    EXPECT_EQ(progress_.back()["done"], progress_.back()["total"]);
}

TEST_F(CoreImportTest, AnImportBeyondTheSessionsMemoryIsRefusedAndWritesNothing) {
    std::string csv = "Name,Lineitem quantity,Lineitem sku\n";
    while (csv.size() < budget_.capacity() / 3) csv += "#" + std::to_string(csv.size()) + ",1,S\n";
    put("/mock/in/orders.csv", csv);  // the file fits, its orders as records do not
    const std::size_t idle = budget_.used();
    EXPECT_EQ(errorOf(core_, "import.shopifyFile", {{"path", "/mock/in/orders.csv"}}), budget_.refusal());
    EXPECT_EQ(budget_.used(), idle);
    EXPECT_EQ(run(core_, "repository.listOrders", json::object()), json::array());
}

TEST(CoreJsonRestore, AFileThatIsNoJsonShowsTheParsersMessage) {
    platform::MemoryPlatform platform("", [](platform::Download) {});
    Core core(platform, db::browserDbOpener(), [](std::string_view, json) {});
    platform.setMockFile("/mock/in/broken.json", R"({"app": "VELMORA-FINANCE", )");
    const std::string message = errorOf(core, "backup.checkJsonFile", {{"path", "/mock/in/broken.json"}});
    EXPECT_NE(message.find("parse error"), std::string::npos) << message;
    EXPECT_EQ(errorOf(core, "backup.restoreJsonFile", {{"path", "/mock/in/broken.json"}}), message);
}

}  // namespace
}  // namespace velmora::api
