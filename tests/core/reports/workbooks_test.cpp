/*
 * Tests the Excel exports: the eight-sheet finance workbook, the single-sheet sales and expenses
 * workbooks, and the XlsxWorkbook/XlsxSheet writer beneath them. Each book is read back with
 * readExport into JSON that lists sheets with their cells (value and style), column widths,
 * merges, row heights, autofilter and frozen panes, and the helpers above the tests pick values
 * out of that JSON. shop() builds one small, self-consistent input whose figures the finance tests
 * check cell by cell. Other tests cover how rows carry on to numbered sheets when a row limit is
 * given, how user text is cleaned, cut and escaped, how header lengths set column widths, and
 * whether LibreOffice reads the same values.
 */
#include "core/reports/workbooks.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/reports/xlsx_writer.h"
#include "export_files.h"

// Records are written with designated initialisers naming only the members a case is about; the
// others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora::reports {
namespace {

using nlohmann::json;
using testing::readExport;
using testing::sheetNamed;

// Yen with thousands separators; a negative amount is shown in red with a leading minus.
const std::string kYen = "\"¥\"#,##0;[Red]-\"¥\"#,##0";

// Returns a reference, so the fallback for a cell that was never written has to be a static; an
// absent cell therefore reads as a null value in General format, not bold.
const json& cell(const json& sheet, const std::string& ref) {
    static const json none = {{"value", nullptr}, {"style", {{"numFmt", "General"}, {"bold", false}}}};
    // operator[] on a const json must not be given a missing key, hence the contains check first.
    return sheet["cells"].contains(ref) ? sheet["cells"][ref] : none;
}
json value(const json& sheet, const std::string& ref) { return cell(sheet, ref)["value"]; }
std::string numFmt(const json& sheet, const std::string& ref) { return cell(sheet, ref)["style"]["numFmt"]; }
// Returns the width of the first cols range that covers the column, or 0 when none does.
double width(const json& sheet, int column) {
    for (const auto& col : sheet["cols"]) {
        // The writer stores character widths with its padding (10 becomes 10.71).
        if (col["min"] <= column && column <= col["max"]) return std::floor(col["width"].get<double>());
    }
    return 0;
}
// Rows of the sheet that hold any cell.
std::set<int> rowsUsed(const json& sheet) {
    std::set<int> rows;
    for (const auto& [ref, ignored] : sheet["cells"].items())
        rows.insert(std::stoi(ref.substr(ref.find_first_of("0123456789"))));
    return rows;
}

// Every test product costs 3000 and gets the SKU "SKU-<id>"; only the id, code, name and active
// flag change from case to case.
Product product(Id id, std::string code, std::string name, bool active = true) {
    Product p;
    p.id = id;
    p.productId = std::move(code);
    p.sku = "SKU-" + std::to_string(id);
    p.name = std::move(name);
    p.price = 3000;
    p.costMethod = "per_unit";
    p.isActive = active;
    return p;
}

// Every line carries the same order-level figures (discount 500, shipping 800, fee 300), so
// summaries that add per line count them once for each line of an order.
SaleLine saleLine(Id orderId, std::string status, std::int64_t quantity, Yen unitPrice) {
    return {.id = orderId * 10,
            .orderId = orderId,
            .orderNumber = "#" + std::to_string(orderId),
            .date = "2026-02-03",
            .productId = 1,
            .quantity = quantity,
            .unitPrice = unitPrice,
            .lineSubtotal = quantity * unitPrice,
            .orderDiscount = 500,
            .shippingIncome = 800,
            .paymentFee = 300,
            .channel = "Shopify",
            .paymentMethod = "card",
            .customerName = "顧客",
            .status = std::move(status),
            .memo = ""};
}

// A small shop: a product with cost items, one without (but with a lot), a ranking row of a
// product that is gone, a month without revenue; one paid line unless other lines are given.
FinanceWorkbookInput shop(std::vector<SaleLine> lines = {saleLine(1, "paid", 2, 5000)}) {
    FinanceWorkbookInput in;
    in.companyName = "テスト商店";
    in.periodLabel = "全期間";
    // The figures agree with each other: 10000 - 500 + 800 = 10300, 10300 - 3000 = 7300 and 7300 -
    // 1200 = 6100; the percentages are 7300/10300 and 6100/10300, which the Dashboard shows
    // divided by 100.
    in.stats = {.goodsRevenue = 10000,
                .discount = 500,
                .shippingIncome = 800,
                .totalRevenue = 10300,
                .unitsSold = 5,
                .cogs = 3000,
                .grossProfit = 7300,
                .otherExpenses = 1200,
                .netProfit = 6100,
                .grossMarginPct = 70.87,
                .netMarginPct = 59.22};
    // The second product is inactive and has no entry in unitCosts, so the Products sheet shows 無効
    // and a unit cost of 0 in its row.
    in.products = {product(1, "P-1", "Tシャツ"), product(2, "P-2", "帽子", false)};
    in.costItemsByProduct[1] = {{.id = 1, .productId = 1, .label = "生地", .unitAmount = 400},
                                {.id = 2, .productId = 1, .label = "印刷", .unitAmount = 200}};
    // The batch's cost items add up to 5000 + 2500 = 7500, which the Product Costs sheet shows as
    // one lot total under the label 帽子 (初回).
    in.batchesByProduct[2] = {{.id = 7,
                               .productId = 2,
                               .batchName = "初回",
                               .quantity = 10,
                               .costItems = {{.id = 1, .batchId = 7, .label = "型", .amount = 5000},
                                             {.id = 2, .batchId = 7, .label = "刺繍", .amount = 2500}}}};
    in.unitCosts[1] = 600;
    in.saleLines = std::move(lines);
    // With no category, the common expense leaves the category name and kind cells empty.
    Expense common{
        .id = 1, .expenseDate = "2026-02-10", .amount = 1200, .isCommon = true, .allocationMethod = "revenue"};
    // Tied to product 1 and batch 7, which show up as G3 and H3 on the Expenses sheet.
    Expense tied{.id = 2,
                 .expenseDate = "2026-02-11",
                 .amount = 800,
                 .productId = 1,
                 .batchId = 7,
                 .allocationMethod = "none",
                 .categoryName = "広告",
                 .categoryKind = "fixed"};
    in.expenses = {common, tied};
    Order order{.id = 1,
                .orderNumber = "#1",
                .orderDate = "2026-02-03",
                .status = "paid",
                .channel = "Shopify",
                .shippingIncome = 800,
                .discount = 500,
                .paymentFee = 300};
    // The Orders sheet lists these as "productId × quantity @ unitPrice" joined by " / "; goods
    // total 2×4000 + 1×2000 = 10000, plus shipping 800 minus discount 500 = 10300.
    order.items = {{.id = 1, .orderId = 1, .productId = 1, .quantity = 2, .unitPrice = 4000},
                   {.id = 2, .orderId = 1, .productId = 2, .quantity = 1, .unitPrice = 2000}};
    in.orders = std::vector{order};
    // Product 99 is not among the products, so its ranking row keeps its figures but gets empty
    // code and name cells.
    in.ranking = {{.productId = 1,
                   .revenue = 10000,
                   .quantity = 2,
                   .cogs = 1200,
                   .netProfit = 7000,
                   .netMarginPct = 70,
                   .grossProfit = 8800,
                   .grossMarginPct = 88},
                  {.productId = 99,
                   .revenue = 100,
                   .quantity = 1,
                   .cogs = 0,
                   .netProfit = 50,
                   .netMarginPct = 50,
                   .grossProfit = 100,
                   .grossMarginPct = 100}};
    // January has no revenue, so its margin cell must come out as 0 rather than a division by
    // zero; February's is 5300/10300.
    in.monthlySummary = {
        {.month = "2026-01", .revenue = 0, .expenses = 300, .netProfit = -300},
        {.month = "2026-02", .revenue = 10300, .expenses = 2000, .cogs = 3000, .grossProfit = 7300, .netProfit = 5300}};
    return in;
}

// Beyond the sheet list and properties, this samples the key cells of each sheet: values, number
// formats, header style, filter range, frozen row and widths.
TEST(FinanceWorkbook, HasTheEightSheetsWithTheirFiguresFormatsAndLayout) {
    const json book = readExport("xlsx", buildExcelWorkbook(shop()));
    std::vector<std::string> names;
    for (const auto& sheet : book["sheets"]) names.push_back(sheet["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Dashboard", "Sales", "Expenses", "Products", "Product Costs", "Orders",
                                               "Profit Analysis", "Monthly Summary"}));
    EXPECT_EQ(book["properties"]["creator"], "VELMORA Finance");
    EXPECT_FALSE(book["properties"]["created"].is_null());

