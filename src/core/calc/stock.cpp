#include "core/calc/stock.h"

namespace velmora::calc {

std::int64_t inventoryDelta(std::string_view type, std::int64_t quantity) {
  if (type == "in" || type == "return") return quantity;
  if (type == "damage" || type == "sample") return -quantity;
  if (type == "adjustment") return quantity;
  return 0;
}

std::int64_t computeStock(std::span<const InventoryEntry> entries, const SoldByProduct& soldByProduct,
                          Id productId) {
  std::int64_t stock = 0;
  for (const auto& entry : entries) stock += inventoryDelta(entry.type, entry.quantity);
  const auto sold = soldByProduct.find(productId);
  return sold == soldByProduct.end() ? stock : stock - sold->second;
}

Yen computeStockValue(std::int64_t stock, Yen unitCost) {
  return stock * unitCost;
}

}  // namespace velmora::calc
