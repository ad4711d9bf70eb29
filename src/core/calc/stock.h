#pragma once

// Stock of a product: its movements minus the pieces sold.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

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

}  // namespace velmora::calc