    const json& dash = sheetNamed(book, "Dashboard");
    EXPECT_EQ(value(dash, "A1"), "テスト商店 - 全期間 損益サマリー");
    EXPECT_EQ(dash["merges"], json({"A1:F1"}));
    EXPECT_EQ(dash["rowHeights"]["1"], 28);
    EXPECT_EQ(cell(dash, "A1")["style"]["fontSize"], 14);
    EXPECT_EQ(cell(dash, "A1")["style"]["fontColor"], "FF111111");
    EXPECT_EQ(value(dash, "B3"), "総売上");
    EXPECT_TRUE(cell(dash, "B3")["style"]["bold"]);
    EXPECT_EQ(value(dash, "D3"), 10300);
    EXPECT_EQ(numFmt(dash, "D3"), kYen);
    EXPECT_EQ(cell(dash, "D3")["style"]["horizontal"], "right");
    EXPECT_EQ(value(dash, "B12"), "純利益率");
    // netMarginPct 59.22 is written as the fraction 0.5922 so that the 0.00% format shows it
    // correctly.
    EXPECT_NEAR(value(dash, "D12").get<double>(), 0.5922, 1e-12);
    EXPECT_EQ(numFmt(dash, "D12"), "0.00%");
    EXPECT_EQ(value(dash, "D13"), 5);
    EXPECT_EQ(numFmt(dash, "D13"), "#,##0");
    for (int col = 1; col <= 5; ++col) EXPECT_EQ(width(dash, col), 10) << col;
    EXPECT_TRUE(dash["autofilter"].is_null());
    EXPECT_TRUE(dash["freeze"].is_null());

