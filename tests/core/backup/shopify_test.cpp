/*
 * Tests the Shopify order import, from the cell readers up to the database. shopifyNumber and
 * readNumberCell turn price and amount cells into numbers, and normalizeDate finds a date inside a
 * timestamp. parseShopifyCsv groups rows by order number and lists the lines it leaves out as
 * ImportNotes runs. importShopifyOrders then writes the orders through a Repository, making
 * products for SKUs it does not know. readImportFile comes before the parser and refuses oversized
 * or non-UTF-8 files, and BudgetReservation accounts the memory the file copy and parsed orders
 * draw from a ByteBudget.
 */
#include "core/backup/shopify_csv.h"
#include "core/backup/shopify_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>

#include "common/byte_budget.h"
#include "core/forms/form_schemas.h"

#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"

using namespace velmora;
using namespace velmora::backup;

namespace {

// Passed as today's date, so an unreadable date falls back to a known value the tests can compare.
constexpr const char* kToday = "2025-06-30";

TEST(ShopifyNumber, ReadsCellsAsShopifyWritesThem) {
    const std::vector<std::pair<std::string, double>> cases{
        {"", 0},      {"1200", 1200}, {"¥1,200", 1200}, {"1,200.00", 1200}, {"-500", -500}, {"-", 0},          {".", 0},
        {"1.2.3", 0}, {"1-2", 0},     {"abc", 0},       {"1e3", 13},        {".5", 0.5},    {"JPY 99.5", 99.5}};
    // Other characters are passed over and the digits kept: "¥1,200" reads 1200 and "1e3" reads
    // 13. A second point ("1.2.3"), a minus after a digit ("1-2"), or no digit at all ("-", ".")
    // gives 0.
    for (const auto& [cell, value] : cases) EXPECT_DOUBLE_EQ(shopifyNumber(cell), value) << cell;
    // 400 nines overflow to infinity rather than failing. A value smaller than any double can hold
    // reads as 0.
    EXPECT_TRUE(std::isinf(shopifyNumber(std::string(400, '9'))));
    EXPECT_EQ(shopifyNumber("0." + std::string(400, '0') + "1"), 0);
}

// readNumberCell also reports plain, meaning the cell looks like an ordinary amount. Commas must
// group by three after the first group: "12,345.6" is plain, but "1,20", "1234,567" and ",100" are
// not. Their digits still read as 120, 1234567 and 100. "1.200,50" reads as 1.2005 and is not
// plain.
TEST(ReadNumberCell, ReadsFullWidthDigitsAndTellsPlainAmountsFromOthers) {
    struct Case {
        std::string cell;
        double value;
        bool plain;
    };
    const std::string fullWidthZeros = [] {
        std::string zeros;
        // 3000 wide zeros run past one normalised piece. The result of 12 with plain still true
        // shows that the zeros and the digits after them are read as one number.
        for (int i = 0; i < 3000; ++i) zeros += "\xEF\xBC\x90";  // longer than one normalised piece
        return zeros;
    }();
    const std::vector<Case> cases{
        {"", 0, true},
        {"1200", 1200, true},
        {"\xEF\xBC\x91\xEF\xBC\x8C\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x90", 1200, true},  // full width
        {"\xC2\xA5\x31,200", 1200, true},
        {"\xEF\xBF\xA5\x31\x32\x30\x30\xE3\x80\x80", 1200, true},  // full-width yen, ideographic space
        {"-$12.50", -12.5, true},
        {"\xC2\xA5-500", -500, true},
        {"12,345.6", 12345.6, true},
        {".5", 0.5, true},
        {"1.200,50", 1.2005, false},
        {"1.2E+03", 1.203, false},
        {"1,20", 120, false},
        {"1234,567", 1234567, false},
        {",100", 100, false},
        {"500\xE5\x86\x86", 500, false},           // 円 is a word, not a sign
        {"\xE2\x88\x92\x35\x30\x30", 500, false},  // U+2212 is no ASCII minus
        {"JPY 99.5", 99.5, false},
        {"-", 0, false},
        {"500-", 0, false},
        {fullWidthZeros + "\xEF\xBC\x91\xEF\xBC\x92", 12, true},
    };
    for (const auto& [cell, value, plain] : cases) {
        const CellNumber number = readNumberCell(cell);
        EXPECT_DOUBLE_EQ(number.value, value) << cell;
        EXPECT_EQ(number.plain, plain) << cell;
    }
}

// Slashes and dashes both separate the parts, and single digits are padded, so "2024/3/7" gives
// "2024-03-07". "created 12024-1-2" shows the year taken as the four digits before the separator.
// A month out of range passes through unchecked, and text with no day falls back to today.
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

// Rows sharing an order number become one order's items. "1002" gains the "#" it lacks, and the
// quoted "1,200.60" keeps its comma inside one field.
TEST(ParseShopifyCsv, PicksColumnsByHeaderAndGroupsByOrderName) {
    const auto parsed = parseShopifyCsv(
        "Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku\n"
        "#1001,2024-03-01 09:00:00 +0900,1,1000,A-1\n"
        "#1001,2024-03-01 09:00:00 +0900,2,500,b-2\n"
        "1002,2024/3/7 10:00,1,\"1,200.60\",A-1\n",
        kToday);
    // lines counts the three data records; the header row is not one of them.
    EXPECT_EQ(parsed.lines, 3);
    EXPECT_TRUE(parsed.listed.runs().empty());
    const auto& orders = parsed.orders;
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

using Runs = std::vector<std::tuple<std::int64_t, std::int64_t, std::string, bool>>;

// Flattens the runs into tuples so a whole list can be compared in one EXPECT_EQ.
Runs runsOf(const ImportNotes& notes) {
    Runs runs;
    for (const auto& run : notes.runs()) runs.emplace_back(run.record, run.lastRecord, run.reason, run.taken);
    return runs;
}

// The header is record 1, so #1 is record 2. #1, #2 and #3 (quantities 0, -1 and empty) are
// neighbours and form the single run 2–4. #4's 2.5 is kept as 3, while #5's 0.4 is left out as its
// own run at record 6. The missing date column gives one note at record 1 with taken true, counted
// by notedLines and not by leftOutLines.
TEST(ParseShopifyCsv, ListsLinesWithoutPositiveQuantityInRunsAndAMissingDateColumnOnce) {
    const auto parsed = parseShopifyCsv("Name,Lineitem quantity\n#1,0\n#2,-1\n#3,\n#4,2.5\n#5,0.4\n#6,1\n", kToday);
    ASSERT_EQ(parsed.orders.size(), 2u);
    EXPECT_EQ(parsed.orders[0].orderNumber, "#4");
    EXPECT_EQ(parsed.orders[0].items.at(0).quantity, 3);
    EXPECT_EQ(parsed.orders[0].date, kToday);
    const std::string quantity = "数量が0以下か、数量として読み取れません";
    EXPECT_EQ(runsOf(parsed.listed),
              (Runs{{1, 1, "「Created at」の列がないため、すべての注文を今日の日付で取り込みました", true},
                    {2, 4, quantity, false},
                    {6, 6, quantity, false}}));
    EXPECT_EQ(parsed.listed.leftOutLines(), 4);
    EXPECT_EQ(parsed.listed.notedLines(), 1);
}

TEST(ParseShopifyCsv, KeepsTheFirstRunsAndCountsEveryLine) {
    // Every other line left out: each is a run of its own.
    std::string text = "Name,Created at,Lineitem quantity\n";
    const std::int64_t leftOut = ImportNotes::kMaxRuns + 500;
    // Each n writes a left-out line and then a kept line with the same number, so left-out lines
    // sit at records 2, 4, 6 and so on. The kMaxRuns-th of them is at 2 × kMaxRuns and is the last
    // run kept. The 500 runs after it are only counted, and leftOutLines still counts every line.
    for (std::int64_t n = 0; n < leftOut; ++n)
        text += "#" + std::to_string(n) + ",2024-01-01,0\n#" + std::to_string(n) + ",2024-01-01,1\n";
    const auto parsed = parseShopifyCsv(text, kToday);
    EXPECT_EQ(parsed.orders.size(), std::size_t(leftOut));
    ASSERT_EQ(parsed.listed.runs().size(), ImportNotes::kMaxRuns);
    EXPECT_EQ(parsed.listed.runs().back().record, 2 * std::int64_t(ImportNotes::kMaxRuns));
    EXPECT_EQ(parsed.listed.leftOutLines(), leftOut);
    EXPECT_EQ(parsed.listed.unlistedRuns(), 500);
}

TEST(ParseShopifyCsv, UnusableFilesGiveNoOrders) {
    // In turn: no text, a header alone, no Name column, no quantity column, control and stray
    // bytes, and lines of nothing but commas.
    const std::vector<std::string> texts{"",
                                         "Name,Lineitem quantity\n",
                                         "Order,Lineitem quantity\n#1,1\n",
                                         "Name,Lineitem price\n#1,100\n",
                                         std::string("\x01\x02,\xff\n\x00,1", 9),
                                         std::string(1000, ',') + "\n" + std::string(1000, ',')};
    for (const std::string& text : texts) EXPECT_TRUE(parseShopifyCsv(text, kToday).orders.empty()) << text;
}

// Header is record 1. #1 at 2 has a 10^30 price, and #2 at 3 has quantity 1000001. The blank line
// at 4 and ",,," at 5 still take numbers. #3 at 6 has an impossible day, and #4 at 7 has a 10^13
// discount. Only #5 survives: its -500 discount is stored as 500, and its formula-like customer
// cell stays plain text.
TEST(ParseShopifyCsv, ReportsAndSkipsHostileValues) {
    const auto parsed = parseShopifyCsv(
        "Name,Created at,Lineitem quantity,Lineitem price,Discount Amount,Shipping Rate,Customer,Lineitem sku\n"
        "#1,2024-01-01,1,1000000000000000000000000000000,0,0,a,X\n"  // 10^30
        "#2,2024-01-01,1000001,100,0,0,a,X\n"
        "\n,,,\n"  // records without content count, as a spreadsheet's rows do
        "#3,2024-02-30,1,100,0,0,a,X\n"
        "#4,2024-01-01,1,100,-10000000000000,0,a,X\n"  // 10^13

        "#5,2024-01-01,1,100,-500,800,\"=HYPERLINK(\"\"http://x\"\")\",=cmd|' /C calc'!A0\n",
        kToday);
    ASSERT_EQ(parsed.orders.size(), 1u);
    const auto& order = parsed.orders[0];
    EXPECT_EQ(order.orderNumber, "#5");
    EXPECT_DOUBLE_EQ(order.discount, 500);
    EXPECT_DOUBLE_EQ(order.shipping, 800);
    EXPECT_EQ(order.customer, "=HYPERLINK(\"http://x\")");  // kept as plain text
    EXPECT_EQ(runsOf(parsed.listed), (Runs{{2, 2, "金額が大きすぎます", false},
                                           {3, 3, "数量が大きすぎます", false},
                                           {6, 6, "日付が正しくありません", false},
                                           {7, 7, "金額が大きすぎます", false}}));
}

TEST(ParseShopifyCsv, LeavesOutTextsLongerThanTheImportStores) {
    std::string kana;  // 1001 characters of three bytes, one UTF-16 unit each
    for (int i = 0; i < 1001; ++i) kana += "\xE3\x81\x82";
    // "#" plus 999 letters is exactly 1000 characters and is kept, while one more letter is left
    // out. The kana text is 1001 characters of three bytes each and is refused both as SKU and as
    // customer. The long customer on #4's second line is ignored, since only the first line's
    // customer is read.
    const std::string fits = std::string(999, 'n');
    const auto parsed = parseShopifyCsv("Name,Created at,Lineitem quantity,Lineitem sku,Customer\n#" + fits +
                                            ",2024-01-01,1,A,c\n"
                                            "#" +
                                            fits +
                                            "n,2024-01-01,1,A,c\n"
                                            "#2,2024-01-01,1," +
                                            kana +
                                            ",c\n"
                                            "#3,2024-01-01,1,A," +
                                            kana +
                                            "\n"
                                            "#4,2024-01-01,1,A,c\n"
                                            "#4,2024-01-01,1,B," +
                                            kana + "\n",  // a later line's customer is not read
                                        kToday);
    ASSERT_EQ(parsed.orders.size(), 2u);
    EXPECT_EQ(parsed.orders[0].orderNumber, "#" + fits);
    EXPECT_EQ(parsed.orders[1].items.size(), 2u);
    EXPECT_EQ(runsOf(parsed.listed), (Runs{{3, 3, "注文番号が長すぎます（1000文字まで）", false},
                                           {4, 4, "SKUが長すぎます（1000文字まで）", false},
                                           {5, 5, "顧客名が長すぎます（1000文字まで）", false}}));
}

// A line with no Name gets "#IMPORT-", its date, "-" and its SKU. "1003" and "#1003" merge into
// one order that takes its date and customer from its first line. partially_refunded and
// "Refunded", in any case, both become refunded.
TEST(ParseShopifyCsv, GroupsByOrderNumberAndReadsRefunds) {
    const auto parsed = parseShopifyCsv(
        "Name,Created at,Financial Status,Customer,Lineitem sku,Lineitem quantity,Lineitem price,Discount Amount,"
        "Shipping Rate\n"
        ",2024-03-07,paid,,X1,1,100,0,0\n"
        "1003,2024-03-08,partially_refunded,c,Y,1,100,50,300\n"
        "#1003,2024-03-09,paid,d,Z,2,10,0,0\n"  // the same order, written with its "#"
        "#1004,2024-03-09,Refunded,,Z,1,10,0,0\n",
        kToday);
    const auto& orders = parsed.orders;
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].orderNumber, "#IMPORT-2024-03-07-X1");
    EXPECT_EQ(orders[1].orderNumber, "#1003");
    EXPECT_EQ(orders[1].status, "refunded");
    EXPECT_EQ(orders[1].customer, "c");  // from the first line
    EXPECT_EQ(orders[1].date, "2024-03-08");
    EXPECT_EQ(orders[1].items.size(), 2u);
    EXPECT_EQ(orders[2].status, "refunded");
}

