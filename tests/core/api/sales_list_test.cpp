#include <gtest/gtest.h>

#include "core/api/command_fixture.h"

namespace velmora::api {
namespace {

using data::testing::orderInput;
using data::testing::productInput;
using nlohmann::json;

// Every listed product costs 300 yen a piece.
Yen threeHundred(std::string_view, std::span<const CostItem>, std::span<const ProductionBatch>) { return 300; }

// The sales screen's list: lines shown with their figures, the four totals and the cap.
class SalesListTest : public testing::CommandTest {
protected:
    SalesListTest() : CommandTest(threeHundred) {}

    Id product(const std::string& name, const std::string& sku) {
        auto input = productInput(name);
        input.sku = sku;
        return repo_.createProduct(input);
    }

    Id tee_ = product("Cotton TEE", "CT-01");
    Id mug_ = product("Mug", "tee-mug");  // "tee" only in its SKU
    Id cap_ = product("Cap", "CP-01");

    struct Sale {
        std::string number;
        std::string date;
        std::vector<data::OrderItemInput> items;
        std::string status = "paid";
        std::string channel = "Shopify";
        std::string customer = "";
        std::string memo = "";
        Yen discount = 0, shipping = 0, fee = 0;
    };
    Id sell(const Sale& sale) {
        auto input = orderInput(sale.number, sale.date, sale.items, sale.status);
        input.channel = sale.channel;
        input.customerName = sale.customer;
        input.memo = sale.memo;
        input.discount = sale.discount;
        input.shippingIncome = sale.shipping;
        input.paymentFee = sale.fee;
        return repo_.createOrder(input);
    }

