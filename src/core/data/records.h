/*
 * Declares the business records, binds each table record to its table description, and declares
 * the JSON converters defined in records.cpp. Each tableOf specialisation builds one
 * function-local static RecordTable on first call, listing the columns by snake_case name with a
 * ColumnKind and, where the record holds that column, the member's pointer. The converters visit
 * only these columns, and describedTables gathers the tables for lookup by name. capacityToHold
 * sizes a list for growth: 1000 records get room for 1000 + 250 + 64 = 1314, and an empty list for
 * 64.
 */
#pragma once

// The business records as the core holds them and as they travel over the bridge: plain field
// sets with camelCase members named like their wire keys. Money is whole yen, row identifiers
// are the numbers the front end generates (below 2^53), dates are "yyyy-MM-dd" text. A record
// that is a table's row is followed by its table's description, the one place its columns are named.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/data/table_description.h"
#include "core/primitives/id_and_yen.h"

namespace velmora {

// The capacity of a list of `records` held while the program runs: room for the records written
// meanwhile, an import of a quarter more among them, so that they do not copy the whole list.
// Room never written is address space only: its pages take no memory until used.
inline std::size_t capacityToHold(std::size_t records) { return records + records / 4 + 64; }

// Not a table record: its JSON comes from the member list in records.cpp, and a member absent on
// the wire keeps the default set here.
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

// Its JSON is built from tableOf<Product> alone, so a new member must also be given a column there
// or it is neither written nor read.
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
    // An empty optional stands for no date; the column kind is OptionalDate rather than Date.
    std::optional<std::string> saleStartDate;
    std::optional<std::string> saleEndDate;
    bool isActive = true;
    // Stamp columns bind both optional and plain text members: archivedAt here, createdAt below.
    std::optional<std::string> archivedAt;
    std::string costMethod;  // "per_unit", "weighted" or "both"
    Yen breakEvenInitialCost = 0;
    // Product keeps both stamps as members, unlike CostItem, whose stamp columns have no member.
    std::string createdAt;
    std::string updatedAt;
};

// Built once on first call and returned by reference; each entry pairs a snake_case column name
// with its kind and the member that holds it.
template <>
inline const data::RecordTable<Product>& data::tableOf<Product>() {
    static const data::RecordTable<Product> table{
        "products",
        "id",
        {
            {"id", data::ColumnKind::Id, &Product::id},
            {"product_id", data::ColumnKind::Text, &Product::productId},
            {"sku", data::ColumnKind::Text, &Product::sku},
            {"name", data::ColumnKind::Text, &Product::name},
            {"category", data::ColumnKind::Text, &Product::category},
            {"variation", data::ColumnKind::Text, &Product::variation},
            {"size", data::ColumnKind::Text, &Product::size},
            {"color", data::ColumnKind::Text, &Product::color},
            {"price", data::ColumnKind::Yen, &Product::price},
            {"image_path", data::ColumnKind::Text, &Product::imagePath},
            {"memo", data::ColumnKind::Text, &Product::memo},
            {"sale_start_date", data::ColumnKind::OptionalDate, &Product::saleStartDate},
            {"sale_end_date", data::ColumnKind::OptionalDate, &Product::saleEndDate},
            {"is_active", data::ColumnKind::Bool, &Product::isActive},
            {"archived_at", data::ColumnKind::Stamp, &Product::archivedAt},
            {"cost_method", data::ColumnKind::Text, &Product::costMethod},
            {"break_even_initial_cost", data::ColumnKind::Yen, &Product::breakEvenInitialCost},
            {"created_at", data::ColumnKind::Stamp, &Product::createdAt},
            {"updated_at", data::ColumnKind::Stamp, &Product::updatedAt},
        }};
    return table;
}

// A per-piece cost line of a product.
struct CostItem {
    Id id = 0;
    Id productId = 0;
    std::string label;
    Yen unitAmount = 0;
    std::int64_t sortOrder = 0;

    // The defaulted equality compares the five members in order; the described created_at and
    // updated_at columns have no member, so they take no part.
    bool operator==(const CostItem&) const = default;
};