// In the first case "Shipping" alone is the shipping column and "Billing Name" gives the customer,
// while "Shipping Name" is not used. " SHIPPING " matches after trimming and in any case. A header
// holding the column's own text, such as "Customer Email" or "Shipping Rate", outranks the
// whole-header fallbacks.
TEST(ParseShopifyCsv, FallsBackToTheShippingAndBillingNameColumnsOnlyByTheirWholeHeader) {
    struct Case {
        std::string text;
        double shipping;
        std::string customer;
    };
    const std::vector<Case> cases{
        // The export's own headers: "Shipping" stands among the "Shipping X" address columns.
        {"Name,Shipping Method,Shipping Name,Shipping,Billing Name,Lineitem quantity\n#1,Yamato,S,700,B,1", 700, "B"},
        {"Name, SHIPPING ,Lineitem quantity\n#1,700,1", 700, ""},
        // A header containing the column's own text wins over the fallback.
        {"Name,Shipping,Billing Name,Customer Email,Lineitem quantity\n#1,700,B,c@x,1", 700, "c@x"},
        {"Name,Shipping,Shipping Rate,Billing Name,Lineitem quantity\n#1,700,500,B,1", 500, "B"},
        // Neither whole header: nothing is taken from the address columns.
        {"Name,Shipping Method,Shipping Zip,Billing Street,Lineitem quantity\n#1,Yamato,700,B,1", 0, ""},
    };
    for (const auto& [text, shipping, customer] : cases) {
        const auto parsed = parseShopifyCsv(text, kToday);
        ASSERT_EQ(parsed.orders.size(), 1u) << text;
        EXPECT_DOUBLE_EQ(parsed.orders[0].shipping, shipping) << text;
        EXPECT_EQ(parsed.orders[0].customer, customer) << text;
    }
}