    const json& sales = sheetNamed(book, "Sales");
    const json& header = cell(sales, "A1")["style"];
    EXPECT_EQ(value(sales, "A1"), "日付");
    EXPECT_TRUE(header["bold"]);
    EXPECT_EQ(header["fontColor"], "FFFFFFFF");
    EXPECT_EQ(header["fill"], json({{"pattern", "solid"}, {"color", "FF111111"}}));
    EXPECT_EQ(header["horizontal"], "center");
    EXPECT_EQ(header["vertical"], "center");
    EXPECT_EQ(header["border"], json({{"bottom", "thin"}, {"color", "FF444444"}}));
    EXPECT_EQ(value(sales, "J1"), "チャネル");
    EXPECT_EQ(value(sales, "A2"), "2026-02-03");
    EXPECT_EQ(numFmt(sales, "A2"), "yyyy/m/d");
    EXPECT_EQ(value(sales, "C2"), 1);
    EXPECT_EQ(numFmt(sales, "D2"), "#,##0");
    EXPECT_EQ(numFmt(sales, "I2"), kYen);
    EXPECT_EQ(sales["autofilter"], "A1:N1");
    EXPECT_EQ(sales["freeze"]["ySplit"], 1);
    EXPECT_EQ(sales["freeze"]["xSplit"], 0);
    EXPECT_EQ(width(sales, 1), 10);  // 日付
    // 決済手数料 has five characters, which makes the column one wider than the minimum of 10.
    EXPECT_EQ(width(sales, 9), 11);  // 決済手数料

    const json& expenses = sheetNamed(book, "Expenses");
    EXPECT_EQ(value(expenses, "C2"), nullptr);  // no category: empty cells
    EXPECT_EQ(value(expenses, "D2"), nullptr);
    EXPECT_EQ(value(expenses, "I2"), "はい");
    EXPECT_EQ(value(expenses, "G3"), 1);
    EXPECT_EQ(value(expenses, "H3"), 7);
    EXPECT_EQ(value(expenses, "D3"), "fixed");
    EXPECT_EQ(expenses["autofilter"], "A1:K1");

    const json& products = sheetNamed(book, "Products");
    EXPECT_EQ(value(products, "A2"), "P-1");
    EXPECT_EQ(value(products, "I2"), 600);
    EXPECT_EQ(value(products, "I3"), 0);  // no unit cost known
    EXPECT_EQ(value(products, "J3"), "無効");
    EXPECT_EQ(numFmt(products, "G2"), kYen);
    EXPECT_EQ(width(products, 9), 13);  // 1個あたり原価

    const json& costs = sheetNamed(book, "Product Costs");
    EXPECT_EQ(value(costs, "D2"), "生地");
    EXPECT_EQ(value(costs, "D3"), "印刷");
    EXPECT_EQ(value(costs, "D4"), "(原価項目なし)");
    EXPECT_EQ(value(costs, "E4"), 0);
    EXPECT_EQ(value(costs, "C5"), "帽子 (初回)");
    EXPECT_EQ(value(costs, "D5"), "ロット合計");
    EXPECT_EQ(value(costs, "E5"), 7500);

    const json& orders = sheetNamed(book, "Orders");
    // productId × quantity @ unitPrice for each item, in the order's item order.
    EXPECT_EQ(value(orders, "G2"), "1 × 2 @ 4000 / 2 × 1 @ 2000");
    EXPECT_EQ(value(orders, "H2"), 10000);
    EXPECT_EQ(value(orders, "L2"), 10300);  // the fee is not subtracted
    EXPECT_EQ(numFmt(orders, "B2"), "yyyy/m/d");

    const json& profit = sheetNamed(book, "Profit Analysis");
    EXPECT_EQ(value(profit, "B2"), "Tシャツ");
    EXPECT_EQ(value(profit, "I2"), -1800);
    EXPECT_NEAR(value(profit, "H2").get<double>(), 0.88, 1e-12);
    EXPECT_EQ(value(profit, "B3"), nullptr);  // product no longer there
    EXPECT_EQ(value(profit, "C3"), nullptr);

    const json& monthly = sheetNamed(book, "Monthly Summary");
    EXPECT_EQ(value(monthly, "A2"), "2026-01");
    EXPECT_EQ(value(monthly, "G2"), 0);
    EXPECT_NEAR(value(monthly, "G3").get<double>(), 5300.0 / 10300.0, 1e-12);
    EXPECT_EQ(numFmt(monthly, "G3"), "0.00%");
}

