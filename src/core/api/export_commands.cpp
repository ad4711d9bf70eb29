/*
 * Registers the report preview and the export commands, all served by one Exports object that
 * every handler keeps alive through a shared pointer. An export resolves its date range from the
 * arguments and builds a PDF, workbook or CSV from the DataStore's current data. It sends three
 * progress steps and hands the content to the platform's save dialog through
 * reports::saveExportFile. The list exports turn the screen's choices into a "store.list" style
 * query, so the file holds the rows the screen shows. Settings are read from the Repository at
 * build time and fall back to defaults when that read fails.
 */
#include "core/api/export_commands.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include "bridge/arguments.h"
#include "core/api/list_commands.h"
#include "core/calc/json.h"
#include "core/calc/period.h"
#include "core/reports/export_inputs.h"
#include "core/reports/save_export.h"

namespace velmora::api {

using nlohmann::json;
using platform::Bytes;

namespace {

// The report types of the reports screen, with their titles.
const std::map<std::string, std::string, std::less<>> kReportTypes = {
    {"monthly", "月次レポート"}, {"yearly", "年次レポート"}, {"product", "商品別レポート"},
    {"expense", "経費レポート"}, {"sales", "売上レポート"},  {"profit", "損益レポート"}};

// An absent or null custom leaves both bounds unset; a present one must be an object, and its
// start and end are each read as an optional string.
calc::CustomRange customArg(const json& args, std::string_view command) {
    calc::CustomRange custom;
    if (args.contains("custom") && !args["custom"].is_null()) {
        const json& bounds = bridge::objectArg(args, "custom", command);
        custom.start = bridge::optionalStringArg(bounds, "start", command);
        custom.end = bridge::optionalStringArg(bounds, "end", command);
    }
    return custom;
}

// {range: {start, end}} as given, or {period, custom?} resolved as of today.
calc::DateRange periodOrRangeArg(const json& args, std::string_view command) {
    // An explicit range takes precedence over period, and its bounds are passed on as given
    // without going through resolvePeriod.
    if (args.contains("range") && !args["range"].is_null()) {
        const json& range = bridge::objectArg(args, "range", command);
        return {bridge::stringArg(range, "start", command), bridge::stringArg(range, "end", command)};
    }
    return calc::resolvePeriod(bridge::stringArg(args, "period", command), customArg(args, command));
}

// The reports screen's range: a custom date left empty stays empty, so nothing falls inside.
calc::DateRange screenRangeArg(const json& args, std::string_view command) {
    const std::string period = bridge::stringArg(args, "period", command);
    calc::CustomRange custom = customArg(args, command);
    // Every period other than custom resolves the usual way.
    if (period != "custom") return calc::resolvePeriod(period, custom);
    const std::string start = custom.start.value_or("");
    const std::string end = custom.end.value_or("");
    // Dates that are given are checked like any custom bound.
    const calc::DateRange checked = calc::resolvePeriod(
        period, {start.empty() ? std::nullopt : custom.start, end.empty() ? std::nullopt : custom.end});
    // Whatever resolvePeriod fills in for an empty bound is thrown away: a start given with an
    // empty end keeps the checked start and an empty end, and the range then selects nothing.
    return {start.empty() ? "" : checked.start, end.empty() ? "" : checked.end};
}

std::string reportTypeArg(const json& args, std::string_view command) {
    std::string type = bridge::stringArg(args, "reportType", command);
    // Only the six keys of kReportTypes pass; the later kReportTypes.at(type) lookup for the PDF
    // title relies on this check.
    if (!kReportTypes.contains(type)) throw bridge::ArgumentError("reportType", command, "expected a report type");
    return type;
}

// A screen's choice and the list filter it stands for; an id is sent as text, "all" for none.
struct ScreenChoice {
    // The argument name the screen sends.
    const char* arg;
    // The key under "filters" in the list query.
    const char* filter;
    // Whether a numeric value is sent as a JSON number rather than text.
    bool isId;
};

// The "store.list" query of a screen's search text and choices, so that its export holds the
// rows the screen lists. An id that is not a number selects nothing, as on the screen.
json listQuery(const json& args, std::string_view command, std::initializer_list<ScreenChoice> choices) {
    json query = {{"search", bridge::optionalStringArg(args, "search", command).value_or("")},
                  {"filters", json::object()}};
    for (const ScreenChoice& choice : choices) {
        const std::string value = bridge::optionalStringArg(args, choice.arg, command).value_or("all");
        if (value == "all") continue;
        // At most 18 digits keeps the value below 10^18, inside int64, so std::stoll cannot
        // overflow; "42" becomes 42, while "4x" or a 19-digit text stays text and matches no id.
        const bool digits = !value.empty() && value.size() <= 18 &&
                            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        // A choice that is not an id, such as channel, is always sent as text, even when it is all
        // digits.
        query["filters"][choice.filter] = choice.isId && digits ? json(std::stoll(value)) : json(value);
    }
    return query;
}

// Plain bytes are offered to the save in one piece.
platform::ByteProducer contentOf(const Bytes& bytes) { return platform::wholeBytes(bytes); }
// A workbook goes from its file to the chosen one piece by piece, never held whole.
platform::ByteProducer contentOf(const reports::WorkbookFile& file) {
    // The producer captures the file by reference, so it may only be used while the built workbook
    // lives; run keeps that workbook in scope until saveExportFile returns.
    return [&file](const platform::ByteSink& write) { file.writeTo(write); };
}

// Holds references to the store, repository and platform, and owns the progress sink and clock;
// enable_shared_from_this lets registerIn give every handler a strong reference.
class Exports : public std::enable_shared_from_this<Exports> {
public:
    Exports(const data::DataStore& store, data::Repository& repository, platform::Platform& platform,
            ProgressSink progress, SystemClock clock)
        : store_(store),
          repository_(repository),
          platform_(platform),
          progress_(std::move(progress)),
          clock_(std::move(clock)) {}