std::string fixture(const std::string& name) {
    // Reads a fixture from VELMORA_FIXTURE_DIR as raw bytes, opened in binary mode so CRLF line
    // ends reach the parser unchanged.
    std::ifstream file(std::string(VELMORA_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ParseShopifyCsv, ReadsThePlatformsOwnOrderExport) {
    // The export's full header row, continuation rows of later line items with the order columns
    // empty, quoted commas, quotes and line breaks, CRLF; the byte-order mark is the reader's.
    const std::string text = fixture("shopify-orders-export.csv");
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBFName,Email,Financial Status"));
    // The CSV reader keeps a byte-order mark inside the first field, so this test strips the three
    // bytes itself before parsing.
    const auto parsed = parseShopifyCsv(std::string_view(text).substr(3), kToday);
    EXPECT_TRUE(parsed.listed.runs().empty());
    // Seven data lines give four orders, because the continuation rows only add line items to the
    // order above them.
    EXPECT_EQ(parsed.lines, 7);
    const auto& orders = parsed.orders;
    ASSERT_EQ(orders.size(), 4u);

    EXPECT_EQ(orders[0].orderNumber, "#1001");
    EXPECT_EQ(orders[0].date, "2024-03-01");
    EXPECT_EQ(orders[0].customer, "山田 花子");
    EXPECT_DOUBLE_EQ(orders[0].shipping, 800);
    EXPECT_DOUBLE_EQ(orders[0].discount, 300);
    ASSERT_EQ(orders[0].items.size(), 2u);
    EXPECT_EQ(orders[0].items[1].sku, "B-2");
    EXPECT_EQ(orders[0].items[1].quantity, 2);
    EXPECT_DOUBLE_EQ(orders[0].items[1].unitPrice, 1200);

    EXPECT_EQ(orders[1].customer, "Sato Ken");
    EXPECT_DOUBLE_EQ(orders[1].shipping, 0);
    EXPECT_EQ(orders[2].status, "refunded");

    EXPECT_EQ(orders[3].orderNumber, "#1004");
    EXPECT_EQ(orders[3].status, "paid");  // pending
    EXPECT_EQ(orders[3].customer, "Mio \"Mimi\" Tanaka");
    EXPECT_DOUBLE_EQ(orders[3].shipping, 600);
    ASSERT_EQ(orders[3].items.size(), 3u);
    EXPECT_EQ(orders[3].items[1].sku, "TOTE-NV");
    EXPECT_EQ(orders[3].items[2].quantity, 3);
}

// Each test gets a fresh in-memory database in browser mode and a Repository over it.
class ShopifyImportTest : public ::testing::Test {
protected:
    ShopifyImportTest()
        : platform_("/nonexistent", {}), database_(db::browserDbOpener(), platform_), repository_(database_) {}

    // Returns the first column of the first row, which suits single-value queries such as
    // count(*).
    std::int64_t count(const std::string& sql) { return database_.select(sql).at(0).begin()->get<std::int64_t>(); }
    ImportResult importText(const std::string& csv) {
        return importShopifyOrders(parseShopifyCsv(csv, kToday).orders, repository_);
    }

    platform::MemoryPlatform platform_;
    db::Database database_;
    data::Repository repository_;
};

TEST_F(ShopifyImportTest, WritesOrdersAndMakesProductsForUnknownSkus) {
    velmora::Product known;
    known.name = "帽子";
    known.sku = "abc";
    known.costMethod = "per_unit";
    const auto hat = repository_.createProduct(known);

    // The known product's "abc" is found by the SKU "ABC". #3, partially refunded, is not written,
    // leaving 3 orders. new-1 and NEW-1 share one new product, and the line without a SKU makes a
    // second one.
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
    // The -300 discount is stored as 300, and the "1,200.60" price is stored as the whole amount
    // 1201.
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

// The second import fails at "2", which is read as #2. Nothing of it stays: #1 and its new product
// NEW, handled before the failure, are gone too. order_items keeps only the first import's single
// line.
TEST_F(ShopifyImportTest, AnOrderNumberAlreadyTakenRefusesTheWholeFile) {
    importText("Name,Lineitem quantity,Lineitem sku\n#2,1,B\n");
    const auto orders = count("SELECT count(*) FROM orders");
    const auto products = count("SELECT count(*) FROM products");
    // #1 and its new product come first; #2 exists already (written here without its "#").
    try {
        importText("Name,Lineitem quantity,Lineitem sku\n#1,1,NEW\n2,1,B\n#3,1,B\n");
        ADD_FAILURE() << "an order number already taken was imported";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "注文番号 #2 はすでに登録されています");
    }
    EXPECT_EQ(count("SELECT count(*) FROM orders"), orders);
    EXPECT_EQ(count("SELECT count(*) FROM products"), products);
    EXPECT_EQ(count("SELECT count(*) FROM order_items"), 1);
}

TEST_F(ShopifyImportTest, NamesANewProductAfterItsSkuCutToTheNameLimit) {
    // 119 letters and then a character outside the BMP (two UTF-16 units): it does not fit.
    const std::string longSku = std::string(119, 'x') + "\xF0\x9F\x98\x80" + std::string(800, 'y');
    const auto result = importText("Name,Lineitem quantity,Lineitem sku\n#1,1," + longSku + "\n#2,1,short\n");
    EXPECT_EQ(result.products, 2);
    const auto made = database_.select("SELECT name, sku FROM products ORDER BY id");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]["name"], std::string(119, 'x'));
    EXPECT_EQ(made[0]["sku"], longSku);  // the SKU stays whole: later imports match on it
    EXPECT_EQ(made[1]["name"], "short");
}

