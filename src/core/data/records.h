#pragma once

// The business records as the core holds them and as they travel over the bridge: plain field
// sets with camelCase members named like their wire keys. Money is whole yen, row identifiers
// are the numbers the front end generates (below 2^53), dates are "yyyy-MM-dd" text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

using Id = std::int64_t;   // row identifier
using Yen = std::int64_t;  // whole yen

// The capacity of a list of `records` held while the program runs: room for the records written
// meanwhile, an import of a quarter more among them, so that they do not copy the whole list.
// Room never written is address space only: its pages take no memory until used.
inline std::size_t capacityToHold(std::size_t records) { return records + records / 4 + 64; }

struct AppSettings {
  std::string companyName = "VELMORA";
  std::string currency = "JPY";
  int fiscalStartMonth = 1;
  std::string logoPath;
  std::string themeMode = "system";
  std::string backupSchedule = "none";
  int backupRetention = 30;
  bool setupComplete = false;
};

// The synchronised key/value settings (key "draw_plan_monthly" holds the monthly draw plan).
using SharedSettings = std::map<std::string, std::string>;

struct Product {
  Id id = 0;
  std::string productId;  // the user's own product code, never a key of the maps
  std::string sku;
  std::string name;
  std::string category;
  std::string variation;
  std::string size;
  std::string color;
  Yen price = 0;
  std::string imagePath;
  std::string memo;
  std::optional<std::string> saleStartDate;
  std::optional<std::string> saleEndDate;
  bool isActive = true;
  std::optional<std::string> archivedAt;
  std::string costMethod;  // "per_unit", "weighted" or "both"
  Yen breakEvenInitialCost = 0;
  std::string createdAt;
  std::string updatedAt;
};

// A per-piece cost line of a product.
struct CostItem {
  Id id = 0;
  Id productId = 0;
  std::string label;
  Yen unitAmount = 0;
  std::int64_t sortOrder = 0;

  bool operator==(const CostItem&) const = default;
};

// A cost line of a whole production lot.
struct BatchCostItem {
  Id id = 0;
  Id batchId = 0;
  std::string label;
  Yen amount = 0;
  std::int64_t sortOrder = 0;

  bool operator==(const BatchCostItem&) const = default;
};

struct ProductionBatch {
  Id id = 0;
  Id productId = 0;
  std::string batchName;
  std::int64_t quantity = 0;
  std::string note;
  std::string createdAt;
  std::string updatedAt;
  std::vector<BatchCostItem> costItems;

  bool operator==(const ProductionBatch&) const = default;
};

struct OrderItem {
  Id id = 0;
  Id orderId = 0;
  Id productId = 0;
  std::string variant;
  std::int64_t quantity = 0;
  Yen unitPrice = 0;
};

struct Order {
  Id id = 0;
  std::string orderNumber;
  std::string orderDate;
  std::string status;  // "pending", "paid", "refunded" or "cancelled"
  std::string channel;
  std::string paymentMethod;
  std::string customerName;
  Yen shippingIncome = 0;
  Yen discount = 0;
  Yen paymentFee = 0;
  std::string memo;
  std::string createdAt;
  std::string updatedAt;
  std::vector<OrderItem> items;
};

// One row of the sales view: an order line with its order's fields repeated.
struct SaleLine {
  Id id = 0;
  Id orderId = 0;
  std::string orderNumber;
  std::string date;
  Id productId = 0;
  std::int64_t quantity = 0;
  Yen unitPrice = 0;
  Yen lineSubtotal = 0;
  Yen orderDiscount = 0;
  Yen shippingIncome = 0;
  Yen paymentFee = 0;
  std::string channel;
  std::string paymentMethod;
  std::string customerName;
  std::string status;
  std::string memo;
};

struct ExpenseCategory {
  Id id = 0;
  std::string name;
  std::string kind;  // "fixed" or "variable"
  bool isSystem = false;
};

// Manual allocation of a shared expense: product row identifier (decimal text) to weight.
using AllocationRatios = std::map<std::string, double>;

struct Expense {
  Id id = 0;
  std::string expenseDate;
  Yen amount = 0;
  std::optional<Id> categoryId;
  std::string payee;
  std::string paymentMethod;
  std::optional<Id> productId;
  std::optional<Id> batchId;
  bool isCommon = false;
  std::string allocationMethod;  // "revenue", "quantity", "manual" or "none"
  AllocationRatios allocationRatios;
  std::string receiptPath;
  std::string memo;
  std::string createdAt;
  std::string updatedAt;
  // Joined from the category; absent (and left off the wire) when the expense has none.
  std::optional<std::string> categoryName;
  std::optional<std::string> categoryKind;
};

struct InventoryEntry {
  Id id = 0;
  Id productId = 0;
  std::string entryDate;
  std::string type;  // "in", "return", "damage", "sample" or "adjustment"
  // A positive count, stored negative for an adjustment.
  std::int64_t quantity = 0;
  std::string note;
  std::string createdAt;
  std::string updatedAt;
};

// An owner's draw or repayment.
struct Draw {
  Id id = 0;
  std::string drawDate;
  std::string kind;  // "draw" or "repay"
  Yen amount = 0;
  std::string method;
  std::string note;
  std::string createdAt;
  std::string updatedAt;
};

struct BackupRecord {
  Id id = 0;
  std::string fileName;
  std::string filePath;
  std::string kind;  // "db" or "json"
  std::int64_t size = 0;
  std::string createdAt;
};

// Wire form: an object with the camelCase member names. Reading takes absent or null members as
// the member's default (none for an optional one); a member of the wrong JSON type throws
// nlohmann::json::type_error.
#define VELMORA_DECLARE_JSON(Type)                 \
  void to_json(nlohmann::json& j, const Type& v); \
  void from_json(const nlohmann::json& j, Type& v);

VELMORA_DECLARE_JSON(AppSettings)
VELMORA_DECLARE_JSON(Product)
VELMORA_DECLARE_JSON(CostItem)
VELMORA_DECLARE_JSON(BatchCostItem)
VELMORA_DECLARE_JSON(ProductionBatch)
VELMORA_DECLARE_JSON(OrderItem)
VELMORA_DECLARE_JSON(Order)
VELMORA_DECLARE_JSON(SaleLine)
VELMORA_DECLARE_JSON(ExpenseCategory)
VELMORA_DECLARE_JSON(Expense)
VELMORA_DECLARE_JSON(InventoryEntry)
VELMORA_DECLARE_JSON(Draw)
VELMORA_DECLARE_JSON(BackupRecord)

#undef VELMORA_DECLARE_JSON

}  // namespace velmora
