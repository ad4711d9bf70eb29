#include "core/data/records.h"

#include "core/data/json_fields.h"

namespace velmora {

#define VELMORA_JSON_RECORD(Type, ...)     \
  VELMORA_JSON_WRITER(Type, __VA_ARGS__) \
  VELMORA_JSON_READER(Type, __VA_ARGS__)

VELMORA_JSON_RECORD(AppSettings, companyName, currency, fiscalStartMonth, logoPath, themeMode,
                    backupSchedule, backupRetention, setupComplete)
VELMORA_JSON_RECORD(Product, id, productId, sku, name, category, variation, size, color, price,
                    imagePath, memo, saleStartDate, saleEndDate, isActive, archivedAt, costMethod,
                    breakEvenInitialCost, createdAt, updatedAt)
VELMORA_JSON_RECORD(CostItem, id, productId, label, unitAmount, sortOrder)
VELMORA_JSON_RECORD(BatchCostItem, id, batchId, label, amount, sortOrder)
VELMORA_JSON_RECORD(ProductionBatch, id, productId, batchName, quantity, note, createdAt, updatedAt,
                    costItems)
VELMORA_JSON_RECORD(OrderItem, id, orderId, productId, variant, quantity, unitPrice)
VELMORA_JSON_RECORD(Order, id, orderNumber, orderDate, status, channel, paymentMethod, customerName,
                    shippingIncome, discount, paymentFee, memo, createdAt, updatedAt, items)
VELMORA_JSON_RECORD(SaleLine, id, orderId, orderNumber, date, productId, quantity, unitPrice,
                    lineSubtotal, orderDiscount, shippingIncome, paymentFee, channel, paymentMethod,
                    customerName, status, memo)
VELMORA_JSON_RECORD(ExpenseCategory, id, name, kind, isSystem)
VELMORA_JSON_READER(Expense, id, expenseDate, amount, categoryId, payee, paymentMethod, productId,
                    batchId, isCommon, allocationMethod, allocationRatios, receiptPath, memo,
                    createdAt, updatedAt, categoryName, categoryKind)
VELMORA_JSON_RECORD(InventoryEntry, id, productId, entryDate, type, quantity, note, createdAt,
                    updatedAt)
VELMORA_JSON_RECORD(Draw, id, drawDate, kind, amount, method, note, createdAt, updatedAt)
VELMORA_JSON_RECORD(BackupRecord, id, fileName, filePath, kind, size, createdAt)

// The joined category fields are left off entirely when the expense has no category.
void to_json(nlohmann::json& j, const Expense& v) {
  j = nlohmann::json::object();
  VELMORA_JSON_PUT_FIELDS(id, expenseDate, amount, categoryId, payee, paymentMethod, productId,
                          batchId, isCommon, allocationMethod, allocationRatios, receiptPath, memo,
                          createdAt, updatedAt)
  if (v.categoryName) j["categoryName"] = *v.categoryName;
  if (v.categoryKind) j["categoryKind"] = *v.categoryKind;
}

}  // namespace velmora