TEST_F(ShopifyImportTest, ReadsTheExportAndWritesItsOrders) {
    const std::string text = fixture("shopify-orders-export.csv");
    platform_.writeBinaryFile("/mock/in/orders_export.csv", platform::Bytes(text.begin(), text.end()));
    BudgetReservation memory(nullptr);
    // readImportFile drops the byte-order mark itself, so file.text() goes straight to the parser.
    // a-1 matching A-1 shows that SKUs match whatever their case.
    const ImportFile file = readImportFile(platform_, "/mock/in/orders_export.csv", memory);
    const auto result = importShopifyOrders(parseShopifyCsv(file.text(), kToday).orders, repository_);
    EXPECT_EQ(result.orders, 3);    // #1003 was refunded
    EXPECT_EQ(result.products, 4);  // A-1 (also as a-1), B-2, TOTE-NV and the line without SKU
    const auto rows = database_.select(
        "SELECT order_number, customer_name, shipping_income, discount, order_date FROM orders ORDER BY order_number");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["order_number"], "#1001");
    EXPECT_EQ(rows[0]["customer_name"], "山田 花子");
    EXPECT_EQ(rows[0]["shipping_income"], 800);
    EXPECT_EQ(rows[0]["discount"], 300);
    EXPECT_EQ(rows[2]["customer_name"], "Mio \"Mimi\" Tanaka");
    EXPECT_EQ(rows[2]["shipping_income"], 600);
    EXPECT_EQ(rows[2]["order_date"], "2024-03-08");
    EXPECT_EQ(count("SELECT count(*) FROM order_items"), 6);
}

