#pragma once

// Everything the data store has loaded, as plain lists and maps. The period analytics read it by
// const reference, so the store hands its state over without copying.

#include <unordered_map>
#include <vector>

#include "core/calc/stock.h"
#include "core/calc/unit_cost.h"
#include "core/data/records.h"

namespace velmora::calc {

struct LoadedData {
  std::vector<Product> products;  // not archived, by name
  std::unordered_map<Id, std::vector<CostItem>> costItemsByProduct;
  std::unordered_map<Id, std::vector<ProductionBatch>> batchesByProduct;
  UnitCosts unitCosts;
  std::vector<Order> orders;  // newest order date first, equal dates by id descending
  std::vector<SaleLine> saleLines;
  std::vector<Expense> expenses;  // newest first
  std::vector<ExpenseCategory> categories;
  std::vector<InventoryEntry> inventoryEntries;
  std::vector<Draw> draws;
  SharedSettings sharedSettings;
  std::vector<BackupRecord> backups;
  SoldByProduct soldByProduct;
};

}  // namespace velmora::calc
