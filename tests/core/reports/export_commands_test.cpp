/*
 * Drives the export and report commands through the command registry against a small shop and
 * checks the files they hand to the platform. Workbooks and CSV are read back by an independent
 * reader, PDFs by poppler's tools. The fixture puts the analytics and export commands on one
 * registry, collects every download and progress message, and fixes the export clock an hour
 * before April 2026 in UTC. Tests create records through repository commands, then call
 * store.refresh before exporting. They cover suggested file names, period handling, preview
 * counts, failures, a cancelled save dialog, logo loading and the label helpers.
 */
#include "core/api/export_commands.h"

#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "core/api/analytics_commands.h"
#include "core/api/command_fixture.h"
#include "core/calc/period.h"
#include "core/calc/unit_cost.h"
#include "core/data/format.h"
#include "core/platform/memory_platform.h"
#include "core/platform/scripted_desktop.h"
#include "core/reports/export_inputs.h"
#include "export_files.h"

namespace velmora::api {
namespace {

using nlohmann::json;
using platform::Download;
using reports::testing::readExport;
using reports::testing::sheetNamed;

// The shop: a T-shirt (cost 600) and a cap (no costs); two orders in March 2026, one of them
// cancelled, one today; an advertising expense (category 8, variable) in March.
class ExportCommandsTest : public testing::CommandTest {
protected:
    // The download callback appends every file the platform would save, so a test can check both
    // its content and how many were offered.
    ExportCommandsTest()
        : CommandTest(calc::computeUnitCost), browser_(VELMORA_TEST_RESOURCE_DIR, [this](Download download) {
              downloads_.push_back(std::move(download));
          }) {
        // The analytics commands share the registry, store and repository, so a test can compare a
        // preview with analytics.periodStats.
        registerAnalyticsCommands(registry_, store_, repo_);
        // Progress messages land in progress_ in the order sent. The clock returns 2026-03-31
        // 23:00 UTC, and the workbook file names take their date from it.
        registerExportCommands(
            registry_, store_, repo_, browser_, [this](const json& p) { progress_.push_back(p); },
            [] { return std::chrono::sys_days{std::chrono::year{2026} / 4 / 1} - std::chrono::hours(1); });
    }

    // Creates a product priced 3000 whose SKU is its code plus -S, then replaces its cost items
    // with one item per given cost; an empty list leaves it with no costs.
    Id product(const std::string& name, const std::string& code, std::vector<Yen> costs) {
        const json input = {{"productId", code},
                            {"sku", code + "-S"},
                            {"name", name},
                            {"category", ""},
                            {"variation", ""},
                            {"size", ""},
                            {"color", ""},
                            {"price", 3000},
                            {"imagePath", ""},
                            {"memo", ""},
                            {"saleStartDate", nullptr},
                            {"saleEndDate", nullptr},
                            {"isActive", true},
                            {"costMethod", "per_unit"},
                            {"breakEvenInitialCost", 0}};
        const Id id = call("repository.createProduct", {{"input", input}}).get<Id>();
        json items = json::array();
        for (const Yen cost : costs) items.push_back({{"label", "材料"}, {"unitAmount", cost}});
        call("repository.replaceCostItems", {{"productId", id}, {"items", items}});
        return id;
    }
    // Places a one-line order at unit price 3000 with a discount of 100 and a payment fee of 90.
    // Shipping defaults to 500; a test wanting revenue from products alone passes 0.
    void order(const std::string& number, const std::string& date, const std::string& status, Id productId,
               int quantity, const std::string& channel, const std::string& customer, Yen shipping = 500) {
        call("repository.createOrder",
             {{"input",
               {{"orderNumber", number},
                {"orderDate", date},
                {"status", status},
                {"channel", channel},
                {"paymentMethod", ""},
                {"customerName", customer},
                {"shippingIncome", shipping},
                {"discount", 100},
                {"paymentFee", 90},
                {"memo", ""},
                {"items",
                 json::array(
                     {{{"productId", productId}, {"variant", ""}, {"quantity", quantity}, {"unitPrice", 3000}}})}}}});
    }
    // Records an expense tied to no product and not common, in category 8 unless another id is
    // given.
    void expense(const std::string& date, Yen amount, const std::string& payee, Id category = 8) {
        call("repository.createExpense", {{"input",
                                           {{"expenseDate", date},
                                            {"amount", amount},
                                            {"categoryId", category},
                                            {"payee", payee},
                                            {"paymentMethod", ""},
                                            {"productId", nullptr},
                                            {"batchId", nullptr},
                                            {"isCommon", false},
                                            {"allocationMethod", "none"},
                                            {"allocationRatios", json::object()},
                                            {"receiptPath", ""},
                                            {"memo", ""}}}});
    }
    // March revenue comes from order #1 alone: 2 × 3000 − 100 + 500 = 6400.
    void buildShop() {
        shirt_ = product("Tシャツ", "P-1", {600});
        cap_ = product("帽子", "P-2", {});
        order("#1", "2026-03-05", "paid", shirt_, 2, "Shopify", "山田");
        order("#2", "2026-03-06", "cancelled", cap_, 1, "BASE", "佐藤");
        order("#3", todayIso(), "paid", cap_, 1, "BASE", "今日の客");
        expense("2026-03-10", 1200, "=cmd|calc");
        // Refreshes the store after the writes so exports and lists read the new records.
        call("store.refresh");
    }