    // Each handler holds the exports alive for as long as the registry keeps it.
    void registerIn(CommandRegistry& registry) {
        // shared_from_this needs the object to be owned by a shared_ptr already, which
        // registerExportCommands arranges before calling registerIn.
        const auto self = shared_from_this();
        // The preview is registered with add, not addLong, and saves no file.
        registry.add("reports.preview", [this, self](const json& args) { return preview(args); });
        registry.addLong("export.financeWorkbook", [this, self](const json& args) {
            const auto range = periodOrRangeArg(args, "export.financeWorkbook");
            // The build lambda captures range by reference; run calls it before returning, so the
            // reference stays valid.
            return run("excel", "VELMORA-Finance-" + range.start + "-" + range.end + ".xlsx", "Excel", "xlsx", [&] {
                return reports::buildExcelWorkbook(reports::financeWorkbookInput(
                    store_.data(), range, settings().companyName, reports::formatPeriodLabel(range)));
            });
        });
        registry.addLong("export.profitLossPdf", [this, self](const json& args) {
            const auto range = periodOrRangeArg(args, "export.profitLossPdf");
            // The period key is passed on only when no explicit range was given; with a range,
            // seriesForPeriod receives no key.
            std::optional<std::string> key;
            if (!args.contains("range") || args["range"].is_null())
                key = bridge::stringArg(args, "period", "export.profitLossPdf");
            return run("pdf", "VELMORA-Report-" + range.start + "-" + range.end + ".pdf", "PDF", "pdf",
                       [&] { return pdf(range, key, "損益レポート", "Profit & Loss Report", {}); });
        });
        registry.addLong("export.reportPdf", [this, self](const json& args) {
            const std::string type = reportTypeArg(args, "export.reportPdf");
            const std::string key = bridge::stringArg(args, "period", "export.reportPdf");
            const auto range = screenRangeArg(args, "export.reportPdf");
            return run("pdf", "VELMORA-" + type + "-" + range.start + "-" + range.end + ".pdf", "PDF", "pdf", [&] {
                std::vector<std::string> notes;
                // Only the month and lastMonth periods get the month-over-month note, and
                // calc::monthOverMonthStats is given the whole data, not the chosen range.
                if (key == "month" || key == "lastMonth") {
                    notes.push_back(reports::monthOverMonthNote(calc::monthOverMonthStats(store_.data())));
                }
                // The title comes from the report type's entry, while the subtitle is the same for
                // every type.
                return pdf(range, key, kReportTypes.at(type), "Monthly Financial Report", std::move(notes));
            });
        });
        registry.addLong("export.reportCsv", [this, self](const json& args) { return reportCsv(args); });
        registry.addLong("export.salesWorkbook", [this, self](const json& args) {
            constexpr std::string_view cmd = "export.salesWorkbook";
            // Without a period argument the sales workbook resolves the "all" period.
            const auto range = calc::resolvePeriod(bridge::optionalStringArg(args, "period", cmd).value_or("all"));
            // channel is sent as text and product as an id, following the screen's choices.
            json query = listQuery(args, cmd, {{"channel", "channel", false}, {"product", "productId", true}});
            // The resolved bounds go into the query's from and to, beside the screen's filters.
            query["from"] = range.start;
            query["to"] = range.end;
            // The file is named after today's UTC date from clock_, not after the range.
            return run("excel", "sales-" + reports::todayUtcDate(clock_()) + ".xlsx", "Excel", "xlsx",
                       [&] { return reports::buildSalesWorkbook(selectSalesShown(store_, query)); });
        });
        registry.addLong("export.expensesWorkbook", [this, self](const json& args) {
            const json query = listQuery(args, "export.expensesWorkbook",
                                         {{"category", "categoryId", true}, {"kind", "categoryKind", false}});
            return run("excel", "expenses-" + reports::todayUtcDate(clock_()) + ".xlsx", "Excel", "xlsx",
                       [&] { return reports::buildExpensesWorkbook(selectExpenses(store_.data(), query)); });
        });
    }

private:
    // The settings, or the defaults ("VELMORA", no logo) when they cannot be read.
    AppSettings settings() {
        try {
            return repository_.getSettings();
        } catch (const std::exception& error) {
            // Any std::exception from the repository is logged and replaced by a default
            // AppSettings, so the export still builds.
            std::cerr << "settings unavailable for the export: " << error.what() << '\n';
            return {};
        }
    }