template <>
inline const data::RecordTable<CostItem>& data::tableOf<CostItem>() {
    static const data::RecordTable<CostItem> table{"product_cost_items",
                                                   "id",
                                                   {
                                                       {"id", data::ColumnKind::Id, &CostItem::id},
                                                       {"product_id", data::ColumnKind::Owner, &CostItem::productId},
                                                       {"label", data::ColumnKind::Text, &CostItem::label},
                                                       {"unit_amount", data::ColumnKind::Yen, &CostItem::unitAmount},
                                                       {"sort_order", data::ColumnKind::Position, &CostItem::sortOrder},
                                                       {"created_at", data::ColumnKind::Stamp},
                                                       {"updated_at", data::ColumnKind::Stamp},
                                                   }};
    return table;
}

// A cost line of a whole production lot.
struct BatchCostItem {
    Id id = 0;
    Id batchId = 0;
    std::string label;
    Yen amount = 0;
    std::int64_t sortOrder = 0;

    // ProductionBatch's defaulted equality compares its costItems vector element by element, which
    // needs this operator.
    bool operator==(const BatchCostItem&) const = default;
};

template <>
inline const data::RecordTable<BatchCostItem>& data::tableOf<BatchCostItem>() {
    static const data::RecordTable<BatchCostItem> table{
        "batch_cost_items",
        "id",
        {
            {"id", data::ColumnKind::Id, &BatchCostItem::id},
            {"batch_id", data::ColumnKind::Owner, &BatchCostItem::batchId},
            {"label", data::ColumnKind::Text, &BatchCostItem::label},
            {"amount", data::ColumnKind::Yen, &BatchCostItem::amount},
            {"sort_order", data::ColumnKind::Position, &BatchCostItem::sortOrder},
            {"created_at", data::ColumnKind::Stamp},
            {"updated_at", data::ColumnKind::Stamp},
        }};
    return table;
}

struct ProductionBatch {
    Id id = 0;
    Id productId = 0;
    std::string batchName;
    std::int64_t quantity = 0;
    std::string note;
    std::string createdAt;
    std::string updatedAt;
    // Held by the batch but no column of its table; records.cpp writes and reads it by hand after
    // the columns.
    std::vector<BatchCostItem> costItems;

    bool operator==(const ProductionBatch&) const = default;
};

template <>
inline const data::RecordTable<ProductionBatch>& data::tableOf<ProductionBatch>() {
    static const data::RecordTable<ProductionBatch> table{
        "production_batches",
        "id",
        {
            {"id", data::ColumnKind::Id, &ProductionBatch::id},
            {"product_id", data::ColumnKind::Owner, &ProductionBatch::productId},
            {"batch_name", data::ColumnKind::Text, &ProductionBatch::batchName},
            {"quantity", data::ColumnKind::Count, &ProductionBatch::quantity},
            {"note", data::ColumnKind::Text, &ProductionBatch::note},
            {"created_at", data::ColumnKind::Stamp, &ProductionBatch::createdAt},
            {"updated_at", data::ColumnKind::Stamp, &ProductionBatch::updatedAt},
        }};
    return table;
}

// Holds no timestamps, though its table describes created_at and updated_at; orderId is bound as
// an Owner column and productId as a Ref.
struct OrderItem {
    Id id = 0;
    Id orderId = 0;
    Id productId = 0;
    std::string variant;
    std::int64_t quantity = 0;
    Yen unitPrice = 0;
};

template <>
inline const data::RecordTable<OrderItem>& data::tableOf<OrderItem>() {
    static const data::RecordTable<OrderItem> table{"order_items",
                                                    "id",
                                                    {
                                                        {"id", data::ColumnKind::Id, &OrderItem::id},
                                                        {"order_id", data::ColumnKind::Owner, &OrderItem::orderId},
                                                        {"product_id", data::ColumnKind::Ref, &OrderItem::productId},
                                                        {"variant", data::ColumnKind::Text, &OrderItem::variant},
                                                        {"quantity", data::ColumnKind::Count, &OrderItem::quantity},
                                                        {"unit_price", data::ColumnKind::Yen, &OrderItem::unitPrice},
                                                        {"created_at", data::ColumnKind::Stamp},
                                                        {"updated_at", data::ColumnKind::Stamp},
                                                    }};
    return table;
}

