#pragma once

// Rows of the product ranking and their sort.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/data/records.h"

namespace velmora::calc {

struct ProductProfitRow {
    Id productId = 0;
    Yen revenue = 0;
    std::int64_t quantity = 0;
    Yen cogs = 0;
    Yen netProfit = 0;
    double netMarginPct = 0;
    Yen grossProfit = 0;
    double grossMarginPct = 0;
};

// A sorted copy: by the numeric field named `field` (descending unless `ascending`), equal values
// by revenue descending, rows equal in both in input order. An unknown field name throws
// AnalyticsInputError.
std::vector<ProductProfitRow> sortRowsBy(std::span<const ProductProfitRow> rows, std::string_view field,
                                         bool ascending = false);

}  // namespace velmora::calc