// A file that starts with the mark comes back without it. A byte that is not UTF-8, bytes that
// include NUL, and one byte over MAX_IMPORT_FILE_BYTES each throw instead.
TEST_F(ShopifyImportTest, ImportFileRefusesWhatIsNoUtf8TextAndDropsTheBom) {
    BudgetReservation memory(nullptr);
    platform_.writeBinaryFile("/mock/in/bom.csv", platform::Bytes{0xEF, 0xBB, 0xBF, 'N', 'a', 'm', 'e'});
    EXPECT_EQ(readImportFile(platform_, "/mock/in/bom.csv", memory).text(), "Name");
    platform_.writeBinaryFile("/mock/in/latin1.csv", platform::Bytes{'N', 0xE9, '\n'});
    EXPECT_THROW(readImportFile(platform_, "/mock/in/latin1.csv", memory), std::runtime_error);
    platform_.writeBinaryFile("/mock/in/binary.csv", platform::Bytes{'P', 'K', 0, 3});
    EXPECT_THROW(readImportFile(platform_, "/mock/in/binary.csv", memory), std::runtime_error);
    platform_.writeBinaryFile("/mock/in/big.csv", platform::Bytes(MAX_IMPORT_FILE_BYTES + 1, 'a'));
    try {
        readImportFile(platform_, "/mock/in/big.csv", memory);
        ADD_FAILURE() << "a file over 50 MB was read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ファイルが大きすぎます（50MBまで）");
    }
}

