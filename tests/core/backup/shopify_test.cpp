#include "core/backup/shopify_csv.h"
#include "core/backup/shopify_import.h"

#include <gtest/gtest.h>

#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"

using namespace velmora;
using namespace velmora::backup;

namespace {

constexpr const char* kToday = "2025-06-30";

TEST(ShopifyNumber, ReadsCellsAsShopifyWritesThem) {
    const std::vector<std::pair<std::string, double>> cases{
        {"", 0},         {"1200", 1200}, {"¥1,200", 1200}, {"1,200.00", 1200}, {"-500", -500},
        {"-", 0},        {".", 0},       {"1.2.3", 0},      {"1-2", 0},         {"abc", 0},
        {"1e3", 13},     {".5", 0.5},    {"JPY 99.5", 99.5}};
    for (const auto& [cell, value] : cases) EXPECT_DOUBLE_EQ(shopifyNumber(cell), value) << cell;
    EXPECT_TRUE(std::isinf(shopifyNumber(std::string(400, '9'))));
    EXPECT_EQ(shopifyNumber("0." + std::string(400, '0') + "1"), 0);
}

TEST(NormalizeDate, TakesTheFirstDateAndFallsBackToToday) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2024-03-07 10:00:00 +0900", "2024-03-07"},
        {"2024/3/7 10:00", "2024-03-07"},
        {"created 12024-1-2", "2024-01-02"},
        {"2024-13-45", "2024-13-45"},  // not range-checked here: the parser refuses the line
        {"yesterday", kToday},
        {"", kToday},
        {"2024-03", kToday}};
    for (const auto& [text, date] : cases) EXPECT_EQ(normalizeDate(text, kToday), date) << text;
}

TEST(ParseShopifyCsv, PicksColumnsByHeaderAndGroupsByOrderName) {
    const auto parsed = parseShopifyCsv(
        "Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku\n"
        "#1001,2024-03-01 09:00:00 +0900,1,1000,A-1\n"
        "#1001,2024-03-01 09:00:00 +0900,2,500,b-2\n"
        "1002,2024/3/7 10:00,1,\"1,200.60\",A-1\n",
        kToday);
    ASSERT_EQ(parsed.rows.size(), 3u);
    EXPECT_TRUE(parsed.skipped.empty());
    const auto orders = groupShopifyOrders(parsed.rows);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].orderNumber, "#1001");
    EXPECT_EQ(orders[0].date, "2024-03-01");
    ASSERT_EQ(orders[0].items.size(), 2u);
    EXPECT_EQ(orders[0].items[1].sku, "b-2");
    EXPECT_EQ(orders[0].items[1].quantity, 2);
    EXPECT_EQ(orders[0].status, "paid");  // no financial status column
    EXPECT_EQ(orders[1].orderNumber, "#1002");
    EXPECT_EQ(orders[1].date, "2024-03-07");
    EXPECT_DOUBLE_EQ(orders[1].items[0].unitPrice, 1200.60);
}

TEST(ParseShopifyCsv, SkipsLinesWithoutPositiveQuantity) {
    const auto parsed = parseShopifyCsv("Name,Lineitem quantity\n#1,0\n#2,-1\n#3,\n#4,2.5\n#5,0.4\n", kToday);
    ASSERT_EQ(parsed.rows.size(), 1u);
    EXPECT_EQ(parsed.rows[0].orderName, "#4");
    EXPECT_EQ(parsed.rows[0].quantity, 3);
    EXPECT_EQ(parsed.rows[0].date, kToday);
    EXPECT_TRUE(parsed.skipped.empty());
}

TEST(ParseShopifyCsv, UnusableFilesGiveNoRows) {
    for (const std::string text : {"", "Name,Lineitem quantity\n", "Order,Lineitem quantity\n#1,1\n",
                                   "Name,Lineitem price\n#1,100\n", "\x01\x02,\xff\n\x00,1"})
        EXPECT_TRUE(parseShopifyCsv(text, kToday).rows.empty()) << text;
}