TEST(FinanceWorkbook, EmptyListsLeaveHeaderRowsAndElevenZeroLines) {
    // An input with every list empty and every figure left at its default must still produce all
    // the sheets.
    FinanceWorkbookInput empty;
    empty.companyName = "VELMORA";
    empty.periodLabel = "- 〜 -";
    const json book = readExport("xlsx", buildExcelWorkbook(empty));
    const json& dash = sheetNamed(book, "Dashboard");
    // The Dashboard's eleven figure rows, 3 to 13, are written as 0 instead of being left out.
    for (int row = 3; row <= 13; ++row) EXPECT_EQ(value(dash, "D" + std::to_string(row)), 0) << row;
    for (const char* name :
         {"Sales", "Expenses", "Products", "Product Costs", "Orders", "Profit Analysis", "Monthly Summary"}) {
        const json& sheet = sheetNamed(book, name);
        // Only the header row is written, and the filter still sits on it.
        EXPECT_EQ(rowsUsed(sheet), std::set<int>{1}) << name;
        EXPECT_TRUE(sheet["autofilter"].get<std::string>().starts_with("A1:")) << name;
    }
}

// Only paid lines add to the summary: goods 2×1000 + 1×3000 = 5000, discount 500×2, shipping
// 800×2, fee 300×2, units 3; the cancelled and refunded lines are listed but not counted.
TEST(SalesWorkbook, SumsCountedLinesOncePerLineAndListsEveryLine) {
    const std::vector<SaleLine> lines{saleLine(1, "paid", 2, 1000), saleLine(1, "paid", 1, 3000),
                                      saleLine(2, "cancelled", 9, 9999), saleLine(3, "refunded", 9, 9999)};
    const json sheet = sheetNamed(readExport("xlsx", buildSalesWorkbook(lines)), "Sales");
    EXPECT_EQ(value(sheet, "A1"), "VELMORA - 売上一覧");
    EXPECT_TRUE(sheet["merges"].empty());
    EXPECT_EQ(sheet["rowHeights"]["1"], 26);
    // The six summary rows fill rows 2 to 7, which puts the table header on row 8 and the four
    // lines on rows 9 to 12.
    const std::pair<const char*, json> summary[] = {{"総売上（商品 - 値引 + 送料）", 5000 - 1000 + 1600},
                                                    {"商品売上", 5000},
                                                    {"値引", 1000},
                                                    {"送料収入", 1600},
                                                    {"決済手数料", 600},
                                                    {"販売個数", 3}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(value(sheet, "A" + std::to_string(k + 2)), summary[k].first);
        EXPECT_EQ(value(sheet, "C" + std::to_string(k + 2)), summary[k].second) << summary[k].first;
        EXPECT_TRUE(cell(sheet, "C" + std::to_string(k + 2))["style"]["bold"]);
    }
    EXPECT_EQ(numFmt(sheet, "C7"), "#,##0");
    EXPECT_EQ(value(sheet, "A8"), "日付");
    EXPECT_EQ(value(sheet, "M12"), "refunded");  // every line listed
    EXPECT_EQ(sheet["autofilter"], "A8:N8");
    EXPECT_EQ(sheet["freeze"]["ySplit"], 8);
}

// Totals are 4500; fixed 3000; variable 1000 + 500 = 1500, since the uncategorised expense joins
// the variable one; common 1000; count 3; the table header therefore sits on row 7.
TEST(ExpensesWorkbook, CountsAnExpenseWithoutCategoryAsVariable) {
    Expense none{.id = 1, .expenseDate = "2026-02-01", .amount = 1000, .isCommon = true};
    Expense fixed{
        .id = 2, .expenseDate = "2026-02-02", .amount = 3000, .categoryName = "家賃", .categoryKind = "fixed"};
    Expense variable{
        .id = 3, .expenseDate = "2026-02-03", .amount = 500, .categoryName = "送料", .categoryKind = "variable"};
    const std::vector<Expense> expenses{none, fixed, variable};
    const json sheet = sheetNamed(readExport("xlsx", buildExpensesWorkbook(expenses)), "Expenses");
    EXPECT_EQ(value(sheet, "A1"), "VELMORA - 経費一覧");
    EXPECT_EQ(value(sheet, "C2"), 4500);
    EXPECT_EQ(value(sheet, "C3"), 3000);
    EXPECT_EQ(value(sheet, "C4"), 1500);
    EXPECT_EQ(value(sheet, "A5"), "共通経費（按分対象）");
    EXPECT_EQ(value(sheet, "C5"), 1000);
    EXPECT_EQ(value(sheet, "C6"), 3);
    EXPECT_EQ(value(sheet, "A7"), "日付");
    // The first listed expense has no category, so its category cell is empty.
    EXPECT_EQ(value(sheet, "C8"), nullptr);
    EXPECT_EQ(sheet["autofilter"], "A7:K7");
    EXPECT_EQ(sheet["freeze"]["ySplit"], 7);
}

