// The save of the sale and order dialogs: from the boxes' texts to the written order, the store
// brought up to date and the number never drawn twice.

#include <gtest/gtest.h>

#include "core/api/command_fixture.h"
#include "core/api/order_commands.h"
#include "core/db/bookkeeping_tables.h"
#include "core/sync/apply.h"

namespace velmora::api {
namespace {

using nlohmann::json;

// Cost function handed to the fixture: every product costs 0 yen, so only the order's own amounts
// shape the answers.
Yen noCost(std::string_view, std::span<const CostItem>, std::span<const ProductionBatch>) { return 0; }

class OrderSaveTest : public testing::CommandTest {
protected:
    // Registers the order commands on the fixture's registry, repository and store, writes one
    // product and refreshes the store, so every test starts with that product known to the store
    // and no orders.
    OrderSaveTest() : CommandTest(noCost) {
        registerOrderCommands(registry_, repo_, store_);
        product_ = repo_.createProduct(data::testing::productInput("Logo Tee"));
        store_.refresh();
    }

    // The quick-sale form as the dialog sends it, the chosen product typed with the boxes given.
    json quickSale(const std::string& quantity, const std::string& unitPrice) const {
        // Customer name carries plain spaces and a trailing full-width space, and the memo carries
        // spaces, so the tests can see that the name is trimmed while the memo is kept as typed.
        // With quantity 3 at 1000 the total is 3000 - 200 + 500 = 3300; the fee is not taken off.
        return {
            {"orderDate", "2025-03-01"},
            {"channel", "Shopify"},
            {"paymentMethod", "クレジットカード"},
            {"customerName", "  山田 花子　"},
            {"memo", " 手渡し "},
            {"lines", {{{"productId", std::to_string(product_)}, {"quantity", quantity}, {"unitPrice", unitPrice}}}},
            {"discount", "200"},
            {"shippingIncome", "500"},
            {"paymentFee", "100"},
            {"quickSale", true},
            {"since", 0}};
    }

    // Pending order with every amount at zero and empty texts, so its total is only the sum of the
    // lines that survive.
    json orderForm(json lines) const {
        return {{"orderDate", "2025-03-02"}, {"status", "pending"}, {"channel", "BASE"},
                {"paymentMethod", "現金"},   {"customerName", ""},  {"memo", ""},
                {"lines", std::move(lines)}, {"discount", "0"},     {"shippingIncome", "0"},
                {"paymentFee", "0"},         {"since", 0}};
    }

    json line(const std::string& productId, const std::string& quantity, const std::string& unitPrice) const {
        return {{"productId", productId}, {"quantity", quantity}, {"unitPrice", unitPrice}};
    }

    // Writes an order straight through the repository with the given number and one piece at 1000,
    // bypassing the save command and leaving the store stale.
    void existing(const std::string& number) {
        repo_.createOrder(data::testing::orderInput(
            number, "2025-01-01", {{.productId = product_, .variant = "", .quantity = 1, .unitPrice = 1000}}));
    }