TEST(ParseShopifyCsv, ReportsAndSkipsHostileValues) {
    const auto parsed = parseShopifyCsv(
        "Name,Created at,Lineitem quantity,Lineitem price,Discount Amount,Shipping Rate,Customer,Lineitem sku\n"
        "#1,2024-01-01,1,1000000000000000000000000000000,0,0,a,X\n"  // 10^30
        "#2,2024-01-01,1000001,100,0,0,a,X\n"
        "#3,2024-02-30,1,100,0,0,a,X\n"
        "#4,2024-01-01,1,100,-10000000000000,0,a,X\n"  // 10^13

        "#5,2024-01-01,1,100,-500,800,\"=HYPERLINK(\"\"http://x\"\")\",=cmd|' /C calc'!A0\n",
        kToday);
    ASSERT_EQ(parsed.rows.size(), 1u);
    const auto& row = parsed.rows[0];
    EXPECT_EQ(row.orderName, "#5");
    EXPECT_DOUBLE_EQ(row.discount, 500);
    EXPECT_DOUBLE_EQ(row.shipping, 800);
    EXPECT_EQ(row.customer, "=HYPERLINK(\"http://x\")");  // kept as plain text
    ASSERT_EQ(parsed.skipped.size(), 4u);
    EXPECT_EQ(parsed.skipped[0].record, 2);
    EXPECT_EQ(parsed.skipped[0].reason, "金額が大きすぎます");
    EXPECT_EQ(parsed.skipped[1].reason, "数量が大きすぎます");
    EXPECT_EQ(parsed.skipped[2].reason, "日付が正しくありません");
    EXPECT_EQ(parsed.skipped[3].record, 5);
}

TEST(GroupShopifyOrders, KeysLinesWithoutNameByDateAndSkuAndReadsRefunds) {
    std::vector<ShopifyLineRow> rows(4);
    rows[0] = {"", "2024-03-07", "", "X1", 1, 100, 0, 0, "paid"};
    rows[1] = {"1003", "2024-03-08", "c", "Y", 1, 100, 50, 300, "partially_refunded"};
    rows[2] = {"1003", "2024-03-09", "d", "Z", 2, 10, 0, 0, "paid"};
    rows[3] = {"#1004", "2024-03-09", "", "Z", 1, 10, 0, 0, "Refunded"};
    const auto orders = groupShopifyOrders(rows);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].orderNumber, "#IMPORT-2024-03-07-X1");
    EXPECT_EQ(orders[1].orderNumber, "#1003");
    EXPECT_EQ(orders[1].status, "refunded");
    EXPECT_EQ(orders[1].customer, "c");  // from the first line
    EXPECT_EQ(orders[1].items.size(), 2u);
    EXPECT_EQ(orders[2].status, "refunded");
}

class ShopifyImportTest : public ::testing::Test {
protected:
    ShopifyImportTest()
        : platform_("/nonexistent", {}), database_(db::browserDbOpener(), platform_), repository_(database_) {}

    std::int64_t count(const std::string& sql) { return database_.select(sql).at(0).begin()->get<std::int64_t>(); }
    ImportResult importText(const std::string& csv) {
        return importShopifyOrders(groupShopifyOrders(parseShopifyCsv(csv, kToday).rows), repository_);
    }

    platform::MemoryPlatform platform_;
    db::Database database_;
    data::Repository repository_;
};

