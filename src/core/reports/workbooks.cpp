/*
 * Builds xlsx workbooks from finance records: a full workbook of eight sheets, plus single-sheet
 * sales and expense workbooks that put a summary block above their table. Every table goes through
 * writeTable. writeTable pairs a header array and a format array of the same compile-time length,
 * then calls a row lambda that fills one reused cell array per record. Sheets appear in the order
 * they are added, so the call order in buildExcelWorkbook fixes the tab order. Each builder ends
 * with book.finish, which yields the WorkbookFile.
 */
#include "core/reports/workbooks.h"

#include <array>
#include <string_view>

#include "core/calc/sale_line_figures.h"
#include "core/reports/xlsx_writer.h"

namespace velmora::reports {

namespace {

using F = CellFormat;

// Header k takes format k from the parallel array below; the shared length 14 lets writeTable
// check the pairing at compile time.
constexpr std::array<std::string_view, 14> SALES_HEADERS = {
    "日付",     "注文番号",   "商品ID",   "数量",     "単価",   "明細小計",   "注文値引",
    "送料収入", "決済手数料", "チャネル", "支払方法", "顧客名", "ステータス", "メモ"};
constexpr std::array<F, 14> SALES_FORMATS = {F::Date,    F::General, F::General, F::Count,  F::Yen,
                                             F::Yen,     F::Yen,     F::Yen,     F::Yen,    F::General,
                                             F::General, F::General, F::General, F::General};

constexpr std::array<std::string_view, 11> EXPENSE_HEADERS = {"日付",     "金額",     "カテゴリー", "固定/変動",
                                                              "支払先",   "支払方法", "関連商品ID", "関連ロットID",
                                                              "共通経費", "按分方法", "メモ"};
constexpr std::array<F, 11> EXPENSE_FORMATS = {F::Date,    F::Yen,     F::General, F::General, F::General, F::General,
                                               F::General, F::General, F::General, F::General, F::General};

double number(std::int64_t value) { return static_cast<double>(value); }

// An absent id gives an empty text cell rather than a number 0.
CellValue optionalId(const std::optional<Id>& id) { return id ? CellValue(number(*id)) : CellValue(std::string()); }

// A table whose header row goes below what the sheet holds, its rows after it.
template <std::size_t N, class Records, class RowOf>
void writeTable(XlsxSheet& sheet, const std::array<std::string_view, N>& headers, const std::array<F, N>& formats,
                const Records& records, RowOf rowOf) {
    sheet.startTable(headers, formats);
    // One array is reused for every record, so each rowOf lambda must assign all N cells, which
    // the brace-list assignments below do.
    std::array<CellValue, N> row;
    // Records need only size() and operator[], so both vectors and spans can be passed.
    for (std::size_t k = 0; k < records.size(); ++k) {
        rowOf(records[k], row);
        sheet.appendRow(row);
    }
}

// Templated on the container so both the full workbook's input.saleLines and a span of SaleLine
// can be written.
template <class Lines>
void writeSalesTable(XlsxSheet& sheet, const Lines& lines) {
    writeTable(sheet, SALES_HEADERS, SALES_FORMATS, lines, [](const SaleLine& l, auto& row) {
        // The order of these values must match SALES_HEADERS and SALES_FORMATS column for column.
        row = {l.date,
               l.orderNumber,
               number(l.productId),
               number(l.quantity),
               number(l.unitPrice),
               number(l.lineSubtotal),
               number(l.orderDiscount),
               number(l.shippingIncome),
               number(l.paymentFee),
               l.channel,
               l.paymentMethod,
               l.customerName,
               l.status,
               l.memo};
    });
}

void writeExpenseTable(XlsxSheet& sheet, std::span<const Expense> expenses) {
    writeTable(sheet, EXPENSE_HEADERS, EXPENSE_FORMATS, expenses, [](const Expense& e, auto& row) {
        // An absent category name or kind becomes an empty text cell, and a false isCommon becomes
        // an empty text cell too.
        row = {e.expenseDate,
               number(e.amount),
               e.categoryName.value_or(""),
               e.categoryKind.value_or(""),
               e.payee,
               e.paymentMethod,
               optionalId(e.productId),
               optionalId(e.batchId),
               std::string(e.isCommon ? "はい" : ""),
               e.allocationMethod,
               e.memo};
    });
}

void writeDashboard(XlsxWorkbook& book, const FinanceWorkbookInput& input) {
    XlsxSheet sheet = book.addSheet("Dashboard");
    sheet.writeSheetTitle(input.companyName + " - " + input.periodLabel + " 損益サマリー");
    const auto& s = input.stats;
    // The margins arrive as percent numbers and are divided by 100 for the Percent format, e.g. a
    // grossMarginPct of 37.5 is stored as 0.375.
    const SummaryItem items[] = {
        {"総売上", number(s.totalRevenue), F::Yen},
        {"商品売上", number(s.goodsRevenue), F::Yen},
        {"値引", number(s.discount), F::Yen},
        {"送料収入", number(s.shippingIncome), F::Yen},
        {"商品原価", number(s.cogs), F::Yen},
        {"粗利益", number(s.grossProfit), F::Yen},
        {"その他経費", number(s.otherExpenses), F::Yen},
        {"純利益", number(s.netProfit), F::Yen},
        {"粗利益率", s.grossMarginPct / 100, F::Percent},
        {"純利益率", s.netMarginPct / 100, F::Percent},
        {"販売個数", number(s.unitsSold), F::Count},
    };
    // Values start on row 2, below the title written just above.
    std::uint32_t row = 2;
    for (const auto& item : items) sheet.writeLabelledValue(row++, 1, 3, item);
    // "項目" and "金額" sit at indexes 1 and 3, the same numbers passed to writeLabelledValue, while
    // the empty entries leave the other columns to fitColumnWidths.
    constexpr std::array<std::string_view, 5> widthTexts = {"", "項目", "", "金額", ""};
    sheet.fitColumnWidths(widthTexts);
}

void writeProducts(XlsxWorkbook& book, const FinanceWorkbookInput& input) {
    XlsxSheet sheet = book.addSheet("Products");
    constexpr std::array<std::string_view, 11> headers = {"商品ID",        "SKU",    "商品名",   "カテゴリー",
                                                          "サイズ",        "カラー", "販売価格", "原価方式",
                                                          "1個あたり原価", "有効",   "メモ"};
    constexpr std::array<F, 11> formats = {F::General, F::General, F::General, F::General, F::General, F::General,
                                           F::Yen,     F::General, F::Yen,     F::General, F::General};
    writeTable(sheet, headers, formats, input.products, [&input](const Product& p, auto& row) {
        // A product with no entry in unitCosts shows a unit cost of 0.
        const auto cost = input.unitCosts.find(p.id);
        row = {p.productId,
               p.sku,
               p.name,
               p.category,
               p.size,
               p.color,
               number(p.price),
               p.costMethod,
               number(cost == input.unitCosts.end() ? 0 : cost->second),
               std::string(p.isActive ? "有効" : "無効"),
               p.memo};
    });
}

void writeProductCosts(XlsxWorkbook& book, const FinanceWorkbookInput& input) {
    XlsxSheet sheet = book.addSheet("Product Costs");
    constexpr std::array<std::string_view, 5> headers = {"商品ID", "SKU", "商品名", "項目", "1個あたり金額"};
    constexpr std::array<F, 5> formats = {F::General, F::General, F::General, F::General, F::Yen};
    // Each product gives several rows: its cost items (or one placeholder row), then its lots.
    struct Line {
        const Product* product;
        std::string name;
        std::string item;
        Yen amount;
    };
    std::vector<Line> lines;
    for (const auto& product : input.products) {
        const auto items = input.costItemsByProduct.find(product.id);
        // A product with no cost items, or an empty list of them, still gets one placeholder row
        // of 0, so each product appears at least once.
        if (items == input.costItemsByProduct.end() || items->second.empty()) {
            lines.push_back({&product, product.name, "(原価項目なし)", 0});
        } else {
            for (const auto& item : items->second)
                lines.push_back({&product, product.name, item.label, item.unitAmount});
        }
        if (const auto batches = input.batchesByProduct.find(product.id); batches != input.batchesByProduct.end()) {
            for (const auto& batch : batches->second) {
                Yen total = 0;
                // A lot row's amount is the plain sum of all the lot's cost item amounts.
                for (const auto& cost : batch.costItems) total += cost.amount;
                // The lot name is appended to the product name, so lot rows read differently from
                // the product's own rows.
                lines.push_back({&product, product.name + " (" + batch.batchName + ")", "ロット合計", total});
            }
        }
    }
    writeTable(sheet, headers, formats, lines, [](const Line& l, auto& row) {
        row = {l.product->productId, l.product->sku, l.name, l.item, number(l.amount)};
    });
}

// Raw integers joined by " / ", e.g. items (12, 2, 1500) and (7, 1, 800) give "12 × 2 @ 1500 / 7 ×
// 1 @ 800".
std::string itemText(const Order& order) {
    std::string text;
    for (const auto& item : order.items) {
        if (!text.empty()) text += " / ";
        text += std::to_string(item.productId) + " × " + std::to_string(item.quantity) + " @ " +
                std::to_string(item.unitPrice);
    }
    return text;
}

void writeOrders(XlsxWorkbook& book, const FinanceWorkbookInput& input) {
    XlsxSheet sheet = book.addSheet("Orders");
    constexpr std::array<std::string_view, 13> headers = {
        "注文番号", "日付", "ステータス", "チャネル",   "支払方法", "顧客名", "商品明細",
        "商品売上", "値引", "送料収入",   "決済手数料", "合計",     "メモ"};
    constexpr std::array<F, 13> formats = {F::General, F::Date,    F::General, F::General, F::General,
                                           F::General, F::General, F::Yen,     F::Yen,     F::Yen,
                                           F::Yen,     F::Yen,     F::General};
    writeTable(sheet, headers, formats, input.orders, [](const Order& o, auto& row) {
        Yen goods = 0;
        // Goods revenue is recomputed from the items rather than read from the order.
        for (const auto& item : o.items) goods += item.quantity * item.unitPrice;
        row = {o.orderNumber,
               o.orderDate,
               o.status,
               o.channel,
               o.paymentMethod,
               o.customerName,
               itemText(o),
               number(goods),
               number(o.discount),
               number(o.shippingIncome),
               number(o.paymentFee),
               number(goods - o.discount + o.shippingIncome),
               o.memo};
    });
}

void writeProfitAnalysis(XlsxWorkbook& book, const FinanceWorkbookInput& input) {
    XlsxSheet sheet = book.addSheet("Profit Analysis");
    constexpr std::array<std::string_view, 11> headers = {"商品ID",   "商品名",   "SKU",     "販売個数",
                                                          "売上",     "商品原価", "粗利益",  "粗利益率",
                                                          "経費按分", "純利益",   "純利益率"};
    constexpr std::array<F, 11> formats = {F::General, F::General, F::General, F::Count, F::Yen,    F::Yen,
                                           F::Yen,     F::Percent, F::Yen,     F::Yen,   F::Percent};
    // Lets each ranking row find its product; a ranking row whose id is not among the products
    // gets an empty name and SKU.
    std::unordered_map<Id, const Product*> byId;
    for (const auto& product : input.products) byId.emplace(product.id, &product);
    writeTable(sheet, headers, formats, input.ranking, [&byId](const calc::ProductProfitRow& r, auto& row) {
        const auto found = byId.find(r.productId);
        const Product* product = found == byId.end() ? nullptr : found->second;
        row = {number(r.productId),
               product ? product->name : std::string(),
               product ? product->sku : std::string(),
               number(r.quantity),
               number(r.revenue),
               number(r.cogs),
               number(r.grossProfit),
               r.grossMarginPct / 100,
               number(r.netProfit - r.grossProfit),
               number(r.netProfit),
               r.netMarginPct / 100};
    });
}

void writeMonthlySummary(XlsxWorkbook& book, const FinanceWorkbookInput& input) {
    XlsxSheet sheet = book.addSheet("Monthly Summary");
    constexpr std::array<std::string_view, 7> headers = {"月",   "売上",   "商品原価", "粗利益",
                                                         "経費", "純利益", "純利益率"};
    constexpr std::array<F, 7> formats = {F::General, F::Yen, F::Yen, F::Yen, F::Yen, F::Yen, F::Percent};
    // Unlike the other sheets, this one computes the margin itself as a fraction.
    writeTable(sheet, headers, formats, input.monthlySummary, [](const calc::MonthlySummaryRow& m, auto& row) {
        row = {m.month,
               number(m.revenue),
               number(m.cogs),
               number(m.grossProfit),
               number(m.expenses),
               number(m.netProfit),
               m.revenue == 0 ? 0.0 : number(m.netProfit) / number(m.revenue)};
    });
}

}  // namespace

WorkbookFile buildExcelWorkbook(const FinanceWorkbookInput& input, std::uint32_t rowsPerSheet) {
    XlsxWorkbook book(rowsPerSheet);
    writeDashboard(book, input);
    // The Sales and Expenses sheets are added here and filled by the shared table writers, while
    // the other sheets add themselves.
    XlsxSheet sales = book.addSheet("Sales");
    writeSalesTable(sales, input.saleLines);
    XlsxSheet expenses = book.addSheet("Expenses");
    writeExpenseTable(expenses, input.expenses);
    writeProducts(book, input);
    writeProductCosts(book, input);
    writeOrders(book, input);
    writeProfitAnalysis(book, input);
    writeMonthlySummary(book, input);
    return book.finish();
}

WorkbookFile buildSalesWorkbook(std::span<const SaleLine> lines, const std::string& title, std::uint32_t rowsPerSheet) {
    Yen goods = 0, discount = 0, shipping = 0, fees = 0;
    std::int64_t units = 0;
    for (const auto& line : lines) {
        // Lines that calc::countsInSalesTotals rejects are left out of the summary, yet
        // writeSalesTable below still lists every line.
        if (!calc::countsInSalesTotals(line)) continue;
        goods += line.lineSubtotal;
        discount += line.orderDiscount;
        shipping += line.shippingIncome;
        fees += line.paymentFee;
        units += line.quantity;
    }
    XlsxWorkbook book(rowsPerSheet);
    XlsxSheet sheet = book.addSheet("Sales");
    // Gross sales are goods minus discount plus shipping; payment fees are shown separately and
    // are not subtracted.
    const SummaryItem items[] = {{"総売上（商品 - 値引 + 送料）", number(goods - discount + shipping), F::Yen},
                                 {"商品売上", number(goods), F::Yen},
                                 {"値引", number(discount), F::Yen},
                                 {"送料収入", number(shipping), F::Yen},
                                 {"決済手数料", number(fees), F::Yen},
                                 {"販売個数", number(units), F::Count}};
    sheet.writeSummaryBlock(title, items);
    writeSalesTable(sheet, lines);
    return book.finish();
}

WorkbookFile buildExpensesWorkbook(std::span<const Expense> expenses, const std::string& title) {
    Yen total = 0, fixed = 0, common = 0;
    for (const auto& expense : expenses) {
        total += expense.amount;
        // Only a category kind of exactly "fixed" counts as fixed; anything else, an absent kind
        // included, lands in 変動費 as total - fixed, e.g. total 10000 with fixed 6000 gives 4000.
        if (expense.categoryKind.value_or("") == "fixed") fixed += expense.amount;
        // Common expenses are summed on their own, so an amount can count both here and under
        // fixed or variable.
        if (expense.isCommon) common += expense.amount;
    }
    // No rowsPerSheet is passed here, unlike the other two builders.
    XlsxWorkbook book;
    XlsxSheet sheet = book.addSheet("Expenses");
    const SummaryItem items[] = {{"経費合計", number(total), F::Yen},
                                 {"固定費", number(fixed), F::Yen},
                                 {"変動費", number(total - fixed), F::Yen},
                                 {"共通経費（按分対象）", number(common), F::Yen},
                                 {"件数", number(static_cast<std::int64_t>(expenses.size())), F::Count}};
    sheet.writeSummaryBlock(title, items);
    writeExpenseTable(sheet, expenses);
    return book.finish();
}

}  // namespace velmora::reports
