#pragma once

// What one piece of a product costs, from its per-piece cost items and its production lots.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include <vector>

#include "core/data/records.h"
#include "core/primitives/id_index.h"

namespace velmora::calc {

// Unit cost in yen per piece by product row identifier; a product absent from it costs 0.
using UnitCosts = std::unordered_map<Id, Yen>;

// UnitCosts read once into a flat table, for one lookup per order line.
class UnitCostTable {
public:
    explicit UnitCostTable(const UnitCosts& costs);
    Yen of(Id productId) const {
        const auto index = index_.find(productId);
        return index == IdIndex::kAbsent ? 0 : costs_[index];
    }

private:
    IdIndex index_;
    std::vector<Yen> costs_;
};

// The average over the lots that have a quantity above 0.
struct BatchCostAverage {
    std::int64_t totalQuantity = 0;
    Yen totalCost = 0;
    std::optional<Yen> unitCost;  // totalCost / totalQuantity rounded; none without such lots
};

// Sum of the lot's cost lines (0 without lines).
Yen batchTotalCost(const ProductionBatch& batch);

// The lot's total over its pieces, rounded (halves up); 0 for a lot without pieces.
Yen batchPieceCost(const ProductionBatch& batch);

BatchCostAverage weightedBatchCost(std::span<const ProductionBatch> batches);

// By cost method: "per_unit" the sum of the cost items; "weighted" the lots' average, or the sum
// of the cost items without one; "both" the two added. An unknown method counts as "per_unit".
Yen computeUnitCost(std::string_view costMethod, std::span<const CostItem> costItems,
                    std::span<const ProductionBatch> batches);

}  // namespace velmora::calc
