/*
 * These tests drive the Core only through its command registry, by command name with JSON
 * arguments, over an in-memory platform and either the browser database opener or a fake database
 * service. `run` looks a command up and calls it. `errorOf` turns a thrown exception into its
 * message. The import fixture hands one ByteBudget to both the platform and the Core, so a test
 * can compare memory in use before and after an import. The fixture also collects the "progress"
 * events the Core emits. The cases cover the database snapshot, Shopify CSV import with its
 * per-line reports, progress and the budget refusal, and JSON restore errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/byte_budget.h"
#include "core/api/core.h"
#include "core/db/fake_database_service.h"
#include "core/platform/memory_platform.h"

namespace velmora::api {
namespace {

using nlohmann::json;

// The result of `find` is dereferenced unchecked, so the name must be a registered command; the
// arguments are an empty object.
json run(Core& core, const std::string& name) { return (*core.commands().find(name))(json::object()); }

TEST(CoreDatabaseCommands, ExportDbSnapshotGivesTheBrowserDatabaseImageAsBase64) {
    platform::MemoryPlatform platform("", [](platform::Download) {});
    Core core(platform, db::browserDbOpener(), [](std::string_view, json) {});
    // With the browser opener the Core holds a whole database file, so the command answers its
    // bytes as one base64 string.
    const json image = run(core, "database.exportDbSnapshot");
    ASSERT_TRUE(image.is_string());
    // "SQLite format 3\0", the first 16 bytes of every database file, in base64.
    EXPECT_EQ(image.get<std::string>().substr(0, 20), "U1FMaXRlIGZvcm1hdCAz");
    // Padded base64 always has a length that is a multiple of 4, so a truncated or unpadded image
    // fails here.
    EXPECT_EQ(image.get<std::string>().size() % 4, 0u);
}

// A Core over the database service has no file image of its own, and the same command answers null
// instead of throwing.
TEST(CoreDatabaseCommands, ExportDbSnapshotIsNullForTheDatabaseService) {
    platform::MemoryPlatform platform("", [](platform::Download) {});
    db::testing::FakeDatabaseService service;
    Core core(platform, db::serviceDbOpener(service), [](std::string_view, json) {});
    EXPECT_TRUE(run(core, "database.exportDbSnapshot").is_null());
}

// Same lookup as the one-argument `run`, but with the caller's arguments.
json run(Core& core, const std::string& name, const json& args) { return (*core.commands().find(name))(args); }

// Catches any std::exception and answers its `what()`; a command that returns normally gives the
// empty string.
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

    // 8 << 20 is 8,388,608 bytes; the platform's files and the Core's import records are both
    // counted against this one budget.
    ByteBudget budget_{8 << 20};
    // Members are initialised in declaration order, so `budget_` must stay above `platform_` and
    // `core_`, which both take its address.
    platform::MemoryPlatform platform_{"", [](platform::Download) {}, &budget_};
    std::vector<json> progress_;
    // The event callback captures `this` and keeps only "progress" events, for the progress test
    // to check their order.
    Core core_{platform_, db::browserDbOpener(),
               [this](std::string_view event, json data) {
                   if (event == "progress") progress_.push_back(std::move(data));
               },
               &budget_};
};

// The header is record 1, so the two data lines are records 2 and 3: the first has an impossible
// date (February 30), the second a price too large to hold. Both are left out, so no line is taken
// and each appears in `listed` with `taken` false.
TEST_F(CoreImportTest, AFileWhoseEveryLineIsRefusedReportsEachReason) {
    put("/mock/in/refused.csv",
        "Name,Created at,Lineitem quantity,Lineitem "
        "price\n#1,2024-02-30,1,100\n#2,2024-01-01,1,1000000000000000000000000000000\n");
    const json answer = run(core_, "import.shopifyFile", {{"path", "/mock/in/refused.csv"}});
    EXPECT_EQ(answer["lines"], 0);
    EXPECT_EQ(answer.value("listed", json()), json::parse(R"([
        {"record":2,"lastRecord":2,"reason":"日付が正しくありません","taken":false},
        {"record":3,"lastRecord":3,"reason":"金額が大きすぎます","taken":false}])"));
    EXPECT_EQ(answer.value("leftOutLines", json()), 2);
}

// Flooring the system clock to days gives the current UTC date, formatted YYYY-MM-DD; cases whose
// date fell back to today compare against it.
std::string todayUtc() {
    const auto today =
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(today.year()), unsigned(today.month()),
                  unsigned(today.day()));
    return text;
}

// Each line of an import whose reading fell back, or that was left out, is listed with its
// record number and reason; the import takes the others and the fallen-back ones.
TEST_F(CoreImportTest, ListsEveryLineThatFellBackOrWasLeftOut) {
    // The three reasons are shared by several cases below, so each is named once.
    const std::string price = "単価の書き方が正しくありません（数字と小数点だけを読み取りました）";
    const std::string noDate = "日付が見つからないため、今日の日付で取り込みました";
    const std::string shifted = "列の数が見出しより多くなっています（値がずれている可能性があります）";
    // One import per case; `listed` rows are compact [record, reason, taken] triples, expanded in
    // the loop to the shape the command answers.
    struct Case {
        const char* name;
        std::string lines;                // under the header
        std::vector<std::string> orders;  // the order numbers written
        std::int64_t firstPrice;          // the first order's first line, in yen
        std::string date;                 // the first order's date; "" for today
        json listed;                      // [record, reason, taken] each
    };
    // Full-width digits, full-width dates and a yen sign are read silently. "1.200,50" and
    // "1.2E+03" keep only their leading digits, giving 1 with the price reason. An unquoted
    // "¥1,200" splits into an extra cell, so the row is longer than the header and its price reads
    // as 1. Dates in other layouts fall back to today. A negative quantity drops only that order.
    const std::vector<Case> cases{
        {"FullWidthDigits", "#1,2025-03-20,１,１，２００,A,x\n", {"#1"}, 1200, "2025-03-20", json::array()},
        {"FullWidthDateAndYenSign", "#1,２０２５／３／２０,1,￥1200,A,x\n", {"#1"}, 1200, "2025-03-20", json::array()},
        {"PlainAmountsAreNotListed", "#1,2025-03-20,1,\"¥1,200.00\",A,x\n", {"#1"}, 1200, "2025-03-20", json::array()},
        {"CommaAsDecimalPoint", "#1,2025-03-20,1,\"1.200,50\",A,x\n", {"#1"}, 1, "2025-03-20", {{2, price, true}}},
        {"Exponent", "#1,2025-03-20,1,1.2E+03,A,x\n", {"#1"}, 1, "2025-03-20", {{2, price, true}}},
        {"UnquotedYenAmountShiftsTheCells",
         "#1,2025-03-20,1,¥1,200,A,x\n",
         {"#1"},
         1,
         "2025-03-20",
         {{2, shifted, true}}},
        {"MonthFirstDate", "#1,03/20/2025,1,100,A,x\n", {"#1"}, 100, "", {{2, noDate, true}}},
        {"DottedDate", "#1,20.03.2025,1,100,A,x\n", {"#1"}, 100, "", {{2, noDate, true}}},
        {"JapaneseDate", "#1,2025年3月20日,1,100,A,x\n", {"#1"}, 100, "", {{2, noDate, true}}},
        {"EraDate", "#1,R7/3/20,1,100,A,x\n", {"#1"}, 100, "", {{2, noDate, true}}},
        {"NegativeQuantity",
         "#1,2025-03-20,-1,100,A,x\n#2,2025-03-20,1,100,B,y\n",
         {"#2"},
         100,
         "2025-03-20",
         {{2, "数量が0以下か、数量として読み取れません", false}}},
        {"QuoteInAnUnquotedCell",
         "#1,2025-03-20,1,100,A,12\" LP\n#2,2025-03-20,1,100,B,12\" LP\n#3,2025-03-20,1,100,C,x\n",
         {"#1", "#2", "#3"},
         100,
         "2025-03-20",
         json::array()},
        {"QuoteOpenToTheEnd",
         "#1,2025-03-20,1,100,\"A,x\n#2,2025-03-20,1,100,B,y\n#3,2025-03-20,1,100,C,z\n",
         {"#1", "#2", "#3"},
         100,
         "2025-03-20",
         {{2, "引用符（\"）がファイルの終わりまで閉じられていません（引用符を文字として読み取りました）", true}}},
        // Later lines of an order give neither its date nor its amounts: their dates are not read.
        {"LaterLinesOfAnOrder", "#1,2025-03-20,1,100,A,x\n#1,,2,50,B,y\n", {"#1"}, 100, "2025-03-20", json::array()},
    };
    // Each case gets a new Core over the same platform, and the expectations rely on its order
    // list holding only that case's orders.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Core core(platform_, db::browserDbOpener(), [](std::string_view, json) {});
        put("/mock/in/case.csv",
            "Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku,Lineitem name\n" + c.lines);
        const json answer = run(core, "import.shopifyFile", {{"path", "/mock/in/case.csv"}});
        json listed = json::array();
        // Each reported line is one record here, so `lastRecord` equals `record`.
        for (const json& line : c.listed)
            listed.push_back({{"record", line[0]}, {"lastRecord", line[0]}, {"reason", line[1]}, {"taken", line[2]}});
        EXPECT_EQ(answer.value("listed", json()), listed);
        EXPECT_EQ(answer["orders"], c.orders.size());
        json orders = run(core, "repository.listOrders", json::object());
        std::vector<std::string> numbers;
        for (const auto& order : orders) numbers.push_back(order["orderNumber"]);
        // Sorted because only the set of written orders is compared; each case lists its `orders`
        // already sorted.
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, c.orders);
        // The price and date checks apply to the order named first in the case, wherever it sits
        // in the listing.
        const auto first = std::find_if(orders.begin(), orders.end(),
                                        [&](const json& order) { return order["orderNumber"] == c.orders.at(0); });
        if (first == orders.end()) {
            ADD_FAILURE() << "the first order was not written";
            continue;
        }
        // An empty expected date stands for the date of the run, as read by todayUtc.
        EXPECT_EQ((*first)["orderDate"], c.date.empty() ? todayUtc() : c.date);
        EXPECT_EQ((*first)["items"].at(0)["unitPrice"], c.firstPrice);
    }
}

// 2000 orders over SKU-0 to SKU-6 (order % 7) give 2000 orders and 7 products. Once the import
// ends, the budget must be back at its idle use. The progress events must rise strictly in `done`
// and end with `done` equal to `total`.
TEST_F(CoreImportTest, ReportsProgressUpToTheEndAndGivesTheSessionsMemoryBack) {
    std::string csv = "Name,Lineitem quantity,Lineitem sku\n";
    for (int order = 0; order < 2000; ++order)
        csv += "#" + std::to_string(order) + ",1,SKU-" + std::to_string(order % 7) + "\n";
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

// The file is grown to a third of the budget, so it fits as text, but the import's records for it
// exceed what remains. The refusal must be the budget's own message, leave the budget at idle and
// write no orders.
TEST_F(CoreImportTest, AnImportBeyondTheSessionsMemoryIsRefusedAndWritesNothing) {
    std::string csv = "Name,Lineitem quantity,Lineitem sku\n";
    while (csv.size() < budget_.capacity() / 3) csv += "#" + std::to_string(csv.size()) + ",1,S\n";
    put("/mock/in/orders.csv", csv);  // the file fits, its orders as records do not
    const std::size_t idle = budget_.used();
    EXPECT_EQ(errorOf(core_, "import.shopifyFile", {{"path", "/mock/in/orders.csv"}}), budget_.refusal());
    EXPECT_EQ(budget_.used(), idle);
    EXPECT_EQ(run(core_, "repository.listOrders", json::object()), json::array());
}

// The JSON is cut off mid-object. The check and the restore must both surface the parser's
// message, containing "parse error", and the two messages must be the same text.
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