    void step(int done, const char* label) {
        // Progress is sent only when a sink was given; steps is fixed at 3, matching the three
        // calls that run makes.
        if (progress_) progress_({{"task", "export"}, {"step", done}, {"steps", 3}, {"label", label}});
    }

    // Builds the file (its bytes, or a workbook's file), then saves it; a build failure goes to
    // the log and rejects the call.
    template <class Build>
    CommandTable::Finish run(const char* kind, const std::string& name, const char* filterName, const char* extension,
                             Build build) {
        step(1, "build");
        // The build runs in a lambda called at once so a failure can be logged with its kind and
        // rethrown unchanged; after a failed build no save dialog opens and steps 2 and 3 are
        // never sent.
        const auto built = [&] {
            try {
                return build();
            } catch (const std::exception& error) {
                std::cerr << kind << " export failed: " << error.what() << '\n';
                throw;
            }
        }();
        step(2, "save");
        // The contentOf overload is picked by what build returned: plain bytes, or a workbook file
        // that is streamed out.
        const auto outcome = reports::saveExportFile(platform_, name, contentOf(built), filterName, extension);
        step(3, "done");
        // A cancelled or failed save still comes back as an answer through reports::toJson, not as
        // a thrown error.
        return CommandTable::answer(reports::toJson(outcome));
    }

    Bytes pdf(const calc::DateRange& range, std::optional<std::string> key, std::string title, std::string subtitle,
              std::vector<std::string> notes) {
        // Settings are read once per PDF and supply the company name and the logo.
        const AppSettings current = settings();
        const auto& data = store_.data();
        reports::PdfReportInput input =
            reports::profitLossReportInput(data, range, reports::seriesForPeriod(data, key, range));
        input.title = std::move(title);
        input.subtitle = std::move(subtitle);
        input.periodLabel = reports::formatPeriodLabel(range);
        input.companyName = current.companyName;
        input.logoBytes = reports::loadLogoBytes(platform_, current);
        input.notes = std::move(notes);
        return reports::generatePdfReport(input, reports::reportFontFiles(platform_));
    }

