/*
 * Gathers from the store and the period analytics what each export needs: the finance workbook's
 * input, the profit and loss PDF's tiles, tables and bars, the monthly note, the logo bytes and
 * the product CSV rows. Most functions read data::StoreData and return plain values.
 * financeWorkbookInput instead hands out sale lines and orders through callbacks that read the
 * store when called, so the store must outlive that input. The PDF tables' folded rows are
 * closures that take over the ranking and breakdown they were built from.
 */
#include "core/reports/export_inputs.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <unordered_map>

#include "core/data/format.h"
#include "core/forms/attachments.h"
#include "core/primitives/arithmetic.h"

namespace velmora::reports {

namespace {

// Only this many of the series' last points become bars in the PDF chart.
constexpr std::size_t kReportBars = 24;

// Zero takes the same tone as a gain.
Tone profitTone(Yen value) { return value >= 0 ? "emerald" : "red"; }

std::unordered_map<Id, const Product*> productsById(const data::StoreData& data) {
    // The pointers point into data.products, so the map holds only while that vector is unchanged;
    // for a repeated id, emplace keeps the first product.
    std::unordered_map<Id, const Product*> byId;
    for (const auto& product : data.products) byId.emplace(product.id, &product);
    return byId;
}

}  // namespace

std::string formatPeriodLabel(const calc::DateRange& range) {
    // The all-time range is recognised by its start alone; its end is not shown.
    if (range.start == calc::ALL_TIME_START) return "全期間";
    return formatDateJa(range.start) + " 〜 " + formatDateJa(range.end);
}

std::string todayUtcDate(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r fills the caller's struct with the UTC calendar fields instead of gmtime's shared
    // one.
    gmtime_r(&seconds, &utc);
    char text[16];
    // Sixteen bytes hold "yyyy-MM-dd" and its terminating null for any four-digit year.
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

std::vector<calc::TimeSeriesPoint> seriesForPeriod(const data::StoreData& data,
                                                   std::optional<std::string_view> periodKey,
                                                   const calc::DateRange& range) {
    // Any other key, or no key, charts by month.
    const bool byDay = periodKey && (*periodKey == "today" || *periodKey == "month" || *periodKey == "lastMonth");
    return calc::computeTimeSeries(data, range, byDay ? calc::TimeGranularity::Day : calc::TimeGranularity::Month);
}

namespace {

// The lines dated inside the range, newest first: the store holds them oldest first.
std::vector<data::SaleLineRef> saleLineRefsInRange(const data::StoreData& data, const calc::DateRange& range) {
    const auto& lines = data.orders.saleLines();
    std::vector<data::SaleLineRef> kept;
    // Walking backwards turns the store's oldest-first order into newest first; only the refs are
    // gathered here, not whole lines.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (calc::isDateInRange(data.orders.date(line->order), range)) kept.push_back(*line);
    }
    return kept;
}

}  // namespace

std::vector<SaleLine> saleLinesInRange(const data::StoreData& data, const calc::DateRange& range) {
    std::vector<SaleLine> kept;
    // Each ref becomes a full SaleLine here, so memory grows with the number of lines in the
    // range.
    for (const auto line : saleLineRefsInRange(data, range)) kept.push_back(data.orders.saleLine(line));
    return kept;
}

FinanceWorkbookInput financeWorkbookInput(const data::StoreData& data, const calc::DateRange& range,
                                          std::string companyName, std::string periodLabel) {
    FinanceWorkbookInput input;
    input.companyName = std::move(companyName);
    input.periodLabel = std::move(periodLabel);
    input.stats = calc::computePeriodStats(data, range);
    // The lines and orders are made as the workbook reaches them, from the store's own lists
    // (which outlive the input): at a million lines, held as records they would take far more
    // memory than the file.
    auto lines = std::make_shared<const std::vector<data::SaleLineRef>>(saleLineRefsInRange(data, range));
    // The shared pointer is captured by value, so every copy of the callback keeps the ref list
    // alive. data is captured by reference and must outlive the input.
    input.saleLines = {lines->size(), [&data, lines](std::size_t k) { return data.orders.saleLine((*lines)[k]); }};
    input.expenses = calc::expensesInRange(data, range);
    auto orders = std::make_shared<const std::vector<std::uint32_t>>(calc::orderPositionsInRange(data, range));
    // Orders are held the same way, as positions into the store's order list, each one turned into
    // an order only when the callback is called with its index.
    input.orders = {orders->size(), [&data, orders](std::size_t k) { return data.orders.order((*orders)[k]); }};
    input.products = data.products;
    input.costItemsByProduct = data.costItemsByProduct;
    input.batchesByProduct = data.batchesByProduct;
    input.unitCosts = data.unitCosts;
    input.ranking = calc::productProfitRanking(data, range);
    input.expenseBreakdown = calc::computeExpenseBreakdown(data, range);
    input.monthlySummary = calc::computeMonthlySummary(data, range);
    return input;
}

PdfReportInput profitLossReportInput(const data::StoreData& data, const calc::DateRange& range,
                                     const std::vector<calc::TimeSeriesPoint>& series) {
    // The tiles use the same period figures that computePeriodStats gives the workbook; the gross
    // and net profit tiles turn red below zero.
    const calc::ProfitSummary stats = calc::computePeriodStats(data, range);
    PdfReportInput input;
    input.summary = {
        {"総売上", formatYen(static_cast<double>(stats.totalRevenue)), "default"},
        {"総経費", formatYen(static_cast<double>(stats.otherExpenses)), "default"},
        {"粗利益", formatYen(static_cast<double>(stats.grossProfit)), profitTone(stats.grossProfit)},
        {"純利益", formatYen(static_cast<double>(stats.netProfit)), profitTone(stats.netProfit)},
        {"利益率", formatPct(stats.netMarginPct), "default"},
        {"販売個数", std::to_string(stats.unitsSold) + "個", "default"},
    };

    const auto byId = productsById(data);
    PdfReportTable products{{"商品", "SKU", "売上", "原価", "利益率"}, {}, {}};
    // The ranking fills the rows first and is moved into the fold callback only afterwards; moving
    // it before the loop would leave the table with no rows.
    auto ranking = calc::productProfitRanking(data, range);
    for (const auto& row : ranking) {
        const auto found = byId.find(row.productId);
        // A ranked id with no matching product still gets a row, named by its number and with an
        // empty SKU.
        const Product* product = found == byId.end() ? nullptr : found->second;
        products.rows.push_back({{product ? product->name : "商品 #" + std::to_string(row.productId),
                                  product ? product->sku : std::string(), formatYen(static_cast<double>(row.revenue)),
                                  formatYen(static_cast<double>(row.cogs)), formatPct(row.netMarginPct)},
                                 row.netProfit >= 0 ? "default" : "red"});
    }
    // The folded products as one: their revenue, cost and net profit summed, the margin of the sums.
    products.foldFrom = [ranking = std::move(ranking)](std::size_t first) {
        Yen revenue = 0, cogs = 0, netProfit = 0;
        for (std::size_t k = first; k < ranking.size(); ++k) {
            revenue = checkedAdd(revenue, ranking[k].revenue);
            cogs = checkedAdd(cogs, ranking[k].cogs);
            netProfit = checkedAdd(netProfit, ranking[k].netProfit);
        }
        // The margin comes from the sums, not from an average of row margins: net 100 on revenue
        // 1000 and net 150 on 3000 fold to 250 on 4000, rather than the mean of 10% and 5%.
        const double margin = percentOf(static_cast<double>(netProfit), static_cast<double>(revenue));
        // The label counts the folded products: with 10 ranked and the fold starting at 3, it says
        // seven.
        return PdfTableRow{{foldedRowsLabel(ranking.size() - first), "", formatYen(static_cast<double>(revenue)),
                            formatYen(static_cast<double>(cogs)), formatPct(margin)},
                           netProfit >= 0 ? "default" : "red"};
    };
    input.productTable = std::move(products);

    PdfReportTable expenses{{"カテゴリー", "金額", "割合"}, {}, {}};
    auto breakdown = calc::computeExpenseBreakdown(data, range);
    for (const auto& row : breakdown) {
        expenses.rows.push_back(
            {{row.categoryName, formatYen(static_cast<double>(row.amount)), formatPct(row.pct)}, "default"});
    }
    // The folded categories as one: their amount and its share of the period's expenses.
    expenses.foldFrom = [breakdown = std::move(breakdown), total = stats.otherExpenses](std::size_t first) {
        Yen amount = 0;
        // The share is taken of stats.otherExpenses, the period's whole expense total, captured
        // when the table was built.
        for (std::size_t k = first; k < breakdown.size(); ++k) amount = checkedAdd(amount, breakdown[k].amount);
        return PdfTableRow{{foldedRowsLabel(breakdown.size() - first), formatYen(static_cast<double>(amount)),
                            formatPct(percentOf(static_cast<double>(amount), static_cast<double>(total)))},
                           "default"};
    };
    input.expenseTable = std::move(expenses);

    // With 30 points the bars start at k = 6, the seventh point; with 24 or fewer every point is
    // drawn.
    const std::size_t first = series.size() > kReportBars ? series.size() - kReportBars : 0;
    for (std::size_t k = first; k < series.size(); ++k) {
        const auto& point = series[k];
        // The label loses its first five characters, so a "yyyy-MM" label would show "MM"; a label
        // of five characters or fewer becomes empty.
        input.bars.push_back({point.label.size() > 5 ? point.label.substr(5) : std::string(), point.revenue,
                              point.expense, point.profit});
    }
    return input;
}

std::string monthOverMonthNote(const calc::MonthComparison& comparison) {
    // formatSignedPct already ends in "%", which the sentence supplies itself.
    std::string figure = "—";
    // Without a percentage change the figure stays a dash.
    if (comparison.revenue.diffPct) {
        figure = formatSignedPct(*comparison.revenue.diffPct);
        if (figure.ends_with('%')) figure.pop_back();
    }
    return "今月の前月比は売上 " + figure + "% です（詳細はアプリで確認）";
}

std::optional<platform::Bytes> loadLogoBytes(platform::Platform& platform, const AppSettings& settings) {
    // When no logo is set, nothing is logged.
    if (settings.logoPath.empty()) return std::nullopt;
    try {
        // The path must lie inside the app's configuration folder; any other path is refused
        // before anything is read.
        if (!forms::isInsideFolder(settings.logoPath, platform.getAppConfigDir())) {
            std::cerr << "logo load failed: the logo lies outside the configuration folder\n";
            return std::nullopt;
        }
        // MAX_LOGO_FILE_BYTES is passed as the limit of the read.
        return platform.readBinaryFile(settings.logoPath, MAX_LOGO_FILE_BYTES);
    } catch (const std::exception& error) {
        std::cerr << "logo load failed: " << error.what() << '\n';
        return std::nullopt;
    }
}

std::vector<ProductCsvRow> productCsvRows(const data::StoreData& data) {
    std::vector<ProductCsvRow> rows;
    for (const auto& p : data.products) {
        // A product with no unit cost entry is written with cost 0.
        const auto cost = data.unitCosts.find(p.id);
        rows.push_back({p.productId, p.sku, p.name, p.category, p.size, p.color, p.price,
                        cost == data.unitCosts.end() ? 0 : cost->second, p.memo});
    }
    return rows;
}

}  // namespace velmora::reports