// Its createdAt and updatedAt are kept as text here; OrderTextStore keeps them as milliseconds
// only when they read back as the same text, and packs orderDate, orderNumber, customerName and
// memo into its arena.
struct Order {
    Id id = 0;
    // Free text, not a key; OrderNumbers counts only its first run of digits toward the next
    // number offered.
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
    // Not a column of the orders table; records.cpp carries it on the wire after the columns.
    std::vector<OrderItem> items;
};

template <>
inline const data::RecordTable<Order>& data::tableOf<Order>() {
    static const data::RecordTable<Order> table{"orders",
                                                "id",
                                                {
                                                    {"id", data::ColumnKind::Id, &Order::id},
                                                    {"order_number", data::ColumnKind::Text, &Order::orderNumber},
                                                    {"order_date", data::ColumnKind::Date, &Order::orderDate},
                                                    {"status", data::ColumnKind::Text, &Order::status},
                                                    {"channel", data::ColumnKind::Text, &Order::channel},
                                                    {"payment_method", data::ColumnKind::Text, &Order::paymentMethod},
                                                    {"customer_name", data::ColumnKind::Text, &Order::customerName},
                                                    {"shipping_income", data::ColumnKind::Yen, &Order::shippingIncome},
                                                    {"discount", data::ColumnKind::Yen, &Order::discount},
                                                    {"payment_fee", data::ColumnKind::Yen, &Order::paymentFee},
                                                    {"memo", data::ColumnKind::Text, &Order::memo},
                                                    {"created_at", data::ColumnKind::Stamp, &Order::createdAt},
                                                    {"updated_at", data::ColumnKind::Stamp, &Order::updatedAt},
                                                }};
    return table;
}

// One row of the sales view: an order line with its order's fields repeated.
struct SaleLine {
    // SaleLine maps no table: its converters list all sixteen members in records.cpp, so a member
    // added here must be added to that list too.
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
    // Bound to a column of kind System rather than Bool, unlike Product::isActive.
    bool isSystem = false;
};

template <>
inline const data::RecordTable<ExpenseCategory>& data::tableOf<ExpenseCategory>() {
    static const data::RecordTable<ExpenseCategory> table{
        "expense_categories",
        "id",
        {
            {"id", data::ColumnKind::Id, &ExpenseCategory::id},
            {"name", data::ColumnKind::Text, &ExpenseCategory::name},
            {"kind", data::ColumnKind::Text, &ExpenseCategory::kind},
            {"is_system", data::ColumnKind::System, &ExpenseCategory::isSystem},
            {"created_at", data::ColumnKind::Stamp},
            {"updated_at", data::ColumnKind::Stamp},
        }};
    return table;
}

// Manual allocation of a shared expense: product row identifier (decimal text) to weight.
using AllocationRatios = std::map<std::string, double>;

struct Expense {
    Id id = 0;
    std::string expenseDate;
    Yen amount = 0;
    // categoryId, productId and batchId are optional Ids bound to Ref columns.
    std::optional<Id> categoryId;
    std::string payee;
    std::string paymentMethod;
    std::optional<Id> productId;
    std::optional<Id> batchId;
    bool isCommon = false;
    std::string allocationMethod;  // "revenue", "quantity", "manual" or "none"
    // The whole map is bound to a single column of kind Json.
    AllocationRatios allocationRatios;
    std::string receiptPath;
    std::string memo;
    std::string createdAt;
    std::string updatedAt;
    // Joined from the category; absent (and left off the wire) when the expense has none.
    std::optional<std::string> categoryName;
    std::optional<std::string> categoryKind;
};

