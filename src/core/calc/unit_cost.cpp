/*
 * Works out what a piece costs: a lot's total and per-piece cost, a quantity-weighted average over
 * lots, and a product's unit cost by its cost method. UnitCostTable fills costs_ in the same order
 * as the ids go into index_, which `of` relies on to read a cost at an id's index.
 */
#include "core/calc/unit_cost.h"

#include "core/primitives/arithmetic.h"

namespace velmora::calc {

UnitCostTable::UnitCostTable(const UnitCosts& costs) {
    costs_.reserve(costs.size());
    for (const auto& [productId, cost] : costs) {
        index_.insert(productId);
        costs_.push_back(cost);
    }
}

Yen batchTotalCost(const ProductionBatch& batch) {
    Yen total = 0;
    for (const auto& item : batch.costItems) total = checkedAdd(total, item.amount);
    return total;
}

Yen batchPieceCost(const ProductionBatch& batch) {
    // A total of 1001 over 2 pieces gives 501 (halves up).
    return batch.quantity > 0 ? roundedQuotient(batchTotalCost(batch), batch.quantity) : 0;
}

BatchCostAverage weightedBatchCost(std::span<const ProductionBatch> batches) {
    BatchCostAverage average;
    for (const auto& batch : batches) {
        // A lot with 0 or fewer pieces adds neither its pieces nor its costs.
        if (batch.quantity <= 0) continue;
        average.totalQuantity = checkedAdd(average.totalQuantity, batch.quantity);
        average.totalCost = checkedAdd(average.totalCost, batchTotalCost(batch));
    }
    if (average.totalQuantity > 0) {
        // Lots of 10 pieces for 5000 and 30 for 9000 average 14000 / 40 = 350.
        average.unitCost = roundedQuotient(average.totalCost, average.totalQuantity);
    }
    return average;
}

Yen computeUnitCost(std::string_view costMethod, std::span<const CostItem> costItems,
                    std::span<const ProductionBatch> batches) {
    Yen itemSum = 0;
    for (const auto& item : costItems) itemSum = checkedAdd(itemSum, item.unitAmount);
    const auto lotAverage = weightedBatchCost(batches).unitCost;
    // Without a lot that has pieces, "weighted" falls back to the cost items' sum, and "both" adds
    // 0.
    if (costMethod == "weighted") return lotAverage.value_or(itemSum);
    if (costMethod == "both") return checkedAdd(itemSum, lotAverage.value_or(0));
    return itemSum;
}

}  // namespace velmora::calc
