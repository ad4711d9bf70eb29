#pragma once

// Stock of a product: its movements minus the pieces sold.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/calc/loaded_data.h"
#include "core/data/records.h"

namespace velmora::calc {

// Pieces sold by product row identifier (order lines of orders neither cancelled nor refunded).
using SoldByProduct = std::unordered_map<Id, std::int64_t>;

// "in" and "return" add the quantity, "damage" and "sample" take it away, "adjustment" counts as
// stored (negative); an unknown type moves nothing.
std::int64_t inventoryDelta(std::string_view type, std::int64_t quantity);

// Sums the movements given (the caller passes only the product's own) and subtracts the pieces
// sold; the result may be negative.
std::int64_t computeStock(std::span<const InventoryEntry> entries, const SoldByProduct& soldByProduct, Id productId);

Yen computeStockValue(std::int64_t stock, Yen unitCost);

// One line of the inventory table: a product's stock and what it is worth at its unit cost.
struct StockRow {
    Id productId = 0;
    std::string name;
    std::string sku;
    std::int64_t stock = 0;
    Yen avgUnitCost = 0;
    Yen stockValue = 0;
    bool isActive = false;
};

// The inventory table: one row per product whose stock is not 0 or that is still active, by stock
// value descending (equal values keep the products' name order). Refuses a table whose values
// add up past the 64-bit range, as every figure does.
std::vector<StockRow> stockRows(const LoadedData& data);

}  // namespace velmora::calc