TEST_F(ShopifyImportTest, WritesOrdersAndMakesProductsForUnknownSkus) {
    data::ProductInput known;
    known.name = "帽子";
    known.sku = "abc";
    known.costMethod = "per_unit";
    const auto hat = repository_.createProduct(known);

    const auto result = importText(
        "Name,Created at,Financial Status,Lineitem quantity,Lineitem price,Lineitem sku,Discount Amount,Shipping Rate\n"
        "#1,2024-03-01,paid,1,1000,ABC,-300,500\n"
        "#1,2024-03-01,paid,2,\"1,200.60\",new-1,,\n"
        "#2,2024-03-02,paid,1,100,NEW-1,,\n"
        "#3,2024-03-02,partially_refunded,1,100,other,,\n"
        ",2024-03-07,paid,1,50,,,\n");
    EXPECT_EQ(result.orders, 3);
    EXPECT_EQ(result.products, 2);  // new-1 once whatever its case, and the product without SKU
    EXPECT_EQ(result.expenses, 0);

    const auto orders = repository_.listOrders();
    ASSERT_EQ(orders.size(), 3u);
    const auto first = std::find_if(orders.begin(), orders.end(), [](const auto& o) { return o.orderNumber == "#1"; });
    ASSERT_NE(first, orders.end());
    EXPECT_EQ(first->channel, "Shopify");
    EXPECT_EQ(first->paymentMethod, "Shopify Payments");
    EXPECT_EQ(first->memo, "Shopify CSVから取り込み");
    EXPECT_EQ(first->discount, 300);
    EXPECT_EQ(first->shippingIncome, 500);
    ASSERT_EQ(first->items.size(), 2u);
    EXPECT_EQ(first->items[0].productId, hat);
    EXPECT_EQ(first->items[1].unitPrice, 1201);

    const auto made = database_.select("SELECT name, sku, price, memo, cost_method FROM products WHERE sku = 'new-1'");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["name"], "new-1");
    EXPECT_EQ(made[0]["price"], 1201);
    EXPECT_EQ(made[0]["memo"], "Shopify CSVから自動作成");
    EXPECT_EQ(count("SELECT count(*) FROM products WHERE name = 'Shopify商品'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM orders WHERE order_number = '#IMPORT-2024-03-07-'"), 1);
}

TEST_F(ShopifyImportTest, AFailingOrderLeavesEverythingAsItWas) {
    importText("Name,Lineitem quantity,Lineitem sku\n#2,1,B\n");
    const auto orders = count("SELECT count(*) FROM orders");
    const auto products = count("SELECT count(*) FROM products");
    // #1 and its new product come first; #2 already exists and fails the whole import.
    EXPECT_ANY_THROW(importText("Name,Lineitem quantity,Lineitem sku\n#1,1,NEW\n#2,1,B\n"));
    EXPECT_EQ(count("SELECT count(*) FROM orders"), orders);
    EXPECT_EQ(count("SELECT count(*) FROM products"), products);
    EXPECT_EQ(count("SELECT count(*) FROM order_items"), 1);
}

TEST_F(ShopifyImportTest, ImportFileRefusesWhatIsNoUtf8TextAndDropsTheBom) {
    platform_.writeBinaryFile("/mock/in/bom.csv", platform::Bytes{0xEF, 0xBB, 0xBF, 'N', 'a', 'm', 'e'});
    EXPECT_EQ(readImportFile(platform_, "/mock/in/bom.csv"), "Name");
    platform_.writeBinaryFile("/mock/in/latin1.csv", platform::Bytes{'N', 0xE9, '\n'});
    EXPECT_THROW(readImportFile(platform_, "/mock/in/latin1.csv"), std::runtime_error);
    platform_.writeBinaryFile("/mock/in/binary.csv", platform::Bytes{'P', 'K', 0, 3});
    EXPECT_THROW(readImportFile(platform_, "/mock/in/binary.csv"), std::runtime_error);
    platform_.writeBinaryFile("/mock/in/big.csv", platform::Bytes(MAX_IMPORT_FILE_BYTES + 1, 'a'));
    try {
        readImportFile(platform_, "/mock/in/big.csv");
        ADD_FAILURE() << "a file over 50 MB was read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ファイルが大きすぎます（50MBまで）");
    }
}

}  // namespace
