#pragma once

// What the repository's writes take: whole inputs for creations and for the updates that rewrite
// a row, and patches for the updates that write only the fields a caller names. In a patch an
// absent field (an empty outer optional) is left alone; a nullable column's field holds an inner
// optional, whose emptiness stores NULL.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/data/records.h"

namespace velmora::data {

template <class T>
using PatchField = std::optional<T>;

// The eight settings, each optional, plus any further key the caller writes as text.
struct SettingsPatch {
    PatchField<std::string> companyName;
    PatchField<std::string> currency;
    PatchField<int> fiscalStartMonth;
    PatchField<std::string> logoPath;
    PatchField<std::string> themeMode;
    PatchField<std::string> backupSchedule;
    PatchField<int> backupRetention;
    PatchField<bool> setupComplete;
    std::vector<std::pair<std::string, std::string>> otherKeys;
};

struct ProductInput {
    std::string productId;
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
    std::optional<bool> isActive;  // stored as active when absent
    std::string costMethod;
    Yen breakEvenInitialCost = 0;
};

struct ProductPatch {
    PatchField<std::string> productId;
    PatchField<std::string> sku;
    PatchField<std::string> name;
    PatchField<std::string> category;
    PatchField<std::string> variation;
    PatchField<std::string> size;
    PatchField<std::string> color;
    PatchField<Yen> price;
    PatchField<std::string> imagePath;
    PatchField<std::string> memo;
    PatchField<std::optional<std::string>> saleStartDate;
    PatchField<std::optional<std::string>> saleEndDate;
    PatchField<bool> isActive;
    PatchField<std::string> costMethod;
    PatchField<Yen> breakEvenInitialCost;
};

struct CostItemInput {
    std::string label;
    Yen unitAmount = 0;
};

struct BatchCostItemInput {
    std::string label;
    Yen amount = 0;
};

struct BatchInput {
    Id productId = 0;  // read on creation only: a lot never changes product
    std::string batchName;
    std::int64_t quantity = 0;
    std::string note;
    std::vector<BatchCostItemInput> costItems;
};

struct OrderItemInput {
    Id productId = 0;
    std::string variant;
    std::int64_t quantity = 0;
    Yen unitPrice = 0;
};

struct OrderInput {
    std::string orderNumber;
    std::string orderDate;
    std::string status;
    std::string channel;
    std::string paymentMethod;
    std::string customerName;
    Yen shippingIncome = 0;
    Yen discount = 0;
    Yen paymentFee = 0;
    std::string memo;
    std::vector<OrderItemInput> items;
};

struct ExpenseCategoryInput {
    std::string name;
    std::string kind;
};

struct ExpenseInput {
    std::string expenseDate;
    Yen amount = 0;
    std::optional<Id> categoryId;
    std::string payee;
    std::string paymentMethod;
    std::optional<Id> productId;
    std::optional<Id> batchId;
    bool isCommon = false;
    std::string allocationMethod;
    std::optional<AllocationRatios> allocationRatios;  // stored as "{}" when absent
    std::string receiptPath;
    std::string memo;
};

struct ExpensePatch {
    PatchField<std::string> expenseDate;
    PatchField<Yen> amount;
    PatchField<std::optional<Id>> categoryId;
    PatchField<std::string> payee;
    PatchField<std::string> paymentMethod;
    PatchField<std::optional<Id>> productId;
    PatchField<std::optional<Id>> batchId;
    PatchField<bool> isCommon;
    PatchField<std::string> allocationMethod;
    PatchField<std::optional<AllocationRatios>> allocationRatios;  // none stores "{}"
    PatchField<std::string> receiptPath;
    PatchField<std::string> memo;
};

struct InventoryEntryInput {
    Id productId = 0;
    std::string entryDate;
    std::string type;
    std::int64_t quantity = 0;  // the caller passes an adjustment negative
    std::string note;
};

struct DrawInput {
    std::string drawDate;
    std::string kind;
    Yen amount = 0;
    std::string method;
    std::string note;
};

struct DrawPatch {
    PatchField<std::string> drawDate;
    PatchField<std::string> kind;
    PatchField<Yen> amount;
    PatchField<std::string> method;
    PatchField<std::string> note;
};

struct BackupRecordInput {
    std::string fileName;
    std::string filePath;
    std::string kind;
    std::int64_t size = 0;
};

}  // namespace velmora::data
