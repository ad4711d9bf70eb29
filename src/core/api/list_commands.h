#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/command_registry.h"
#include "core/data/data_store.h"

namespace velmora::api {

// The big lists stay in the core; a page asks for the rows it shows.
//
// "store.list" {list, search?, filters?, from?, to?, sort?, offset?, limit?}
//   list     "orders" | "saleLines" | "salesShown" | "expenses" | "inventoryEntries" | "draws" | "stock"
//            ("salesShown": the sales screen's lines, searched by product name and SKU as well,
//            at most the first 500 matches, rows with their amount, cost and profit, totals
//            {revenue, cost, fee, profit} without cancelled and refunded lines; "stock": the
//            inventory table, one row per product that is active or has stock, by stock value
//            descending, totals {stockValue}; it has no search, dates or filters)
//   search   text; the rows whose search text, lower-cased, holds it, trimmed and lower-cased
//   filters  {name: value}: rows whose field equals the value (the names each list declares)
//   from, to "yyyy-MM-dd", both ends included, on the row's date
//   sort     {key, descending?}; without it the store's order (newest first)
//   offset   first row of the window (default 0); limit: rows in it, 1 to 500 (default 100)
// answers {rows, offset, total, totals, version}: the window's rows in wire form, the number of
// rows that match, the sums over all of them ({count, ...} per list) and the store's `version`
// they were taken from. A page asks again when `version` or its own query changes.
//
// "store.get" {list, id} answers the record in the same wire form, or null when there is none:
// what an edit dialog fills its form from.
void registerListCommands(CommandRegistry& registry, const data::DataStore& store);

// Every row of the list that "store.list" arguments (search, filters, from, to, sort; no window)
// select, in their order: the exports of a screen write the rows the screen lists (the sales
// screen's lines shown, capped as the screen caps them).
std::vector<SaleLine> selectSalesShown(const data::DataStore& store, const nlohmann::json& query);
std::vector<Expense> selectExpenses(const data::StoreData& data, const nlohmann::json& query);

}  // namespace velmora::api