    Id product_ = 0;
};

TEST_F(OrderSaveTest, AQuickSaleIsOnePaidOrderNumberedAfterTheLargestAndTheStoreFollows) {
    // The digits in these numbers are 7, 12 and 5; the next number is the largest plus one with a
    // "#" prefix, so 12 becomes "#13" even though that order was written without the "#".
    for (const char* number : {"#7", "SHOP-0012", "A5"}) existing(number);  // written, not yet refreshed
    const json answer = call("orders.save", quickSale("3", "1000"));
    EXPECT_EQ(answer["orderNumber"], "#13");
    EXPECT_EQ(answer["total"], 3300);

    const auto orders = repo_.listOrders();
    ASSERT_EQ(orders.size(), 4u);
    const auto& sale =
        *std::find_if(orders.begin(), orders.end(), [](const Order& o) { return o.orderNumber == "#13"; });
    EXPECT_EQ(sale.status, "paid");
    EXPECT_EQ(sale.customerName, "山田 花子");
    EXPECT_EQ(sale.memo, " 手渡し ");
    EXPECT_EQ(sale.discount, 200);
    EXPECT_EQ(sale.shippingIncome, 500);
    EXPECT_EQ(sale.paymentFee, 100);
    ASSERT_EQ(sale.items.size(), 1u);
    EXPECT_EQ(sale.items[0].quantity, 3);
    EXPECT_EQ(sale.items[0].unitPrice, 1000);

    // The store holds the sale, and the answer carries what a mirror at revision 0 lacks.
    EXPECT_EQ(store_.data().orders.size(), 4u);
    // The changes let a page mirror at revision 0 catch up: revision and version match the
    // refreshed store's.
    EXPECT_EQ(answer["changes"]["revision"], store_.revision());
    EXPECT_EQ(answer["changes"]["version"], store_.status().version);
    // Six pieces sold: three in this sale plus one in each of the three earlier orders, so the
    // sold counts come from every order, not just the new one.
    EXPECT_EQ(answer["changes"]["soldByProduct"][std::to_string(product_)], 6);
}

// Unlike a full order form, a quick sale clamps the quantity: "0" becomes 1, giving 1000 - 200 +
// 500 = 1300.
TEST_F(OrderSaveTest, AQuickSaleCountsAQuantityBelowOneAsOne) {
    const json answer = call("orders.save", quickSale("0", "1000"));
    EXPECT_EQ(answer["total"], 1300);
    EXPECT_EQ(repo_.listOrders().at(0).items.at(0).quantity, 1);
}

TEST_F(OrderSaveTest, AnOrderKeepsTheLinesWithAProductAndAQuantityAndTotalsThose) {
    const std::string p = std::to_string(product_);
    // Of these three lines only the first is kept: the second has no product and the third has
    // quantity 0, so the total is 2 × 1000 = 2000 and, with no earlier order, the number is "#1".
    const json answer =
        call("orders.save", orderForm({line(p, "2", "1000"), line("", "1", "500"), line(p, "0", "200")}));
    EXPECT_EQ(answer["orderNumber"], "#1");
    EXPECT_EQ(answer["total"], 2000);
    const auto order = repo_.listOrders().at(0);
    EXPECT_EQ(order.status, "pending");
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].quantity, 2);
}

// A refusal comes back as an ordinary answer holding only the message; the case name says which
// check each message belongs to.
TEST_F(OrderSaveTest, RefusedFormsWriteNothing) {
    const std::string p = std::to_string(product_);
    const struct {
        const char* name;
        json form;
        const char* message;
    } cases[] = {
        {"quick sale without a product",
         [&] {
             // Lambda invoked on the spot, so a quick-sale form with one field changed can sit in
             // the table.
             json form = quickSale("1", "1000");
             form["lines"][0]["productId"] = "";
             return form;
         }(),
         "商品を選択してください"},
        {"quick sale of 0 yen", quickSale("3", "0"), "売上金額が0円です。数量と単価を確認してください"},
        {"order without a kept line", orderForm({line("", "1", "1000"), line(p, "0", "1000")}),
         "商品明細を1行以上入力してください"},
        {"fractional amount", quickSale("1", "10.5"), "金額は整数で入力してください"},
        {"fractional quantity", orderForm({line(p, "1.5", "1000")}), "数量は整数で入力してください"},
        {"empty date",
         [&] {
             json form = quickSale("1", "1000");
             form["orderDate"] = "";
             return form;
         }(),
         "日付を入力してください"},
    };
    // Cases run in turn on one database, so a write by any earlier case would also fail every
    // later count.
    for (const auto& c : cases) {
        EXPECT_EQ(call("orders.save", c.form), json({{"refused", c.message}})) << c.name;
        EXPECT_EQ(count("orders"), 0) << c.name;
    }
}

