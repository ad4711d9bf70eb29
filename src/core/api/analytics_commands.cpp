/*
 * Registers the analytics commands, each of which reads the data store's loaded data at the moment
 * of the call, turns its arguments into a calculation's input and returns that calculation's
 * result as JSON. Small helpers read the argument shapes the commands share: a period with
 * optional custom bounds, a granularity and an optional product id. The fiscal-year range and the
 * dashboard read the fiscal start month from the repository on every call, and the draw plan and
 * dashboard parse the shared monthly plan setting each time. The dashboard's aggregate object is
 * shared with a store listener, so the figures it keeps follow every store change.
 */
#include "core/api/analytics_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/arguments.h"
#include "core/calc/analytics.h"
#include "core/calc/dashboard.h"
#include "core/calc/dashboard_aggregates.h"
#include "core/calc/json.h"
#include "core/calc/period.h"
#include "core/calc/unit_cost.h"
#include "core/primitives/arithmetic.h"

namespace velmora::api {

using nlohmann::json;

namespace {

// {period, custom?} read and resolved as of today; the calculations refuse an unknown key or an
// impossible custom date with their own message.
calc::DateRange rangeArg(const json& args, std::string_view command) {
    const std::string period = bridge::stringArg(args, "period", command);
    calc::CustomRange custom;
    // Custom bounds are read only when the key is present and not null, so an absent or null
    // custom leaves both bounds empty for resolvePeriod to handle.
    if (args.contains("custom") && !args["custom"].is_null()) {
        const json& bounds = bridge::objectArg(args, "custom", command);
        // Each bound is optional on its own; resolvePeriod decides what an open start or end
        // means.
        custom.start = bridge::optionalStringArg(bounds, "start", command);
        custom.end = bridge::optionalStringArg(bounds, "end", command);
    }
    return calc::resolvePeriod(period, custom);
}

calc::TimeGranularity granularityArg(const json& args, std::string_view command) {
    const auto granularity = calc::parseTimeGranularity(bridge::stringArg(args, "granularity", command));
    // The parser gives no value for text it does not know, and that text is refused here with the
    // accepted values named.
    if (!granularity) throw bridge::ArgumentError("granularity", command, "expected \"day\" or \"month\"");
    return *granularity;
}

std::optional<Id> optionalIdArg(const json& args, std::string_view key, std::string_view command) {
    // A record that is not an object, a missing key and a JSON null all mean no product filter;
    // only a present value reaches integerArg, which may still refuse it.
    if (!args.is_object() || !args.contains(key) || args[key].is_null()) return std::nullopt;
    return bridge::integerArg(args, key, command);
}

calc::DateRange currentFiscalYear(data::Repository& repository) {
    // The start month is read from the settings on each call, so a changed setting applies at the
    // next request.
    return calc::fiscalYearToDate(repository.getSettings().fiscalStartMonth);
}

// The products list: per product its unit cost, pieces sold and the list-price margin per piece
// with its rate in percent (0 for a price of 0), in the products' order.
json productCards(const calc::LoadedData& data) {
    json cards = json::array();
    for (const auto& product : data.products) {
        const auto cost = data.unitCosts.find(product.id);
        // A product with no unit-cost entry counts with cost 0, so its margin is its whole list
        // price.
        const Yen unitCost = cost == data.unitCosts.end() ? 0 : cost->second;
        const auto sold = data.soldByProduct.find(product.id);
        const Yen margin = product.price - unitCost;
        // For example, price 1000 and unit cost 600 give margin 400 and marginRate 40.0; a price
        // of 0 or below gives 0.0 instead of a division.
        cards.push_back({{"productId", product.id},
                         {"unitCost", unitCost},
                         {"sold", sold == data.soldByProduct.end() ? 0 : sold->second},
                         {"margin", margin},
                         {"marginRate", product.price > 0 ? static_cast<double>(margin) / product.price * 100 : 0.0}});
    }
    return cards;
}

}  // namespace

Yen monthlyDrawPlan(const SharedSettings& settings) {
    const auto stored = settings.find("draw_plan_monthly");
    // A missing setting means no plan.
    if (stored == settings.end()) return 0;
    std::string_view text = stored->second;
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // The standard from_chars accepts no leading plus sign, so one is dropped after the
    // surrounding whitespace is trimmed.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number must take up the whole trimmed text: "1500yen" stops at the 'y' and gives 0,
    // while " +2500.9 " parses as 2500.9.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    // A plan beyond the 64-bit range is no amount of money: it counts as no plan, like a bad text.
    if (!std::isfinite(number) || number <= 0 || number >= 9.2e18) return 0;
    // The value is cut towards zero, so 2500.9 becomes 2500; the bound checked above keeps the
    // cast within range.
    return static_cast<Yen>(std::trunc(number));
}

void registerAnalyticsCommands(CommandRegistry& registry, data::DataStore& store, data::Repository& repository) {
    // `compute` gets the store's loaded data, the argument record and the command's name.
    const auto add = [&registry, &store](const std::string& name, auto compute) {
        // The name is captured by value because the registered lambda outlives this call; a name
        // registered twice makes the registry throw.
        registry.add(name,
                     [&store, name, compute](const json& args) -> json { return compute(store.data(), args, name); });
    };
    using D = const calc::LoadedData&;
    using S = const std::string&;

    add("analytics.periodPresets", [](D, const json&, S) { return json(calc::PERIOD_PRESETS); });
    add("analytics.resolvePeriod", [](D, const json& args, S cmd) { return json(rangeArg(args, cmd)); });
    add("analytics.fiscalYearToDate", [&repository](D, const json&, S) { return json(currentFiscalYear(repository)); });

    add("analytics.periodStats",
        [](D data, const json& args, S cmd) { return json(calc::computePeriodStats(data, rangeArg(args, cmd))); });
    add("analytics.productProfitRanking", [](D data, const json& args, S cmd) {
        const auto rows = calc::productProfitRanking(data, rangeArg(args, cmd));
        const auto sortBy = bridge::optionalStringArg(args, "sortBy", cmd);
        // Without sortBy the rows keep the ranking's own order; with it, ascending defaults to
        // false.
        if (!sortBy) return json(rows);
        return json(calc::sortRowsBy(rows, *sortBy, bridge::boolArg(args, "ascending", cmd, false)));
    });
    add("analytics.timeSeries", [](D data, const json& args, S cmd) {
        // The range is read on its own line because the order in which a call's arguments are
        // evaluated is unspecified; this way a bad period is reported before a bad granularity.
        const auto range = rangeArg(args, cmd);
        return json(
            calc::computeTimeSeries(data, range, granularityArg(args, cmd), optionalIdArg(args, "productId", cmd)));
    });
    add("analytics.expenseBreakdown",
        [](D data, const json& args, S cmd) { return json(calc::computeExpenseBreakdown(data, rangeArg(args, cmd))); });
    add("analytics.monthOverMonth", [](D data, const json&, S) { return json(calc::monthOverMonthStats(data)); });
    add("analytics.monthlySummary",
        [](D data, const json& args, S cmd) { return json(calc::computeMonthlySummary(data, rangeArg(args, cmd))); });

    add("analytics.productDetailMetrics", [](D data, const json& args, S cmd) {
        const auto metrics = calc::computeProductDetailMetrics(data, bridge::integerArg(args, "productId", cmd));
        // A product the calculation does not find answers null.
        if (!metrics) return json();
        // max(1, soldQuantity) keeps the divisor at least 1, so with nothing sold the share is the
        // whole allocated expense.
        json result = *metrics;
        // The profit panel's expense share per piece, rounded like the profit per piece.
        result["perPieceShare"] =
            roundedQuotient(metrics->allocatedExpenses, std::max<std::int64_t>(1, metrics->soldQuantity));
        // Each lot's footer: the sum of its cost lines and that sum per piece.
        for (std::size_t i = 0; i < metrics->batches.size(); ++i) {
            // The serialized batches array follows metrics->batches index by index, so entry i
            // gets the footer of lot i.
            result["batches"][i]["totalCost"] = calc::batchTotalCost(metrics->batches[i]);
            result["batches"][i]["pieceCost"] = calc::batchPieceCost(metrics->batches[i]);
        }
        return result;
    });

    add("analytics.drawPlan", [&repository](D data, const json&, S) {
        const auto range = currentFiscalYear(repository);
        const Yen plan = monthlyDrawPlan(data.sharedSettings);
        json result = calc::drawPlanReport(data, range, plan);
        // The gross movements of the year behind the net figure.
        Yen drawn = 0, repaid = 0;
        // Draws dated outside the fiscal range are skipped, both ends included; a draw of kind
        // "repay" adds to repaid and any other kind adds to drawn.
        for (const auto& draw : data.draws) {
            if (draw.drawDate < range.start || draw.drawDate > range.end) continue;
            (draw.kind == "repay" ? repaid : drawn) += draw.amount;
        }
        result["drawn"] = drawn;
        result["repaid"] = repaid;
        result["range"] = range;
        result["monthlyPlan"] = plan;
        return result;
    });

    // One aggregate object is shared by the listener and the command through a shared pointer, so
    // it lives as long as either of them holds it.
    auto dashboard = std::make_shared<calc::DashboardAggregates>();
    // Every store change is noted here, so the aggregate is kept up to date without the command
    // recomputing from scratch.
    store.addListener([dashboard](const data::StoreChange& change) { dashboard->note(change); });
    add("analytics.dashboard", [&repository, dashboard](D data, const json& args, S cmd) {
        const std::string rangeKey = bridge::stringArg(args, "range", cmd);
        const std::string metric = bridge::stringArg(args, "metric", cmd);
        // The fiscal start month and the monthly plan are read fresh on every call, so setting
        // changes reach the dashboard at once.
        return json(dashboard->compute(data, {.rangeKey = rangeKey,
                                              .rankingMetric = metric,
                                              .fiscalStartMonth = repository.getSettings().fiscalStartMonth,
                                              .monthlyDrawPlan = monthlyDrawPlan(data.sharedSettings)}));
    });

    add("analytics.productCards", [](D data, const json&, S) { return productCards(data); });
}

}  // namespace velmora::api