    // Expects exactly one file and throws when none came, so a test never reads the back of an
    // empty list.
    const Download& onlyDownload() {
        EXPECT_EQ(downloads_.size(), 1u);
        if (downloads_.empty()) throw std::runtime_error("nothing downloaded");
        return downloads_.back();
    }

    platform::MemoryPlatform browser_;
    std::vector<Download> downloads_;
    std::vector<json> progress_;
    Id shirt_ = 0;
    Id cap_ = 0;
};

// Parameters for a custom range covering March 2026.
const json kMarch = {{"range", {{"start", "2026-03-01"}, {"end", "2026-03-31"}}}};

TEST_F(ExportCommandsTest, TheFinanceWorkbookOfAPeriodHoldsItsRecordsUnderTheSuggestedName) {
    buildShop();
    // The outcome reports the save, the suggested name built from the range, and a null error.
    const json outcome = call("export.financeWorkbook", kMarch);
    EXPECT_EQ(outcome,
              (json{{"saved", true}, {"fileName", "VELMORA-Finance-2026-03-01-2026-03-31.xlsx"}, {"error", nullptr}}));
    const auto& file = onlyDownload();
    EXPECT_EQ(file.fileName, "VELMORA-Finance-2026-03-01-2026-03-31.xlsx");
    const json book = readExport("xlsx", file.bytes);
    const json& dash = sheetNamed(book, "Dashboard");
    EXPECT_EQ(dash["cells"]["A1"]["value"], "VELMORA - 2026年3月1日 〜 2026年3月31日 損益サマリー");
    // Two shirts at 3000, less the 100 discount, plus 500 shipping.
    EXPECT_EQ(dash["cells"]["D3"]["value"], 6000 - 100 + 500);  // the cancelled order does not count
    const json& sales = sheetNamed(book, "Sales");
    EXPECT_EQ(sales["cells"]["B2"]["value"].get<std::string>().substr(0, 1), "#");
    EXPECT_TRUE(sales["cells"].contains("B3"));                                    // the cancelled line is listed
    EXPECT_FALSE(sales["cells"].contains("B4"));                                   // today's order is outside March
    EXPECT_EQ(sheetNamed(book, "Expenses")["cells"]["E2"]["value"], "=cmd|calc");  // a text cell, never a formula
    // The last progress message reports step 3.
    EXPECT_EQ(progress_.back()["step"], 3);

    downloads_.clear();
    // For the all period, the name spans 0000-01-01 to 9999-12-31, while the title shows the
    // all-period label instead of dates.
    EXPECT_EQ(call("export.financeWorkbook", {{"period", "all"}})["fileName"],
              "VELMORA-Finance-0000-01-01-9999-12-31.xlsx");
    EXPECT_EQ(sheetNamed(readExport("xlsx", onlyDownload().bytes), "Dashboard")["cells"]["A1"]["value"],
              "VELMORA - 全期間 損益サマリー");
}

TEST_F(ExportCommandsTest, APeriodTextNeverMakesTheSuggestedNameAPath) {
    buildShop();
    const json hostile = {{"range", {{"start", "a/b\\c:d*e?f\"g<h>i|j-../../../etc/passwd"}, {"end", "2026-03-31"}}}};
    const std::string safe = "VELMORA-Finance-a_b_c_d_e_f_g_h_i_j-.._.._.._etc_passwd-2026-03-31.xlsx";
    EXPECT_EQ(call("export.financeWorkbook", hostile)["fileName"], safe);
    EXPECT_EQ(onlyDownload().fileName, safe);
}

TEST_F(ExportCommandsTest, ReportCsvDependsOnTheReportType) {
    buildShop();
    const json custom = {{"start", "2026-03-01"}, {"end", "2026-03-31"}};
    struct Case {
        const char* type;
        const char* name;
        std::size_t rows;
        std::vector<std::string> secondRow;
    };
    // sales and monthly both write the sales CSV: the header plus the two March lines, the
    // cancelled one included. The expense CSV holds the one March expense with its payee defused.
    // products.csv carries no period and lists both products, the shirt with its unit cost of 600.
    const Case cases[] = {
        {"sales", "sales-2026-03-01-2026-03-31.csv", 3, {}},
        {"monthly", "sales-2026-03-01-2026-03-31.csv", 3, {}},
        {"expense",
         "expenses-2026-03-01-2026-03-31.csv",
         2,
         {"2026-03-10", "1200", "広告", "variable", "'=cmd|calc", "", "", "0", "none", ""}},
        {"product", "products.csv", 3, {"P-1", "P-1-S", "Tシャツ", "", "", "", "3000", "600", ""}},
    };
    for (const auto& c : cases) {
        // Downloads are cleared per case so onlyDownload sees only this type's file.
        downloads_.clear();
        const json outcome =
            call("export.reportCsv", {{"reportType", c.type}, {"period", "custom"}, {"custom", custom}});
        EXPECT_EQ(outcome["fileName"], c.name);
        const json read = readExport("csv", onlyDownload().bytes);
        // No report type writes a BOM or a line end after the last row.
        EXPECT_FALSE(read["bom"]);
        EXPECT_FALSE(read["finalNewline"]);
        EXPECT_EQ(read["rows"].size(), c.rows) << c.type;
        if (!c.secondRow.empty()) {
            EXPECT_EQ(read["rows"][1], json(c.secondRow)) << c.type;
        }
    }
}

TEST_F(ExportCommandsTest, AnEmptiedCustomDateStaysEmptyAndNothingFallsInside) {
    buildShop();
    const json noEnd = {{"period", "custom"}, {"custom", {{"start", "2026-03-01"}, {"end", ""}}}};
    const json preview = call("reports.preview", noEnd);
    // An empty end is kept as given rather than filled in, and then no sale falls inside the
    // range.
    EXPECT_EQ(preview["range"], (json{{"start", "2026-03-01"}, {"end", ""}}));
    EXPECT_EQ(preview["summary"]["totalRevenue"], 0);
    EXPECT_EQ(preview["saleLineCount"], 0);

    const json empty = {{"period", "custom"}, {"custom", {{"start", ""}, {"end", ""}}}};
    // Each missing date shows as a dash in the label and leaves an empty part in the file name;
    // the file holds the header alone.
    EXPECT_EQ(call("reports.preview", empty)["periodLabel"], "- 〜 -");
    json emptySales = empty;
    emptySales["reportType"] = "sales";
    EXPECT_EQ(call("export.reportCsv", emptySales)["fileName"], "sales--.csv");
    EXPECT_EQ(readExport("csv", downloads_.back().bytes)["rows"].size(), 1u);
    // An impossible date such as 30 February makes the preview fail with a message.
    EXPECT_NE(failure("reports.preview", {{"period", "custom"}, {"custom", {{"start", "2026-02-30"}, {"end", ""}}}}),
              "");
}

TEST_F(ExportCommandsTest, ThePreviewCountsWhatTheFilesHold) {
    buildShop();
    const json preview = call("reports.preview", {{"period", "all"}});
    EXPECT_EQ(preview["periodLabel"], "全期間");
    // Over all time, the three order lines count, the cancelled one included; both products rank,
    // and the single expense category gives one breakdown entry.
    EXPECT_EQ(preview["saleLineCount"], 3);
    EXPECT_EQ(preview["rankingCount"], 2);
    EXPECT_EQ(preview["breakdownCount"], 1);
    // The preview's revenue must equal what analytics computes for the same period.
    EXPECT_EQ(preview["summary"]["totalRevenue"], call("analytics.periodStats", {{"period", "all"}})["totalRevenue"]);
    ASSERT_GE(preview["recentMonths"].size(), 1u);
    EXPECT_EQ(preview["recentMonths"][0]["label"], "2026年3月");
}

TEST_F(ExportCommandsTest, ThePdfReportsCarryTitlePeriodAndTheMonthlyNote) {
    if (!reports::testing::haveTool("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
    buildShop();
    // A yearly report over the current month; the expected name takes its dates from the same
    // resolved period.
    const json outcome = call("export.reportPdf", {{"reportType", "yearly"}, {"period", "month"}});
    const auto range = calc::resolvePeriod("month");
    EXPECT_EQ(outcome["fileName"], "VELMORA-yearly-" + range.start + "-" + range.end + ".pdf");
    const reports::testing::TempFile file(onlyDownload().bytes, "r.pdf");
    const std::string text = reports::testing::runCommand("pdftotext '" + file.path() + "' -");
    EXPECT_NE(text.find("年次レポート"), std::string::npos);
    // The yearly report's text includes the English subtitle in capitals and the month-over-month
    // note.
    EXPECT_NE(text.find("MONTHLY FINANCIAL REPORT"), std::string::npos);
    EXPECT_NE(text.find("今月の前月比は売上 "), std::string::npos);

    downloads_.clear();
    // The profit-and-loss PDF is named after the range, lists the products sold, and carries no
    // month-over-month note.
    EXPECT_EQ(call("export.profitLossPdf", kMarch)["fileName"], "VELMORA-Report-2026-03-01-2026-03-31.pdf");
    const reports::testing::TempFile pl(onlyDownload().bytes, "p.pdf");
    const std::string plText = reports::testing::runCommand("pdftotext '" + pl.path() + "' -");
    EXPECT_NE(plText.find("損益レポート"), std::string::npos);
    EXPECT_NE(plText.find("Tシャツ"), std::string::npos);
    EXPECT_EQ(plText.find("今月の前月比"), std::string::npos);
}

// A month of many products or expense categories: sold without shipping, so the products'
// revenue is the whole revenue.
class MonthlyPdfTest : public ExportCommandsTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

// Reads a signed amount from its text. The sign comes from a leading minus, and every non-digit
// character, such as ¥ and commas, is dropped, so -¥1,234 gives -1234.
Yen yenOf(std::string text) {
    const bool negative = text.starts_with("-");
    std::erase_if(text, [](char c) { return c < '0' || c > '9'; });
    return (negative ? -1 : 1) * std::stoll(text);
}

// The amounts of a pdftotext -layout line, in order.
std::vector<Yen> amountsOf(const std::string& line) {
    std::vector<Yen> amounts;
    // An optional minus, the yen sign, then digits and commas.
    const std::regex amount("-?¥[\\d,]+");
    for (std::sregex_iterator it(line.begin(), line.end(), amount), end; it != end; ++it)
        amounts.push_back(yenOf(it->str()));
    return amounts;
}

// Product k costs k × 100 and sells k units at 3000 today with no shipping, so revenue is 3000 ×
// (1 + … + n) less 100 per order. Category c gets one expense of c × 1000 + 37.
TEST_P(MonthlyPdfTest, EachTableAddsUpToItsTileAndTheChartAndNoteStay) {
    if (!reports::testing::haveTool("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
    const auto [products, categories] = GetParam();
    for (int k = 1; k <= products; ++k) {
        const Id id = product("品目" + std::to_string(k), "P-" + std::to_string(k), {k * 100});
        order("#" + std::to_string(k), todayIso(), "paid", id, k, "BASE", "客", 0);
    }
    for (int c = 1; c <= categories; ++c) expense(todayIso(), c * 1000 + 37, "支払先", c);
    call("store.refresh");

    call("export.reportPdf", {{"reportType", "monthly"}, {"period", "month"}});
    const reports::testing::TempFile file(onlyDownload().bytes, "m.pdf");
    const std::string text = reports::testing::runCommand("pdftotext -layout '" + file.path() + "' -");
    std::istringstream lines(text);
    std::string line;
    enum class Part { Top, Tiles, Products, Expenses, After } part = Part::Top;
    Yen revenueTile = -1, expenseTile = -1, productRevenue = 0, expenseAmount = 0;
    int productRows = 0, expenseRows = 0;
    while (std::getline(lines, line)) {
        // The tiles' line holds both the revenue and expense labels. Later headings switch to the
        // product table, then the expense table, then the chart, after which amounts are ignored.
        if (line.find("総売上") != std::string::npos && line.find("総経費") != std::string::npos)
            part = Part::Tiles;
        else if (line.find("商品別売上") != std::string::npos)
            part = Part::Products;
        else if (line.find("経費内訳") != std::string::npos)
            part = Part::Expenses;
        else if (line.find("売上・経費・利益の推移") != std::string::npos)
            part = Part::After;
        // Lines without amounts, headings included, add nothing.
        const auto amounts = amountsOf(line);
        if (amounts.empty()) continue;
        // Only the first line with amounts after the tile labels holds the tiles' values: revenue
        // first, expenses second.
        if (part == Part::Tiles && revenueTile < 0) {
            ASSERT_GE(amounts.size(), 2u) << line;
            revenueTile = amounts[0];
            expenseTile = amounts[1];
        } else if (part == Part::Products) {
            productRevenue += amounts[0];  // the revenue column, before the cost
            ++productRows;
        } else if (part == Part::Expenses) {
            // Fold rows are summed with the others, so the sums match the tiles only when a fold
            // carries the total of the rows it stands for.
            expenseAmount += amounts[0];
            ++expenseRows;
        }
    }
    // For 3 products: 3000 × 6 − 3 × 100 = 17700.
    EXPECT_EQ(revenueTile, products * (products + 1) / 2 * 3000 - products * 100) << text;
    // For 11 categories: 1000 × 66 + 11 × 37 = 66407; with none it is 0.
    EXPECT_EQ(expenseTile, categories * (categories + 1) / 2 * 1000 + categories * 37) << text;
    EXPECT_EQ(productRevenue, revenueTile) << text;
    EXPECT_EQ(expenseAmount, expenseTile) << text;
    // Fewer drawn rows than records means at least one table folded.
    EXPECT_LT(productRows + expenseRows, products + categories) << "nothing was folded\n" << text;
    // The fold's label, the chart heading and the note must all still be on the page.
    EXPECT_NE(text.find("その他（"), std::string::npos) << text;
    EXPECT_NE(text.find("売上・経費・利益の推移"), std::string::npos) << text;
    EXPECT_NE(text.find("今月の前月比は売上"), std::string::npos) << text;
}

// Few products with many categories, the reverse, both many, and many products with no expenses.
INSTANTIATE_TEST_SUITE_P(ManyRows, MonthlyPdfTest,
                         ::testing::Values(std::pair{3, 11}, std::pair{20, 2}, std::pair{20, 11}, std::pair{30, 0}));

TEST_F(ExportCommandsTest, TheScreensWorkbooksTakeTheirFiltersAndTodaysUtcDate) {
    buildShop();
    // The search text is trimmed, so of the BASE orders only the cancelled #2 matches.
    EXPECT_EQ(call("export.salesWorkbook", {{"period", "all"}, {"channel", "BASE"}, {"search", "  佐藤 "}})["fileName"],
              "sales-2026-03-31.xlsx");  // an hour before April in UTC
    const json sales = sheetNamed(readExport("xlsx", onlyDownload().bytes), "Sales");
    // The sales table's first data row is row 9.
    EXPECT_EQ(sales["cells"]["B9"]["value"], "#2");
    EXPECT_FALSE(sales["cells"].contains("B10"));
    EXPECT_EQ(sales["cells"]["C2"]["value"], 0);  // the cancelled line counts in no total

    downloads_.clear();
    // The name again takes its date from the fixed clock, with no period in it.
    EXPECT_EQ(call("export.expensesWorkbook", {{"kind", "fixed"}})["fileName"], "expenses-2026-03-31.xlsx");
    const json expenses = sheetNamed(readExport("xlsx", onlyDownload().bytes), "Expenses");
    EXPECT_EQ(expenses["cells"]["C6"]["value"], 0);  // the variable expense is left out by the kind filter
    // The expenses table starts at row 8, so an absent A8 means no rows at all.
    EXPECT_FALSE(expenses["cells"].contains("A8"));
}

// One column of a workbook's table, from its first data row down to the first empty cell, as JSON texts.
std::vector<std::string> column(const json& sheet, char letter, int firstRow) {
    // Each value is kept as its JSON dump, so text keeps its quotes and never equals a number with
    // the same digits.
    std::vector<std::string> values;
    for (int row = firstRow;; ++row) {
        const std::string ref = letter + std::to_string(row);
        if (!sheet["cells"].contains(ref)) return values;
        values.push_back(sheet["cells"][ref]["value"].dump());
    }
}

TEST_F(ExportCommandsTest, TheScreensWorkbooksHoldTheRowsTheirListsShowForTheSameChoices) {
    buildShop();
    // A fixed-kind expense in category 10, so the kind filter has a row to keep.
    expense("2026-03-11", 3000, "Shopify Inc.", 10);  // a fixed cost
    call("store.refresh");
    // Asks store.list for the rows the screen would show, up to 500, and keeps one field of each
    // as JSON text.
    const auto listed = [this](const std::string& list, json query, const char* field) {
        query["list"] = list;
        query["limit"] = 500;
        std::vector<std::string> values;
        const json reply = call("store.list", query);
        for (const json& row : reply["rows"]) values.push_back(row[field].dump());
        return values;
    };
    // Exports with the given arguments and reads one column of the workbook's first sheet.
    const auto exported = [this](const std::string& command, const json& args, char letter, int firstRow) {
        downloads_.clear();
        call(command, args);
        return column(readExport("xlsx", onlyDownload().bytes)["sheets"][0], letter, firstRow);
    };
    const std::string cap = std::to_string(cap_);
    // Each pair holds the export's arguments and the list query meant to match them. Ideographic
    // spaces are trimmed from search text too, and a lower-case SKU matches as the upper-case
    // search does. A product given as digits becomes a numeric id, while other text passes through
    // unchanged. The month period becomes from and to dates.
    const std::pair<json, json> sales[] = {
        {{{"period", "all"}}, json::object()},
        {{{"channel", "BASE"}, {"product", cap}}, {{"filters", {{"channel", "BASE"}, {"productId", cap_}}}}},
        {{{"search", "\u3000山田 "}}, {{"search", "山田"}}},
        {{{"search", "帽子"}}, {{"search", "帽子"}}},    // a product name, as the screen searches
        {{{"search", "p-1-s"}}, {{"search", "P-1-S"}}},  // a SKU in another case
        {{{"product", "cap"}}, {{"filters", {{"productId", "cap"}}}}},
        {{{"period", "month"}},
         {{"from", calc::resolvePeriod("month").start}, {"to", calc::resolvePeriod("month").end}}},
    };
    // Order numbers sit in column B from row 9.
    for (const auto& [args, query] : sales) {
        EXPECT_EQ(exported("export.salesWorkbook", args, 'B', 9), listed("salesShown", query, "orderNumber")) << args;
    }
    // A category given as digits becomes a numeric id while other text passes through; the search
    // matches regardless of case.
    const std::pair<json, json> expenses[] = {
        {json::object(), json::object()},
        {{{"kind", "fixed"}}, {{"filters", {{"categoryKind", "fixed"}}}}},
        {{{"category", "8"}}, {{"filters", {{"categoryId", 8}}}}},
        {{{"category", "広告"}}, {{"filters", {{"categoryId", "広告"}}}}},
        {{{"search", "\u3000CMD"}}, {{"search", "cmd"}}},
    };
    // Payees sit in column E from row 8.
    for (const auto& [args, query] : expenses) {
        EXPECT_EQ(exported("export.expensesWorkbook", args, 'E', 8), listed("expenses", query, "payee")) << args;
    }
    // The cases are not empty by accident.
    EXPECT_EQ(exported("export.expensesWorkbook", {{"kind", "fixed"}}, 'E', 8),
              std::vector<std::string>{"\"Shopify Inc.\""});
    EXPECT_EQ(exported("export.salesWorkbook", {{"search", "\u3000山田 "}}, 'B', 9),
              std::vector<std::string>{"\"#1\""});
    EXPECT_EQ(exported("export.expensesWorkbook", {{"search", "\u3000CMD"}}, 'E', 8),
              std::vector<std::string>{"\"=cmd|calc\""});
}

TEST_F(ExportCommandsTest, AFileThatCannotBeBuiltRejectsTheCallAndSavesNothing) {
    // A platform whose resource folder does not exist has no fonts to offer the PDF.
    platform::MemoryPlatform noFonts("/nonexistent", [this](Download d) { downloads_.push_back(std::move(d)); });
    CommandRegistry registry;
    // A registry of its own with no progress callback and no clock, holding only the export
    // commands.
    registerExportCommands(registry, store_, repo_, noFonts, nullptr);
    // The failure comes out of the command as an exception, and nothing is offered for saving.
    EXPECT_THROW((*registry.find("export.profitLossPdf"))(kMarch), std::runtime_error);
    EXPECT_TRUE(downloads_.empty());
    // A report type of weekly is rejected with an exception.
    EXPECT_THROW(call("export.reportPdf", {{"reportType", "weekly"}, {"period", "all"}}), std::exception);
}

TEST_F(ExportCommandsTest, ACancelledDialogIsNotSavedAndNotAnError) {
    platform::ScriptedDesktop desktop;  // answers the save dialog with a cancel
    CommandRegistry registry;
    registerExportCommands(registry, store_, repo_, desktop, nullptr);
    // The reply still suggests the file name, with saved false and no error.
    EXPECT_EQ((*registry.find("export.reportCsv"))({{"reportType", "product"}, {"period", "all"}}),
              (json{{"saved", false}, {"fileName", "products.csv"}, {"error", nullptr}}));
    EXPECT_TRUE(desktop.files.empty());
}

TEST(LoadLogoBytes, ReadsTheLogoOnlyFromInsideTheConfigurationFolder) {
    platform::ScriptedDesktop desktop;
    // One file inside the configuration folder and one outside it.
    desktop.files["/home/u/.config/velmora/logo-1.png"] = {'P', 'N', 'G'};
    desktop.files["/etc/secret.png"] = {'S'};
    const auto logo = [&desktop](const std::string& path) {
        AppSettings settings;
        settings.logoPath = path;
        return reports::loadLogoBytes(desktop, settings);
    };
    EXPECT_EQ(logo("/home/u/.config/velmora/logo-1.png"), (platform::Bytes{'P', 'N', 'G'}));
    EXPECT_EQ(logo("/etc/secret.png"), std::nullopt);
    // A path that starts inside the folder but climbs out with .. is refused as well.
    EXPECT_EQ(logo("/home/u/.config/velmora/../../../etc/secret.png"), std::nullopt);
    EXPECT_EQ(logo("/home/u/.config/velmora/missing.png"), std::nullopt);
    EXPECT_EQ(logo(""), std::nullopt);
}

TEST(ExportLabels, PeriodLabelsUtcDatesAndTheMonthlyNote) {
    // The range from 0000-01-01 to 9999-12-31 stands for all time; other ranges give dates without
    // leading zeros.
    EXPECT_EQ(reports::formatPeriodLabel({"0000-01-01", "9999-12-31"}), "全期間");
    EXPECT_EQ(reports::formatPeriodLabel({"2026-03-01", "2026-03-31"}), "2026年3月1日 〜 2026年3月31日");
    using namespace std::chrono;
    // One minute before 1 May 2026 UTC is still 30 April.
    EXPECT_EQ(reports::todayUtcDate(sys_days{year{2026} / 5 / 1} - minutes(1)), "2026-04-30");

    calc::MonthComparison up;
    up.revenue.diffPct = 12.345;
    // The percentage is written with two decimals and a sign, so 12.345 becomes +12.35.
    EXPECT_EQ(reports::monthOverMonthNote(up), "今月の前月比は売上 +12.35% です（詳細はアプリで確認）");
    calc::MonthComparison down;
    down.revenue.diffPct = -40;
    EXPECT_EQ(reports::monthOverMonthNote(down), "今月の前月比は売上 -40.00% です（詳細はアプリで確認）");
    // A comparison with no percentage shows a dash in its place.
    EXPECT_EQ(reports::monthOverMonthNote({}), "今月の前月比は売上 —% です（詳細はアプリで確認）");
}

}  // namespace
}  // namespace velmora::api