// Paid lines of 1,000 yen, each named in its memo so that it can be found wherever it went.
std::vector<SaleLine> numberedLines(int count) {
    std::vector<SaleLine> lines;
    for (int k = 1; k <= count; ++k) {
        lines.push_back(saleLine(k, "paid", 1, 1000));
        lines.back().memo = "line " + std::to_string(k);
    }
    return lines;
}

// The memos (column N) of the sheet's rows from `row` down to the first row without one.
std::vector<std::string> memosFrom(const json& sheet, int row) {
    // Stops at the first cell that is not a string, so an empty row or the end of the sheet ends
    // the list.
    std::vector<std::string> memos;
    for (; value(sheet, "N" + std::to_string(row)).is_string(); ++row)
        memos.push_back(value(sheet, "N" + std::to_string(row)));
    return memos;
}

std::vector<std::string> sheetNames(const json& book) {
    std::vector<std::string> names;
    for (const auto& sheet : book["sheets"]) names.push_back(sheet["name"]);
    return names;
}

// Sheets of five rows: the header and four lines (the small shop's other tables fit). Every line
// is on exactly one sheet, in order, and every sheet of the table starts with the same header,
// filter, frozen row and widths.
TEST(SheetContinuation, LinesPastASheetsLastRowContinueOnNumberedSheetsUnderTheSameHeader) {
    const struct {
        int lines;
        std::vector<std::string> salesSheets;
    } cases[] = {{0, {"Sales"}}, {4, {"Sales"}}, {5, {"Sales", "Sales (2)"}}, {9, {"Sales", "Sales (2)", "Sales (3)"}}};
    for (const auto& c : cases) {
        // The second argument is the row limit per sheet; Product Costs in shop() needs exactly
        // rows 1 to 5, so only Sales is split.
        const json book = readExport("xlsx", buildExcelWorkbook(shop(numberedLines(c.lines)), 5));
        std::vector<std::string> expectedNames{"Dashboard"};
        expectedNames.insert(expectedNames.end(), c.salesSheets.begin(), c.salesSheets.end());
        expectedNames.insert(expectedNames.end(),
                             {"Expenses", "Products", "Product Costs", "Orders", "Profit Analysis", "Monthly Summary"});
        EXPECT_EQ(sheetNames(book), expectedNames) << c.lines;
        std::vector<std::string> memos;
        for (const auto& name : c.salesSheets) {
            const json& sheet = sheetNamed(book, name);
            EXPECT_EQ(value(sheet, "A1"), "日付") << name;
            EXPECT_EQ(value(sheet, "N1"), "メモ") << name;
            EXPECT_TRUE(cell(sheet, "A1")["style"]["bold"]) << name;
            EXPECT_EQ(sheet["autofilter"], "A1:N1") << name;
            EXPECT_EQ(sheet["freeze"]["ySplit"], 1) << name;
            EXPECT_EQ(width(sheet, 9), 11) << name;
            // The set is ordered, so rbegin gives the highest row that was used.
            EXPECT_LE(*rowsUsed(sheet).rbegin(), 5) << name;
            const auto held = memosFrom(sheet, 2);
            memos.insert(memos.end(), held.begin(), held.end());
            // A sheet that holds no lines has no I2 cell to check.
            if (!held.empty()) {
                EXPECT_EQ(numFmt(sheet, "I2"), kYen) << name;
            }
        }
        std::vector<std::string> expected;
        for (int k = 1; k <= c.lines; ++k) expected.push_back("line " + std::to_string(k));
        EXPECT_EQ(memos, expected) << c.lines;
    }
}

// The sales workbook's summary and header take the first sheet's first eight rows; the summary
// counts the lines of every sheet.
TEST(SheetContinuation, TheSalesSummaryCountsTheLinesOfEverySheet) {
    const json book = readExport("xlsx", buildSalesWorkbook(numberedLines(12), "売上一覧", 10));
    EXPECT_EQ(sheetNames(book), (std::vector<std::string>{"Sales", "Sales (2)", "Sales (3)"}));
    const json& first = sheetNamed(book, "Sales");
    EXPECT_EQ(value(first, "C3"), 12000);  // 商品売上
    EXPECT_EQ(value(first, "C7"), 12);     // 販売個数
    EXPECT_EQ(value(first, "A8"), "日付");
    EXPECT_EQ(memosFrom(first, 9), (std::vector<std::string>{"line 1", "line 2"}));
    const json& second = sheetNamed(book, "Sales (2)");
    EXPECT_EQ(value(second, "A1"), "日付");
    EXPECT_EQ(second["freeze"]["ySplit"], 1);
    EXPECT_EQ(memosFrom(second, 2).front(), "line 3");
    EXPECT_EQ(memosFrom(second, 2).size(), 9u);
    EXPECT_EQ(memosFrom(sheetNamed(book, "Sales (3)"), 2), (std::vector<std::string>{"line 12"}));
}

