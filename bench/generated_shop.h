#pragma once

// The benchmarks' shop: 500 products with cost items and lots, 100,000 order lines (or as many as
// the environment variable VELMORA_BENCH_LINES says) over three years in every status, 5,000
// expenses (one in ten shared), stock movements and draws. The same seed gives the same shop
// every run.

#include <vector>

#include "core/calc/loaded_data.h"
#include "core/db/sql_types.h"

namespace velmora::bench {

calc::LoadedData makeShopData();
// The shop as the statements that write it into the schema, parents first.
std::vector<db::SqlStatement> shopStatements(const calc::LoadedData& shop);

}  // namespace velmora::bench