    CommandTable::Finish reportCsv(const json& args) {
        constexpr std::string_view cmd = "export.reportCsv";
        const std::string type = reportTypeArg(args, cmd);
        const auto range = screenRangeArg(args, cmd);
        const auto& data = store_.data();
        // CSV text is copied byte for byte into the file content; no byte-order mark or
        // re-encoding is added here.
        const auto bytesOf = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
        // expense exports expenses in range and product exports every product; all the other types
        // (monthly, yearly, sales, profit) export the sale lines in range.
        if (type == "expense") {
            return run("csv", "expenses-" + range.start + "-" + range.end + ".csv", "CSV", "csv", [&] {
                std::vector<reports::ExpenseCsvRow> rows;
                for (const auto& expense : calc::expensesInRange(data, range))
                    rows.push_back(reports::toExpenseCsvRow(expense));
                return bytesOf(reports::expensesToCsv(rows));
            });
        }
        if (type == "product") {
            // The product file name carries no dates, because productCsvRows is given no range.
            return run("csv", "products.csv", "CSV", "csv",
                       [&] { return bytesOf(reports::productsToCsv(reports::productCsvRows(data))); });
        }
        return run("csv", "sales-" + range.start + "-" + range.end + ".csv", "CSV", "csv",
                   [&] { return bytesOf(reports::salesToCsv(reports::saleLinesInRange(data, range))); });
    }

    json preview(const json& args) {
        const auto range = screenRangeArg(args, "reports.preview");
        const auto& data = store_.data();
        const auto monthly = calc::computeMonthlySummary(data, range);
        json recent = json::array();
        // Starts six from the end, or at 0 when there are six months or fewer; ten months, for
        // example, give indexes 4 to 9.
        for (std::size_t k = monthly.size() > 6 ? monthly.size() - 6 : 0; k < monthly.size(); ++k) {
            const auto& m = monthly[k];
            recent.push_back({{"month", m.month},
                              {"label", calc::formatMonthLabel(m.month)},
                              {"revenue", m.revenue},
                              {"expenses", m.expenses},
                              {"netProfit", m.netProfit}});
        }
        std::size_t saleLines = 0;
        // Counts the sale lines whose order date falls inside the range, checking each line's
        // order date one at a time.
        for (const auto line : data.orders.saleLines()) {
            saleLines += calc::isDateInRange(data.orders.date(line.order), range) ? 1 : 0;
        }
        // For the ranking, the breakdown and the months only counts are sent; the preview answers
        // no full lists except the recent months.
        return {{"range", range},
                {"periodLabel", reports::formatPeriodLabel(range)},
                {"summary", calc::computePeriodStats(data, range)},
                {"rankingCount", calc::productProfitRanking(data, range).size()},
                {"breakdownCount", calc::computeExpenseBreakdown(data, range).size()},
                {"saleLineCount", saleLines},
                {"monthlyCount", monthly.size()},
                {"recentMonths", std::move(recent)}};
    }

    // Only read: every export and the preview read data() and never write to the store.
    const data::DataStore& store_;
    data::Repository& repository_;
    platform::Platform& platform_;
    // May be empty; step checks it before every call.
    ProgressSink progress_;
    SystemClock clock_;
};

}  // namespace

void registerExportCommands(CommandRegistry& registry, const data::DataStore& store, data::Repository& repository,
                            platform::Platform& platform, ProgressSink progress, SystemClock clock) {
    // The object is created inside a shared_ptr so registerIn can call shared_from_this; once this
    // call returns, only the registered handlers own it.
    std::make_shared<Exports>(store, repository, platform, std::move(progress), std::move(clock))->registerIn(registry);
}

}  // namespace velmora::api