// A name of Excel's longest gives up whole characters at its end for the number.
TEST(SheetContinuation, ANumberedNameStaysWithinThirtyOneCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz0"},
        {"売上一覧売上一覧売上一覧売上一覧売上一覧売上一覧売上一覧売上一",
         "売上一覧売上一覧売上一覧売上一覧売上一覧売上一覧売上一"},
        {"Sales", "Sales"}};
    for (const auto& [name, kept] : cases) {
        // A limit of 2 rows leaves room for the header and one value, so three values make three
        // sheets.
        XlsxWorkbook workbook(2);
        XlsxSheet sheet = workbook.addSheet(name);
        constexpr std::array<std::string_view, 1> headers = {"n"};
        sheet.startTable(headers, {});
        for (int k = 0; k < 3; ++k) sheet.appendRow(std::array<CellValue, 1>{double(k)});
        EXPECT_EQ(sheetNames(readExport("xlsx", workbook.finish())),
                  (std::vector<std::string>{name, kept + " (2)", kept + " (3)"}));
    }
}

// At the format's own limit: the 1,048,576th row is the sheet's last, the next goes on.
TEST(SheetContinuation, AtTheFormatsLimitTheNextRowGoesOnTheSecondSheet) {
    XlsxWorkbook workbook;
    XlsxSheet sheet = workbook.addSheet("Numbers");
    constexpr std::array<std::string_view, 1> headers = {"n"};
    sheet.startTable(headers, {});
    // The expected JSON below traces it: values 0 to 1048574 fill rows 2 to 1048576 of the first
    // sheet, and values 1048575 and 1048576 go on rows 2 and 3 of the second.
    const std::uint32_t rows = MAX_SHEET_ROWS + 1;  // one more than a sheet holds under its header
    for (std::uint32_t k = 0; k < rows; ++k) sheet.appendRow(std::array<CellValue, 1>{double(k)});
    const json read = readExport("xlsx-rows", workbook.finish());
    EXPECT_EQ(read["sheets"], json::parse(R"json([
        {"name": "Numbers", "rows": 1048576, "lastRow": 1048576, "lastA": 1048574.0},
        {"name": "Numbers (2)", "rows": 3, "lastRow": 3, "lastA": 1048576.0}])json"));
}

// The 40000-character memo is cut to 32766 bytes followed by an ellipsis, the bad 0xC3 byte
// becomes U+FFFD, markup stays literal text, and the NaN and infinite margins are written as 0.
TEST(Workbooks, UserTextIsCleanedAndCutToACellAndNumbersAreFinite) {
    SaleLine line = saleLine(1, "paid", 2, 5000);
    line.memo = std::string(40000, 'x');
    line.customerName = "bad \xC3 byte <b>&amp;</b>";
    FinanceWorkbookInput in = shop({line});
    in.stats.grossMarginPct = std::numeric_limits<double>::quiet_NaN();
    in.stats.netMarginPct = std::numeric_limits<double>::infinity();
    const json book = readExport("xlsx", buildExcelWorkbook(in));
    const json& sales = sheetNamed(book, "Sales");
    const std::string memo = value(sales, "N2");
    EXPECT_EQ(memo.size(), 32766u + std::string("…").size());
    EXPECT_TRUE(memo.ends_with("…"));
    EXPECT_EQ(value(sales, "L2"), "bad \xEF\xBF\xBD byte <b>&amp;</b>");
    EXPECT_EQ(value(sheetNamed(book, "Dashboard"), "D11"), 0);
    EXPECT_EQ(value(sheetNamed(book, "Dashboard"), "D12"), 0);
}

// Texts as the user may hold them and as a reader of the workbook gets them back: characters
// that XML 1.0 cannot carry travel as the format's escapes; only ill-formed bytes are replaced.
struct AwkwardText {
    std::string written;
    std::string read;
};
std::vector<AwkwardText> awkwardTexts() {
    const auto same = [](std::string text) { return AwkwardText{text, text}; };
    // Noncharacters, C0 controls, NUL, CR/LF/tab and literal text shaped like the format's _xHHHH_
    // escape must all come back unchanged, so the writer has to escape a literal escape as well.
    return {same("U+FFFE \xEF\xBF\xBE in a name"),
            same("U+FFFF \xEF\xBF\xBF at the end \xEF\xBF\xBF"),
            same("start of heading \x01 and escape \x1B"),
            same(std::string("nul \0 inside", 12)),
            same("carriage return \r\n and tab \t kept"),
            same("looks like an escape _x0041_ and _x005F_ and _x00e9_"),
            same("_x0001_"),
            same("\xEF\xBF\xBE_x0041_\x02"),
            same("plain 商品 _x00 _xZZZZ_ x0041_"),
            {"encoded surrogate \xED\xA0\x80!", "encoded surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"}};
}

