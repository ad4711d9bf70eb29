/*
 * Checks how the record types map to and from JSON with nlohmann::json: a wire object is parsed
 * into a struct, written back and compared. Unset optional fields are written as null. An expense
 * leaves out its joined category keys when they are unset. Members missing from the input keep the
 * struct's defaults, and a value of the wrong JSON type makes get throw json::type_error.
 */
#include "core/data/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using nlohmann::json;

// The input must hold exactly the keys the writer emits, with the same values and the nested items
// array, because the final check compares whole json values.
TEST(RecordJson, OrderRoundTripsWithItsLines) {
    const auto wire = json::parse(R"({
    "id": 42, "orderNumber": "#1001", "orderDate": "2024-05-01", "status": "paid",
    "channel": "Shopify", "paymentMethod": "card", "customerName": "山田", "shippingIncome": 500,
    "discount": 100, "paymentFee": 36, "memo": "", "createdAt": "2024-05-01T00:00:00.000Z",
    "updatedAt": "2024-05-01T00:00:00.000Z",
    "items": [{"id": 7, "orderId": 42, "productId": 3, "variant": "L", "quantity": 2, "unitPrice": 1500}]
  })");
    const auto order = wire.get<Order>();
    EXPECT_EQ(order.customerName, "山田");
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].unitPrice, 1500);
    // Any key added or dropped on either side fails this equality, so it also pins the full member
    // list of Order and OrderItem.
    EXPECT_EQ(json(order), wire);
}

TEST(RecordJson, OptionalFieldsTravelAsNull) {
    Product product;
    product.id = 9;
    product.name = "トート";
    product.saleStartDate = "2024-01-01";
    // Only saleStartDate is set, so the other optionals must come out as explicit nulls rather
    // than missing keys. isActive was never assigned, so the struct defaults it to true.
    const json wire = product;
    EXPECT_EQ(wire["saleStartDate"], "2024-01-01");
    EXPECT_TRUE(wire["saleEndDate"].is_null());
    EXPECT_TRUE(wire["archivedAt"].is_null());
    EXPECT_EQ(wire["isActive"], true);
    const auto back = wire.get<Product>();
    EXPECT_EQ(back.saleStartDate, "2024-01-01");
    EXPECT_FALSE(back.saleEndDate.has_value());
}

TEST(RecordJson, ExpenseWithoutCategoryLeavesTheJoinedFieldsOff) {
    Expense expense;
    expense.amount = 1200;
    expense.isCommon = true;
    expense.allocationMethod = "manual";
    expense.allocationRatios = {{"101", 2.0}, {"102", 3.5}};
    // allocationRatios has text keys and double values and is written as a JSON object keyed by
    // those strings.
    const json wire = expense;
    EXPECT_TRUE(wire["categoryId"].is_null());
    // Here an empty categoryId is still written as null, but empty categoryName and categoryKind
    // drop their keys entirely.
    EXPECT_FALSE(wire.contains("categoryName"));
    EXPECT_FALSE(wire.contains("categoryKind"));
    EXPECT_EQ(wire["allocationRatios"], json::parse(R"({"101": 2.0, "102": 3.5})"));

    expense.categoryId = 4;
    expense.categoryName = "家賃";
    expense.categoryKind = "fixed";
    const json named = expense;
    EXPECT_EQ(named["categoryName"], "家賃");
    const auto back = named.get<Expense>();
    EXPECT_EQ(back.categoryId, 4);
    EXPECT_EQ(back.categoryKind, "fixed");
    EXPECT_EQ(back.allocationRatios, expense.allocationRatios);
}

TEST(RecordJson, AbsentMembersKeepDefaultsAndWrongTypesThrow) {
    // Only themeMode is given, so every other member keeps the default checked below.
    const auto settings = json::parse(R"({"themeMode": "dark"})").get<AppSettings>();
    EXPECT_EQ(settings.themeMode, "dark");
    EXPECT_EQ(settings.companyName, "VELMORA");
    EXPECT_EQ(settings.fiscalStartMonth, 1);
    EXPECT_EQ(settings.backupRetention, 30);
    EXPECT_FALSE(settings.setupComplete);

    const auto draw =
        json::parse(R"({"drawDate": "2024-02-01", "kind": "repay", "amount": 5000, "note": null})").get<Draw>();
    EXPECT_EQ(draw.amount, 5000);
    // A JSON null for note reads as an empty string rather than throwing.
    EXPECT_EQ(draw.note, "");

    // A string where the amount number belongs throws, and so does a bare string where an object
    // is expected.
    EXPECT_THROW(json::parse(R"({"amount": "lots"})").get<Draw>(), json::type_error);
    EXPECT_THROW(json::parse(R"("text")").get<InventoryEntry>(), json::type_error);
}

TEST(RecordJson, LotsAndBackupsRoundTrip) {
    ProductionBatch batch;
    batch.id = 1;
    batch.productId = 2;
    batch.batchName = "初回";
    batch.quantity = 100;
    // Fields are positional; the checks below show the third is the label and the fourth the
    // amount.
    batch.costItems.push_back(BatchCostItem{3, 1, "生地", 15'000, 0});
    const json wire = batch;
    EXPECT_EQ(wire["costItems"][0]["amount"], 15'000);
    const auto back = wire.get<ProductionBatch>();
    EXPECT_EQ(back.costItems.size(), 1u);
    EXPECT_EQ(back.costItems[0].label, "生地");

    const BackupRecord backup{5,    "velmora-20240101.db",     "/data/backups/velmora-20240101.db", "db",
                              4096, "2024-01-01T00:00:00.000Z"};
    EXPECT_EQ(json(backup).get<BackupRecord>().filePath, backup.filePath);
    const SaleLine sale{};
    // Even a default, zero-valued SaleLine writes its lineSubtotal key.
    EXPECT_TRUE(json(sale).contains("lineSubtotal"));
}

}  // namespace
}  // namespace velmora