template <>
inline const data::RecordTable<Expense>& data::tableOf<Expense>() {
    static const data::RecordTable<Expense> table{
        "expenses",
        "id",
        {
            {"id", data::ColumnKind::Id, &Expense::id},
            {"expense_date", data::ColumnKind::Date, &Expense::expenseDate},
            {"amount", data::ColumnKind::Yen, &Expense::amount},
            {"category_id", data::ColumnKind::Ref, &Expense::categoryId},
            {"payee", data::ColumnKind::Text, &Expense::payee},
            {"payment_method", data::ColumnKind::Text, &Expense::paymentMethod},
            {"product_id", data::ColumnKind::Ref, &Expense::productId},
            {"batch_id", data::ColumnKind::Ref, &Expense::batchId},
            {"is_common", data::ColumnKind::Bool, &Expense::isCommon},
            {"allocation_method", data::ColumnKind::Text, &Expense::allocationMethod},
            {"allocation_ratios", data::ColumnKind::Json, &Expense::allocationRatios},
            {"receipt_path", data::ColumnKind::Text, &Expense::receiptPath},
            {"memo", data::ColumnKind::Text, &Expense::memo},
            {"created_at", data::ColumnKind::Stamp, &Expense::createdAt},
            {"updated_at", data::ColumnKind::Stamp, &Expense::updatedAt},
        }};
    return table;
}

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

template <>
inline const data::RecordTable<InventoryEntry>& data::tableOf<InventoryEntry>() {
    static const data::RecordTable<InventoryEntry> table{
        "inventory_entries",
        "id",
        {
            {"id", data::ColumnKind::Id, &InventoryEntry::id},
            {"product_id", data::ColumnKind::Ref, &InventoryEntry::productId},
            {"entry_date", data::ColumnKind::Date, &InventoryEntry::entryDate},
            {"type", data::ColumnKind::Text, &InventoryEntry::type},
            {"quantity", data::ColumnKind::Count, &InventoryEntry::quantity},
            {"note", data::ColumnKind::Text, &InventoryEntry::note},
            {"created_at", data::ColumnKind::Stamp, &InventoryEntry::createdAt},
            {"updated_at", data::ColumnKind::Stamp, &InventoryEntry::updatedAt},
        }};
    return table;
}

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

template <>
inline const data::RecordTable<Draw>& data::tableOf<Draw>() {
    static const data::RecordTable<Draw> table{"draws",
                                               "id",
                                               {
                                                   {"id", data::ColumnKind::Id, &Draw::id},
                                                   {"draw_date", data::ColumnKind::Date, &Draw::drawDate},
                                                   {"kind", data::ColumnKind::Text, &Draw::kind},
                                                   {"amount", data::ColumnKind::Yen, &Draw::amount},
                                                   {"method", data::ColumnKind::Text, &Draw::method},
                                                   {"note", data::ColumnKind::Text, &Draw::note},
                                                   {"created_at", data::ColumnKind::Stamp, &Draw::createdAt},
                                                   {"updated_at", data::ColumnKind::Stamp, &Draw::updatedAt},
                                               }};
    return table;
}

struct BackupRecord {
    // Maps no table: its converters list all six members in records.cpp.
    Id id = 0;
    std::string fileName;
    std::string filePath;
    std::string kind;  // "db" or "json"
    std::int64_t size = 0;
    std::string createdAt;
};

// The synchronised key/value settings' table, which no record maps.
const data::TableDescription& sharedSettingsTable();

// Every described table: the synchronised ones, parents before the tables that name them.
const std::vector<const data::TableDescription*>& describedTables();
// The described table of that name, or null.
const data::TableDescription* findDescribedTable(std::string_view name);

// Wire form: an object with the camelCase member names. Reading takes absent or null members as
// the member's default (none for an optional one); a member of the wrong JSON type throws
// nlohmann::json::type_error.
#define VELMORA_DECLARE_JSON(Type)                  \
    void to_json(nlohmann::json& j, const Type& v); \
    void from_json(const nlohmann::json& j, Type& v);

// Declared in namespace velmora beside the records so that nlohmann::json finds them by
// argument-dependent lookup when a record is converted; each has its definition in records.cpp.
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