TEST(Workbooks, TextThatXmlCannotCarryReadsBackAsWrittenAndNoRowIsLost) {
    const auto texts = awkwardTexts();
    std::vector<SaleLine> lines;
    FinanceWorkbookInput in = shop();
    // Sets the company name so that the Dashboard title, a merged cell outside any table, is
    // covered too.
    in.companyName = texts[0].written;
    in.expenses.clear();
    in.products.clear();
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const Id id = static_cast<Id>(k + 1);
        SaleLine line = saleLine(id, "paid", 1, 1000);
        line.memo = texts[k].written;
        // Shifted by one text so that each row holds two different awkward texts in two different
        // columns.
        line.customerName = texts[(k + 1) % texts.size()].written;
        lines.push_back(line);
        in.expenses.push_back({.id = id,
                               .expenseDate = "2026-02-01",
                               .amount = 100,
                               .payee = texts[k].written,
                               .memo = texts[k].written});
        in.products.push_back(product(id, "P-" + std::to_string(id), texts[k].written));
    }
    // A last row after them all: a reader that stops at a bad character loses it.
    lines.push_back(saleLine(99, "paid", 1, 1000));
    lines.back().memo = "the last line";
    in.saleLines = lines;

    const json book = readExport("xlsx", buildExcelWorkbook(in));
    EXPECT_EQ(value(sheetNamed(book, "Dashboard"), "A1"), texts[0].read + " - 全期間 損益サマリー");
    const json& sales = sheetNamed(book, "Sales");
    const json& expenses = sheetNamed(book, "Expenses");
    const json& products = sheetNamed(book, "Products");
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string row = std::to_string(k + 2);
        EXPECT_EQ(value(sales, "N" + row), texts[k].read) << row;
        EXPECT_EQ(value(sales, "L" + row), texts[(k + 1) % texts.size()].read) << row;
        EXPECT_EQ(value(sales, "D" + row), 1) << row;  // the row's figures stay with it
        EXPECT_EQ(value(expenses, "E" + row), texts[k].read) << row;
        EXPECT_EQ(value(expenses, "K" + row), texts[k].read) << row;
        EXPECT_EQ(value(products, "C" + row), texts[k].read) << row;
        EXPECT_EQ(value(products, "A" + row), "P-" + std::to_string(k + 1)) << row;
    }
    EXPECT_EQ(value(sales, "N" + std::to_string(texts.size() + 2)), "the last line");

    // The one-sheet workbooks write their cells the same way.
    lines.resize(2);
    // Only two lines remain; after the summary (rows 2–7) and the header (row 8) they fall on rows
    // 9 and 10.
    const json salesBook = sheetNamed(readExport("xlsx", buildSalesWorkbook(lines, texts[1].written)), "Sales");
    EXPECT_EQ(value(salesBook, "A1"), "VELMORA - " + texts[1].read);
    EXPECT_EQ(value(salesBook, "N9"), texts[0].read);
    EXPECT_EQ(value(salesBook, "N10"), texts[1].read);
    const json expensesBook = sheetNamed(readExport("xlsx", buildExpensesWorkbook(in.expenses)), "Expenses");
    EXPECT_EQ(value(expensesBook, "K8"), texts[0].read);
    // The expenses header is on row 7, so expense k (from 0) is on row 8 + k and the last one is
    // on row 7 + size.
    EXPECT_EQ(value(expensesBook, "K" + std::to_string(7 + texts.size())), texts.back().read);
}

// Width is the header's character count plus 6, kept between 10 and 28: 4 → 10, 5 → 11, 7 → 13, 21
// → 27, 22 → 28, and 26 letters → 28.
TEST(Workbooks, ColumnWidthsFollowTheHeaderLengthBetweenTenAndTwentyEight) {
    const std::pair<std::string_view, double> cases[] = {{"", 10},
                                                         {"日付", 10},
                                                         {"送料収入", 10},
                                                         {"決済手数料", 11},
                                                         {"ステータス", 11},
                                                         {"按分方法です", 12},
                                                         {"1個あたり原価", 13},
                                                         {"とても長いヘッダーの名前が二十一文字ある列", 27},
                                                         {"とても長いヘッダーの名前が二十二文字ある列です", 28},
                                                         {"abcdefghijklmnopqrstuvwxyz", 28}};
    std::vector<std::string_view> headers;
    for (const auto& c : cases) headers.push_back(c.first);
    XlsxWorkbook workbook;
    XlsxSheet sheet = workbook.addSheet("W");
    sheet.startTable(headers, {});
    const json read = sheetNamed(readExport("xlsx", workbook.finish()), "W");
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(width(read, static_cast<int>(k + 1)), cases[k].second) << cases[k].first;
}

