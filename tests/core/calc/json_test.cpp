/*
 * Checks how calculation results convert to JSON and how date ranges are read back from it. It
 * covers field names, empty optionals written as null, nested records written as nested objects,
 * and enums and presets written as their keys and labels. It also checks that wrongly typed input
 * raises nlohmann's type_error.
 */
#include "core/calc/json.h"

#include <gtest/gtest.h>

namespace velmora::calc {
namespace {

using nlohmann::json;

TEST(ResultJson, FieldNamesAndNoneAsNull) {
    // With a second argument of 0, no count of units can reach 1000. Both unit counts therefore
    // come out null and progress comes out 0.
    const json breakEven = computeBreakEven(1000, 0, 3);
    EXPECT_EQ(breakEven, json::parse(R"({"unitsNeeded":null,"soldUnits":3,"remainingUnits":null,
                                       "progressPct":0.0,"reached":false})"));
    // 1000 over 500 needs 2 units; 3 were sold, so 0 remain rather than -1.
    const json reached = computeBreakEven(1000, 500, 3);
    EXPECT_EQ(reached["unitsNeeded"], 2);
    EXPECT_EQ(reached["remainingUnits"], 0);

    const json diff = MetricDiff<Yen>{1200, std::nullopt};
    EXPECT_EQ(diff, json::parse(R"({"value":1200,"diffPct":null})"));

    const json point = TimeSeriesPoint{"2024-03", "2024-03", 10, 2, 3, 5};
    EXPECT_EQ(point, json::parse(R"({"label":"2024-03","date":"2024-03","revenue":10,"expense":2,
                                   "cogs":3,"profit":5})"));
    // Even a default summary writes every key, so a reader can rely on all eleven being present.
    const json summary = ProfitSummary{};
    for (const char* key : {"goodsRevenue", "discount", "shippingIncome", "totalRevenue", "unitsSold", "cogs",
                            "grossProfit", "otherExpenses", "netProfit", "grossMarginPct", "netMarginPct"}) {
        EXPECT_TRUE(summary.contains(key)) << key;
    }
    EXPECT_EQ(json(TimeGranularity::Day), "day");
    // Index 3 of the presets is "lastMonth", matching the display order checked in period_test.
    EXPECT_EQ(json(PERIOD_PRESETS[3]), json::parse(R"({"key":"lastMonth","label":"先月"})"));
}

TEST(ResultJson, NestedRecords) {
    DrawPlan plan;
    plan.rows.push_back({"2024-01", 1, 1, 0, 0, 2, 2, -1, 0});
    const json j = plan;
    EXPECT_EQ(j["rows"][0]["month"], "2024-01");
    EXPECT_EQ(j["rows"][0]["balance"], -1);
    EXPECT_EQ(j["summary"]["planMonthly"], 0);

    ProductDetailMetrics metrics;
    metrics.costItems.push_back(CostItem{5, 6, "布", 300, 0});
    const json detail = metrics;
    EXPECT_EQ(detail["costItems"][0]["unitAmount"], 300);
    EXPECT_TRUE(detail["breakEven"]["unitsNeeded"].is_null());
    EXPECT_TRUE(detail["monthlyTrend"].is_array());
}

TEST(RangeJson, ReadsRangesFromTheWire) {
    EXPECT_EQ(json::parse(R"({"start":"2024-01-01","end":"2024-01-31"})").get<DateRange>(),
              (DateRange{"2024-01-01", "2024-01-31"}));
    const auto custom = json::parse(R"({"start":"2024-01-01","end":null})").get<CustomRange>();
    EXPECT_EQ(custom.start, "2024-01-01");
    EXPECT_FALSE(custom.end.has_value());
    // A missing key leaves the optional empty rather than failing.
    EXPECT_FALSE(json::object().get<CustomRange>().start.has_value());
    // A number where a date text belongs, or an array where an object belongs, raises type_error
    // instead of yielding an empty range.
    EXPECT_THROW(json::parse(R"({"start":5})").get<DateRange>(), json::type_error);
    EXPECT_THROW(json::parse("[1]").get<CustomRange>(), json::type_error);
}

}  // namespace
}  // namespace velmora::calc
