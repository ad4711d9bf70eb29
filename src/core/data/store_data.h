#pragma once

// The data store's loaded state as plain lists and maps. The calculations take it as their input
// (calc::LoadedData names this same type), so the store hands its state to them by reference.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/data/order_list.h"
#include "core/data/records.h"

namespace velmora::data {

// Yen per piece and pieces sold, by the product's row id.
using UnitCosts = std::unordered_map<Id, Yen>;
using SoldByProduct = std::unordered_map<Id, std::int64_t>;

struct StoreData {
    std::vector<Product> products;  // not archived, by name
    std::unordered_map<Id, std::vector<CostItem>> costItemsByProduct;
    std::unordered_map<Id, std::vector<ProductionBatch>> batchesByProduct;
    UnitCosts unitCosts;
    OrderList orders;               // newest order date first, equal dates by id descending; also the sale lines
    std::vector<Expense> expenses;  // newest first
    std::vector<ExpenseCategory> categories;
    std::vector<InventoryEntry> inventoryEntries;
    std::vector<Draw> draws;
    SharedSettings sharedSettings;
    std::vector<BackupRecord> backups;
    SoldByProduct soldByProduct;  // only products with counted order lines
};

}  // namespace velmora::data