// LibreOffice's reading of each sheet: its rows of cell values (the values, not as formatted),
// empty rows kept so that row numbers hold.
using SheetRows = std::vector<std::vector<std::string>>;
// Writes the book to a temporary file and converts it with headless LibreOffice, using a profile
// kept inside the same folder, into one CSV file per sheet. Each CSV is parsed back into rows and
// keyed by sheet name.
std::map<std::string, SheetRows> readWithLibreOffice(const WorkbookFile& book) {
    const testing::TempFile file(
        platform::gatherBytes([&book](const platform::ByteSink& write) { book.writeTo(write); }), "book.xlsx");
    const std::filesystem::path folder = std::filesystem::path(file.path()).parent_path();
    // Comma, double quote, UTF-8, from line 1, raw values, every sheet into "book-<sheet>.csv".
    const std::string filter = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";
    testing::runCommand("soffice -env:UserInstallation=file://" + folder.string() +
                        "/profile --headless --convert-to '" + filter + "' --outdir '" + folder.string() + "' '" +
                        file.path() + "' >/dev/null 2>&1");
    std::map<std::string, SheetRows> sheets;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("book-") || !name.ends_with(".csv")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Strips "book-" (5 characters) and ".csv" (4 characters) to recover the sheet name.
        sheets[name.substr(5, name.size() - 9)] = readExport("csv", platform::Bytes(text.begin(), text.end()))["rows"];
    }
    return sheets;
}

// Column and row (both from 1) of a reference such as "AB12".
std::pair<std::size_t, std::size_t> cellPosition(const std::string& ref) {
    std::size_t column = 0, k = 0;
    for (; k < ref.size() && std::isalpha(static_cast<unsigned char>(ref[k])); ++k)
        column = column * 26 + (ref[k] - 'A' + 1);
    return {column, std::stoul(ref.substr(k))};
}

// The workbooks open in LibreOffice, which finds the sheets and every value the zip reader finds.
TEST(Workbooks, OpenInLibreOfficeWithTheValuesTheReaderFinds) {
    // Without soffice on the PATH the test is skipped rather than failed.
    if (!testing::haveTool("soffice")) GTEST_SKIP() << "LibreOffice (Debian's libreoffice-calc-nogui) is not installed";
    SaleLine formula = saleLine(1, "paid", 2, 5000);
    // Text that looks like a formula or like markup must come back as plain text, not as a
    // computed value or as parsed tags.
    formula.customerName = "=1+1 <b>&</b>";
    FinanceWorkbookInput in = shop({formula});
    // Characters that XML cannot carry as they are, in a row with another row after it.
    std::vector<SaleLine> lines{saleLine(1, "paid", 2, 1000), saleLine(2, "refunded", 1, 500)};
    lines[0].memo = "U+FFFE \xEF\xBF\xBE, U+FFFF \xEF\xBF\xBF, U+0001 \x01, a literal _x0041_";
    const std::pair<const char*, WorkbookFile> books[] = {
        {"finance", buildExcelWorkbook(in)},
        {"sales", buildSalesWorkbook(lines)},
        {"expenses", buildExpensesWorkbook(std::vector<Expense>{{.id = 1,
                                                                 .expenseDate = "2026-02-01",
                                                                 .amount = 1000,
                                                                 .payee = "@家主",
                                                                 .categoryName = "家賃",
                                                                 .categoryKind = "fixed"}})}};
    for (const auto& [label, book] : books) {
        const json read = readExport("xlsx", book);
        const auto office = readWithLibreOffice(book);
        ASSERT_EQ(office.size(), read["sheets"].size()) << label;
        std::size_t compared = 0;
        for (const auto& sheet : read["sheets"]) {
            const std::string name = sheet["name"];
            ASSERT_TRUE(office.contains(name)) << label << " " << name;
            const SheetRows& rows = office.at(name);
            for (const auto& [ref, cell] : sheet["cells"].items()) {
                const json& expected = cell["value"];
                // Empty cells are skipped because the CSV cannot tell an empty cell from a missing
                // one.
                if (expected.is_null()) continue;
                const auto [column, row] = cellPosition(ref);
                // A row or column missing from the CSV reads as an empty string, so the comparison
                // below fails instead of indexing out of range.
                const std::string seen =
                    row <= rows.size() && column <= rows[row - 1].size() ? rows[row - 1][column - 1] : "";
                if (expected.is_number()) {
                    // LibreOffice writes the value of a percentage cell in per cent.
                    const bool percent = cell["style"]["numFmt"].get<std::string>().find('%') != std::string::npos;
                    // An empty reading becomes stod("nan") instead of stod(""), which would throw;
                    // NaN never matches, so the cell is reported as a failure.
                    EXPECT_NEAR(std::stod(seen.empty() ? "nan" : seen), expected.get<double>() * (percent ? 100 : 1),
                                1e-9)
                        << label << " " << name << "!" << ref;
                } else {
                    EXPECT_EQ(seen, expected.get<std::string>()) << label << " " << name << "!" << ref;
                }
                ++compared;
            }
        }
        // Keeps the test from passing when the loop has compared almost nothing.
        EXPECT_GT(compared, 10u) << label;
    }
}

}  // namespace
}  // namespace velmora::reports