TEST(ShopifyImportMemory, DrawsTheFileCopyAndTheOrdersFromTheBudgetAndGivesThemBack) {
    // csv is 57 bytes: a 36-byte header and three 7-byte lines.
    const std::string csv = "Name,Lineitem quantity,Lineitem sku\n#1,1,A\n#2,1,B\n#3,1,C\n";
    ByteBudget budget(1 << 20);
    platform::MemoryPlatform platform("/nonexistent", {}, &budget);
    platform.writeBinaryFile("/mock/in/orders.csv", platform::Bytes(csv.begin(), csv.end()));
    // idle is taken after the platform has stored the file, so only the copy and the parsed orders
    // show up as growth.
    const std::size_t idle = budget.used();
    {
        BudgetReservation memory(&budget);
        const ImportFile file = readImportFile(platform, "/mock/in/orders.csv", memory);
        EXPECT_EQ(budget.used(), idle + csv.size());
        const auto parsed = parseShopifyCsv(file.text(), kToday, {}, &memory);
        EXPECT_GE(budget.used(), idle + csv.size() + 3 * sizeof(ShopifyOrder));
    }
    // Leaving the scope, the reservation gives back everything it drew: the file copy and the
    // parsed orders.
    EXPECT_EQ(budget.used(), idle);

    // A budget that holds the stored file but not also its copy refuses the import.
    ByteBudget tight(csv.size() + csv.size() / 2);
    platform::MemoryPlatform small("/nonexistent", {}, &tight);
    small.writeBinaryFile("/mock/in/orders.csv", platform::Bytes(csv.begin(), csv.end()));
    BudgetReservation memory(&tight);
    try {
        readImportFile(small, "/mock/in/orders.csv", memory);
        ADD_FAILURE() << "the copy was read beyond the budget";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), tight.refusal());
    }
    // The refused copy draws nothing: only the stored file's 57 bytes stay in use.
    EXPECT_EQ(tight.used(), csv.size());
}

}  // namespace