    json shown(json args = json::object()) {
        args["list"] = "salesShown";
        if (!args.contains("limit")) args["limit"] = 500;
        return call("store.list", args);
    }
    static std::vector<std::string> numbers(const json& reply) {
        std::vector<std::string> out;
        for (const auto& row : reply["rows"]) out.push_back(row["orderNumber"]);
        return out;
    }
};

TEST_F(SalesListTest, EveryLineCarriesTheWholeOrderDiscountShippingAndFee) {
    sell({"#1", "2025-03-01", {{tee_, "", 1, 1000}, {mug_, "", 1, 1000}}, "paid", "Shopify", "", "", 200, 500, 100});
    store_.refresh();

    const json reply = shown();
    ASSERT_EQ(reply["rows"].size(), 2u);
    for (const auto& row : reply["rows"]) {
        EXPECT_EQ(row["lineAmount"], 1300);  // 1,000 - 200 + 500
        EXPECT_EQ(row["lineCost"], 300);
        EXPECT_EQ(row["lineProfit"], 900);  // 1,300 - 300 - 100
    }
    EXPECT_EQ(reply["totals"], (json{{"count", 2}, {"revenue", 2600}, {"cost", 600}, {"fee", 200}, {"profit", 1800}}));
}

TEST_F(SalesListTest, CancelledAndRefundedLinesAreListedButNotTotalled) {
    sell({"#paid", "2025-03-01", {{tee_, "", 2, 1000}}, "paid", "Shopify", "", "", 0, 0, 50});
    sell({"#pending", "2025-03-02", {{tee_, "", 1, 1000}}, "pending"});
    sell({"#refunded", "2025-03-03", {{tee_, "", 5, 1000}}, "refunded", "Shopify", "", "", 0, 0, 70});
    sell({"#cancelled", "2025-03-04", {{tee_, "", 7, 1000}}, "cancelled"});
    store_.refresh();

    const json reply = shown();
    EXPECT_EQ(numbers(reply), (std::vector<std::string>{"#cancelled", "#refunded", "#pending", "#paid"}));
    EXPECT_EQ(reply["rows"][1]["lineAmount"], 5000);  // a refunded line keeps its figures in the row
    EXPECT_EQ(reply["rows"][1]["lineProfit"], 5000 - 1500 - 70);
    EXPECT_EQ(reply["totals"], (json{{"count", 4}, {"revenue", 3000}, {"cost", 900}, {"fee", 50}, {"profit", 2050}}));
}

TEST_F(SalesListTest, AtMostTheNewest500MatchesAreShownCountedAndTotalled) {
    // 650 one-line orders on 650 days, the n-th selling n pieces of 1 yen; cost 300 a piece.
    for (int n = 1; n <= 650; ++n) {
        char date[11];
        std::snprintf(date, sizeof date, "%04d-01-01", 1000 + n);
        sell({"#" + std::to_string(n), date, {{cap_, "", n, 1}}});
    }
    store_.refresh();

    const json first = shown({{"limit", 100}});
    EXPECT_EQ(first["total"], 500);
    EXPECT_EQ(first["rows"][0]["orderNumber"], "#650");
    EXPECT_EQ(shown({{"offset", 400}, {"limit", 200}})["rows"].back()["orderNumber"], "#151");
    // Pieces of the orders 151 to 650: (151 + 650) × 500 / 2.
    const Yen pieces = (151 + 650) * 500 / 2;
    EXPECT_EQ(first["totals"], (json{{"count", 500}, {"revenue", pieces}, {"cost", pieces * 300}, {"fee", 0},
                                     {"profit", pieces - pieces * 300}}));
    // Fewer matches than the cap: every one of them.
    EXPECT_EQ(shown({{"from", "1601-01-01"}})["total"], 50);
}

TEST_F(SalesListTest, SearchReadsOrderTextsAndTheProductsNameAndSkuAsPlainText) {
    sell({"#1", "2025-01-01", {{tee_, "", 1, 100}}});
    sell({"#2", "2025-01-02", {{mug_, "", 1, 100}}});
    sell({"#3", "2025-01-03", {{cap_, "", 1, 100}}, "paid", "Shopify", "山田 花子", "50%off"});
    sell({"#4", "2025-01-04", {{cap_, "", 1, 100}}, "paid", "Shopify", "O'Brien", "a_b back\\slash 😀"});
    sell({"SHOP-1001", "2025-01-05", {{cap_, "", 1, 100}}});
    store_.refresh();

    const struct {
        const char* search;
        std::vector<std::string> found;
    } cases[] = {
        {"tee", {"#2", "#1"}},        // the name of one product, the SKU of another
        {"  TeE\u3000", {"#2", "#1"}},  // blanks around are ignored, any case
        {"ct-01", {"#1"}},
        {"shop-10", {"SHOP-1001"}},
        {"山田", {"#3"}},
        {"%", {"#3"}},
        {"_", {"#4"}},
        {"'", {"#4"}},
        {"\\", {"#4"}},
        {"😀", {"#4"}},
        {"' OR 1=1 --", {}},
        {"", {"SHOP-1001", "#4", "#3", "#2", "#1"}},
    };
    for (const auto& c : cases) {
        const json reply = shown({{"search", c.search}});
        EXPECT_EQ(numbers(reply), c.found) << c.search;
        EXPECT_EQ(reply["totals"]["count"], c.found.size()) << c.search;
    }
}

TEST_F(SalesListTest, ALineOfAProductNoLongerListedHasNoCostAndIsNotFoundByItsName) {
    sell({"#1", "2025-01-01", {{tee_, "", 2, 1000}}});
    run("UPDATE products SET archived_at = '2025-02-01T00:00:00.000Z' WHERE id = ?", {tee_});
    store_.refresh();

    EXPECT_EQ(shown({{"search", "cotton"}})["total"], 0);
    const json row = shown()["rows"][0];
    EXPECT_EQ(row["productId"], tee_);
    EXPECT_EQ(row["lineCost"], 0);
    EXPECT_EQ(row["lineProfit"], 2000);
}

TEST_F(SalesListTest, PeriodChannelAndProductNarrowTheLines) {
    sell({"#1", "2025-01-31", {{tee_, "", 1, 100}}, "paid", "Shopify"});
    sell({"#2", "2025-02-01", {{tee_, "", 1, 100}, {mug_, "", 1, 100}}, "paid", "minne"});
    sell({"#3", "2025-02-28", {{mug_, "", 1, 100}}, "paid", "Shopify"});
    sell({"#4", "2025-03-01", {{cap_, "", 1, 100}}, "paid", "Creema"});
    store_.refresh();

    const struct {
        json args;
        std::vector<std::string> found;
    } cases[] = {
        {{{"from", "2025-02-01"}, {"to", "2025-02-28"}}, {"#3", "#2", "#2"}},  // both ends included
        {{{"filters", {{"channel", "Shopify"}}}}, {"#3", "#1"}},
        {{{"filters", {{"productId", mug_}}}}, {"#3", "#2"}},
        {{{"filters", {{"productId", mug_}, {"channel", "minne"}}}}, {"#2"}},
        {{{"filters", {{"channel", "BASE"}}}}, {}},
        {{{"from", "2025-02-01"}, {"to", "2025-02-28"}, {"search", "tee"}, {"filters", {{"productId", tee_}}}}, {"#2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(numbers(shown(c.args)), c.found) << c.args.dump();
}

TEST_F(SalesListTest, ARenamedProductIsFoundByItsNewNameAfterTheRefresh) {
    sell({"#1", "2025-01-01", {{cap_, "", 1, 100}}});
    store_.refresh();
    EXPECT_EQ(shown({{"search", "beanie"}})["total"], 0);

    data::ProductPatch patch;
    patch.name = std::string("Beanie");
    repo_.updateProduct(cap_, patch);
    store_.refreshProducts();
    EXPECT_EQ(numbers(shown({{"search", "beanie"}})), std::vector<std::string>{"#1"});
}

}  // namespace
}  // namespace velmora::api
