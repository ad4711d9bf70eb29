#include "core/calc/stock.h"

#include "core/primitives/arithmetic.h"

namespace velmora::calc {

std::int64_t inventoryDelta(std::string_view type, std::int64_t quantity) {
    if (type == "in" || type == "return") return quantity;
    if (type == "damage" || type == "sample") return checkedSub(0, quantity);
    if (type == "adjustment") return quantity;
    return 0;
}

std::int64_t computeStock(std::span<const InventoryEntry> entries, const SoldByProduct& soldByProduct, Id productId) {
    std::int64_t stock = 0;
    for (const auto& entry : entries) stock = checkedAdd(stock, inventoryDelta(entry.type, entry.quantity));
    const auto sold = soldByProduct.find(productId);
    return sold == soldByProduct.end() ? stock : checkedSub(stock, sold->second);
}

Yen computeStockValue(std::int64_t stock, Yen unitCost) { return checkedMul(stock, unitCost); }

}  // namespace velmora::calc