TEST_F(OrderSaveTest, AnEditKeepsTheNumberAndReplacesTheLines) {
    existing("#7");
    // The store must know the order before it can be edited.
    store_.refreshSales();
    const Id id = repo_.listOrders().at(0).id;
    json form = orderForm({line(std::to_string(product_), "4", "900")});
    // A form with an id updates that order instead of drawing a new number.
    form["id"] = id;
    const json answer = call("orders.save", form);
    // The number stays; lines, status and amounts come from the form: 4 × 900 = 3600, status now
    // pending.
    EXPECT_EQ(answer["orderNumber"], "#7");
    EXPECT_EQ(answer["total"], 3600);
    const auto order = repo_.listOrders().at(0);
    EXPECT_EQ(order.status, "pending");
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].quantity, 4);

    // An unknown id is a failure, not a refusal answer.
    form["id"] = id + 1000;
    EXPECT_EQ(failure("orders.save", form), "注文が見つかりません");
}

// Two pages save at once: the core runs one command at a time, and a page's view of the store
// may be behind the other's write; neither save meets a number already taken.
TEST_F(OrderSaveTest, SavesOfTwoPagesInTurnNeverShareANumber) {
    // Takes "#1"; the next write bypasses the store, as a second page would.
    const json first = call("orders.save", quickSale("1", "1000"));
    // The other page writes the way a page did before, without bringing the store up to date.
    call("repository.createOrder",
         {{"input",
           {{"orderNumber", "#2"},
            {"orderDate", "2025-03-01"},
            {"status", "paid"},
            {"channel", ""},
            {"paymentMethod", ""},
            {"customerName", ""},
            {"shippingIncome", 0},
            {"discount", 0},
            {"paymentFee", 0},
            {"memo", ""},
            {"items", {{{"productId", product_}, {"variant", ""}, {"quantity", 1}, {"unitPrice", 1}}}}}}});
    // The store still sees only "#1", yet the save draws "#3", so numbering reads the orders
    // actually written, not the store's view.
    const json second = call("orders.save", quickSale("1", "1000"));
    EXPECT_EQ(first["orderNumber"], "#1");
    EXPECT_EQ(second["orderNumber"], "#3");
    EXPECT_EQ(count("orders"), 3);
}

// A sync apply lands between two commands and the store reads it only later: the number the
// applied order took is not drawn again.
TEST_F(OrderSaveTest, AnOrderASyncApplyTookIsNotDrawnAgain) {
    call("orders.save", quickSale("1", "1000"));
    // Sync apply needs the bookkeeping tables, which the fixture's database lacks until they are
    // made here.
    db::ensureBookkeepingTables(*raw_);  // as the database's opening makes them
    const sync::RemoteChange remote{7,
                                    "c-7",
                                    "other-device",
                                    "orders",
                                    "424242",
                                    "upsert",
                                    {{"id", 424242},
                                     {"order_number", "#2"},
                                     {"order_date", "2025-03-01"},
                                     {"status", "paid"},
                                     {"channel", "Shopify"},
                                     {"payment_method", ""},
                                     {"customer_name", ""},
                                     {"shipping_income", 0},
                                     {"discount", 0},
                                     {"payment_fee", 0},
                                     {"memo", ""},
                                     {"created_at", "2025-03-01T00:00:00.000Z"},
                                     {"updated_at", "2025-03-01T00:00:00.000Z"}},
                                    "2025-03-01T00:00:00.000Z"};
    // The applied order is written to the database without the store hearing of it.
    ASSERT_EQ(sync::applyRemoteChanges(database_, {remote}).applied, 1);

    const json answer = call("orders.save", quickSale("1", "1000"));
    // "#2" is taken by the applied order, so the save skips to "#3".
    EXPECT_EQ(answer["orderNumber"], "#3");
    EXPECT_EQ(count("orders"), 3);
}

}  // namespace
}  // namespace velmora::api
