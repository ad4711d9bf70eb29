#include "core/data/row_mapping.h"

#include <cmath>
#include <map>

#include "core/data/value_readers.h"

namespace velmora::data {

namespace {

// The column's value, null when the row lacks the column.
db::Cell column(const db::ResultRow& row, const char* name) { return row[name]; }

std::string text(const db::ResultRow& row, const char* name) { return toStr(row[name]); }
std::int64_t integer(const db::ResultRow& row, const char* name) { return toInteger(row[name]); }

// A whole number within [low, high] read from a settings text, or the default.
int boundedSetting(const std::string& stored, int low, int high, int fallback) {
    const auto number = parseDecimal(stored);
    if (!number || std::trunc(*number) != *number || *number < low || *number > high) return fallback;
    return static_cast<int>(*number);
}

}  // namespace

void addKeyValue(std::map<std::string, std::string>& values, const db::ResultRow& row) {
    values[text(row, "key")] = text(row, "value");
}

AppSettings settingsFromValues(const std::map<std::string, std::string>& stored) {
    AppSettings settings;
    const auto take = [&stored](const char* key, std::string& field) {
        if (const auto it = stored.find(key); it != stored.end()) field = it->second;
    };
    take("companyName", settings.companyName);
    take("currency", settings.currency);
    take("logoPath", settings.logoPath);
    take("themeMode", settings.themeMode);
    take("backupSchedule", settings.backupSchedule);
    if (const auto it = stored.find("fiscalStartMonth"); it != stored.end()) {
        settings.fiscalStartMonth = boundedSetting(it->second, 1, 12, AppSettings{}.fiscalStartMonth);
    }
    if (const auto it = stored.find("backupRetention"); it != stored.end()) {
        settings.backupRetention = boundedSetting(it->second, 1, 365, AppSettings{}.backupRetention);
    }
    if (const auto it = stored.find("setupComplete"); it != stored.end()) {
        settings.setupComplete = it->second == "true";
    }
    return settings;
}

Product productFromRow(const db::ResultRow& row) {
    Product p;
    p.id = integer(row, "id");
    p.productId = text(row, "product_id");
    p.sku = text(row, "sku");
    p.name = text(row, "name");
    p.category = text(row, "category");
    p.variation = text(row, "variation");
    p.size = text(row, "size");
    p.color = text(row, "color");
    p.price = integer(row, "price");
    p.imagePath = text(row, "image_path");
    p.memo = text(row, "memo");
    p.saleStartDate = toTextOrNull(column(row, "sale_start_date"));
    p.saleEndDate = toTextOrNull(column(row, "sale_end_date"));
    p.isActive = toBool(column(row, "is_active"));
    p.archivedAt = toTextOrNull(column(row, "archived_at"));
    p.costMethod = text(row, "cost_method");
    p.breakEvenInitialCost = integer(row, "break_even_initial_cost");
    p.createdAt = text(row, "created_at");
    p.updatedAt = text(row, "updated_at");
    return p;
}

CostItem costItemFromRow(const db::ResultRow& row) {
    return {integer(row, "id"), integer(row, "product_id"), text(row, "label"), integer(row, "unit_amount"),
            integer(row, "sort_order")};
}

BatchCostItem batchCostItemFromRow(const db::ResultRow& row) {
    return {integer(row, "id"), integer(row, "batch_id"), text(row, "label"), integer(row, "amount"),
            integer(row, "sort_order")};
}

ProductionBatch batchFromRow(const db::ResultRow& row) {
    ProductionBatch b;
    b.id = integer(row, "id");
    b.productId = integer(row, "product_id");
    b.batchName = text(row, "batch_name");
    b.quantity = integer(row, "quantity");
    b.note = text(row, "note");
    b.createdAt = text(row, "created_at");
    b.updatedAt = text(row, "updated_at");
    return b;
}

Order orderFromRow(const db::ResultRow& row) {
    Order o;
    o.id = integer(row, "id");
    o.orderNumber = text(row, "order_number");
    o.orderDate = text(row, "order_date");
    o.status = text(row, "status");
    o.channel = text(row, "channel");
    o.paymentMethod = text(row, "payment_method");
    o.customerName = text(row, "customer_name");
    o.shippingIncome = integer(row, "shipping_income");
    o.discount = integer(row, "discount");
    o.paymentFee = integer(row, "payment_fee");
    o.memo = text(row, "memo");
    o.createdAt = text(row, "created_at");
    o.updatedAt = text(row, "updated_at");
    return o;
}

OrderItem orderItemFromRow(const db::ResultRow& row) {
    OrderItem item;
    item.id = integer(row, "id");
    item.orderId = integer(row, "order_id");
    item.productId = integer(row, "product_id");
    item.variant = text(row, "variant");
    item.quantity = integer(row, "quantity");
    item.unitPrice = integer(row, "unit_price");
    return item;
}

SaleLine saleLineFromRow(const db::ResultRow& row) {
    SaleLine s;
    s.id = integer(row, "id");
    s.orderId = integer(row, "order_id");
    s.orderNumber = text(row, "order_number");
    s.date = text(row, "date");
    s.productId = integer(row, "product_id");
    s.quantity = integer(row, "quantity");
    s.unitPrice = integer(row, "unit_price");
    s.lineSubtotal = integer(row, "line_subtotal");
    s.orderDiscount = integer(row, "order_discount");
    s.shippingIncome = integer(row, "shipping_income");
    s.paymentFee = integer(row, "payment_fee");
    s.channel = text(row, "channel");
    s.paymentMethod = text(row, "payment_method");
    s.customerName = text(row, "customer_name");
    s.status = text(row, "status");
    s.memo = text(row, "memo");
    return s;
}

ExpenseCategory categoryFromRow(const db::ResultRow& row) {
    return {integer(row, "id"), text(row, "name"), text(row, "kind"), toBool(column(row, "is_system"))};
}

Expense expenseFromRow(const db::ResultRow& row) {
    Expense e;
    e.id = integer(row, "id");
    e.expenseDate = text(row, "expense_date");
    e.amount = integer(row, "amount");
    e.categoryId = toRefId(column(row, "category_id"));
    e.payee = text(row, "payee");
    e.paymentMethod = text(row, "payment_method");
    e.productId = toRefId(column(row, "product_id"));
    e.batchId = toRefId(column(row, "batch_id"));
    e.isCommon = toBool(column(row, "is_common"));
    e.allocationMethod = text(row, "allocation_method");
    e.allocationRatios = parseAllocationRatios(column(row, "allocation_ratios"));
    e.receiptPath = text(row, "receipt_path");
    e.memo = text(row, "memo");
    e.createdAt = text(row, "created_at");
    e.updatedAt = text(row, "updated_at");
    // The joined category: absent when the expense has none (or names one that is gone).
    e.categoryName = toTextOrNull(column(row, "category_name"));
    e.categoryKind = toTextOrNull(column(row, "category_kind"));
    return e;
}

InventoryEntry inventoryEntryFromRow(const db::ResultRow& row) {
    InventoryEntry e;
    e.id = integer(row, "id");
    e.productId = integer(row, "product_id");
    e.entryDate = text(row, "entry_date");
    e.type = text(row, "type");
    e.quantity = integer(row, "quantity");
    e.note = text(row, "note");
    e.createdAt = text(row, "created_at");
    e.updatedAt = text(row, "updated_at");
    return e;
}

Draw drawFromRow(const db::ResultRow& row) {
    Draw d;
    d.id = integer(row, "id");
    d.drawDate = text(row, "draw_date");
    d.kind = text(row, "kind");
    d.amount = integer(row, "amount");
    d.method = text(row, "method");
    d.note = text(row, "note");
    d.createdAt = text(row, "created_at");
    d.updatedAt = text(row, "updated_at");
    return d;
}

BackupRecord backupFromRow(const db::ResultRow& row) {
    BackupRecord b;
    b.id = integer(row, "id");
    b.fileName = text(row, "file_name");
    b.filePath = text(row, "file_path");
    b.kind = text(row, "kind");
    b.size = integer(row, "size");
    b.createdAt = text(row, "created_at");
    return b;
}

}  // namespace velmora::data
