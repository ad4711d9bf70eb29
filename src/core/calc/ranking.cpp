/*
 * Sorts product rows by a field chosen by name at run time. fieldReader maps the name to a
 * function that returns the field as a double. sortRowsBy compares through that function with a
 * stable sort, so rows tied on both keys keep their input order.
 */
#include "core/calc/ranking.h"

#include <algorithm>
#include <string>

#include "core/calc/errors.h"

namespace velmora::calc {

namespace {

using FieldReader = double (*)(const ProductProfitRow&);

FieldReader fieldReader(std::string_view field) {
    struct Field {
        std::string_view name;
        FieldReader read;
    };
    // The names match the ProductProfitRow members, and every reader widens to double so that one
    // comparator serves both the integer fields and the percentage fields.
    static constexpr Field kFields[] = {
        {"productId", [](const ProductProfitRow& r) { return static_cast<double>(r.productId); }},
        {"revenue", [](const ProductProfitRow& r) { return static_cast<double>(r.revenue); }},
        {"quantity", [](const ProductProfitRow& r) { return static_cast<double>(r.quantity); }},
        {"cogs", [](const ProductProfitRow& r) { return static_cast<double>(r.cogs); }},
        {"netProfit", [](const ProductProfitRow& r) { return static_cast<double>(r.netProfit); }},
        {"netMarginPct", [](const ProductProfitRow& r) { return r.netMarginPct; }},
        {"grossProfit", [](const ProductProfitRow& r) { return static_cast<double>(r.grossProfit); }},
        {"grossMarginPct", [](const ProductProfitRow& r) { return r.grossMarginPct; }},
    };
    for (const auto& candidate : kFields) {
        if (candidate.name == field) return candidate.read;
    }
    throw AnalyticsInputError("並べ替えの項目が不明です: " + std::string(field));
}

}  // namespace

std::vector<ProductProfitRow> sortRowsBy(std::span<const ProductProfitRow> rows, std::string_view field,
                                         bool ascending) {
    // The field is looked up before the copy is made, so an unknown name throws before any sorting
    // is done.
    const FieldReader read = fieldReader(field);
    std::vector<ProductProfitRow> sorted(rows.begin(), rows.end());
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ProductProfitRow& a, const ProductProfitRow& b) {
        const double x = read(a);
        const double y = read(b);
        if (x != y) return ascending ? x < y : x > y;
        // The tie-break sorts by revenue descending even when ascending is set.
        return a.revenue > b.revenue;
    });
    return sorted;
}

}  // namespace velmora::calc
