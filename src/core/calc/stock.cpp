/*
 * Derives each product's stock from its inventory movements and sold pieces, and builds the
 * inventory table from that. stockRows groups the movements by product once, then gets each
 * product's stock from computeStock and its value from computeStockValue, and sorts the rows by
 * value.
 */
#include "core/calc/stock.h"

#include <algorithm>

#include "core/primitives/arithmetic.h"

namespace velmora::calc {

std::int64_t inventoryDelta(std::string_view type, std::int64_t quantity) {
    if (type == "in" || type == "return") return quantity;
    // Taking away is done as 0 minus the quantity, so a damage of 3 pieces moves the stock by -3.
    if (type == "damage" || type == "sample") return checkedSub(0, quantity);
    if (type == "adjustment") return quantity;
    return 0;
}

std::int64_t computeStock(std::span<const InventoryEntry> entries, const SoldByProduct& soldByProduct, Id productId) {
    std::int64_t stock = 0;
    for (const auto& entry : entries) stock = checkedAdd(stock, inventoryDelta(entry.type, entry.quantity));
    const auto sold = soldByProduct.find(productId);
    // A product with nothing sold keeps the sum of its movements: in 10, damage 2 and 5 sold gives
    // 3.
    return sold == soldByProduct.end() ? stock : checkedSub(stock, sold->second);
}

Yen computeStockValue(std::int64_t stock, Yen unitCost) { return checkedMul(stock, unitCost); }

std::vector<StockRow> stockRows(const LoadedData& data) {
    std::unordered_map<Id, std::vector<InventoryEntry>> entriesByProduct;
    // Grouped once so each product's computeStock sees only its own movements; a product without
    // any gets an empty span below.
    for (const auto& entry : data.inventoryEntries) entriesByProduct[entry.productId].push_back(entry);

    std::vector<StockRow> rows;
    Yen total = 0;
    for (const auto& product : data.products) {
        const auto entries = entriesByProduct.find(product.id);
        const std::int64_t stock =
            computeStock(entries == entriesByProduct.end() ? std::span<const InventoryEntry>()
                                                           : std::span<const InventoryEntry>(entries->second),
                         data.soldByProduct, product.id);
        // Only inactive products at exactly 0 are dropped; an inactive one with negative stock is
        // still listed.
        if (stock == 0 && !product.isActive) continue;
        const auto cost = data.unitCosts.find(product.id);
        // Without a unit cost the product is valued at 0, whatever its stock.
        const Yen unitCost = cost == data.unitCosts.end() ? 0 : cost->second;
        const Yen value = computeStockValue(stock, unitCost);
        total = checkedAdd(total, value);
        rows.push_back({product.id, product.name, product.sku, stock, unitCost, value, product.isActive});
    }
    // Stable, so rows of equal value keep the order of data.products.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const StockRow& a, const StockRow& b) { return a.stockValue > b.stockValue; });
    return rows;
}

}  // namespace velmora::calc
