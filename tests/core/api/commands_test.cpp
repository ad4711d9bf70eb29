#include <gtest/gtest.h>

#include "bridge/arguments.h"
#include "core/api/command_fixture.h"
#include "core/api/input_readers.h"

namespace velmora::api {
namespace {

using nlohmann::json;

Yen sumOfItems(std::string_view, std::span<const CostItem> items, std::span<const ProductionBatch>) {
    Yen sum = 0;
    for (const auto& item : items) sum += item.unitAmount;
    return sum;
}

class CommandsTest : public testing::CommandTest {
protected:
    CommandsTest() : CommandTest(sumOfItems) {}

    // Rows of every business table and of the change log: a refused call leaves them all alone.
    std::int64_t written() {
        std::int64_t total = 0;
        for (const char* table : {"products", "product_cost_items", "production_batches", "batch_cost_items", "orders",
                                  "order_items", "expenses", "inventory_entries", "draws", "settings",
                                  "shared_settings", "backups", "sync_outbox"}) {
            total += count(table);
        }
        return total;
    }

    json productJson(const std::string& name) {
        return {{"productId", "P-1"}, {"sku", ""},      {"name", name},          {"category", ""},
                {"variation", ""},    {"size", ""},     {"color", ""},           {"price", 1200},
                {"imagePath", ""},    {"memo", ""},     {"saleStartDate", nullptr}, {"saleEndDate", nullptr},
                {"costMethod", "per_unit"},             {"breakEvenInitialCost", 0}};
    }
    json orderJson(Id productId) {
        return {{"orderNumber", "#1"},
                {"orderDate", "2025-02-03"},
                {"status", "paid"},
                {"channel", "Shopify"},
                {"paymentMethod", "クレジットカード"},
                {"customerName", ""},
                {"shippingIncome", 500},
                {"discount", 0},
                {"paymentFee", 100},
                {"memo", ""},
                {"items", json::array({{{"productId", productId}, {"variant", ""}, {"quantity", 3}, {"unitPrice", 1000}}})}};
    }
    json expenseJson() {
        return {{"expenseDate", "2025-01-10"}, {"amount", 3000},       {"categoryId", 8},
                {"payee", "広告社"},           {"paymentMethod", ""},  {"productId", nullptr},
                {"batchId", nullptr},          {"isCommon", true},     {"allocationMethod", "manual"},
                {"allocationRatios", {{"12", 60}, {"15", 40}}},        {"receiptPath", ""},
                {"memo", "  そのまま  "}};
    }
};

TEST_F(CommandsTest, EveryOperationAndActionHasItsCommand) {
    for (const char* op :
         {"getSettings", "saveSettings", "listSharedSettings", "setSharedSetting", "listProducts", "createProduct",
          "updateProduct", "listCostItems", "replaceCostItems", "listBatches", "createBatch", "updateBatch",
          "deleteBatch", "listOrders", "nextOrderNumber", "createOrder", "updateOrder", "deleteOrder", "listSaleLines",
          "listExpenseCategories", "createExpenseCategory", "updateExpenseCategory", "deleteExpenseCategory",
          "listExpenses", "createExpense", "updateExpense", "deleteExpense", "listInventoryEntries",
          "createInventoryEntry", "deleteInventoryEntry", "listDraws", "createDraw", "updateDraw", "deleteDraw",
          "listBackups", "insertBackupRecord", "deleteBackupRecord"}) {
        EXPECT_NE(registry_.find(std::string("repository.") + op), nullptr) << op;
    }
    for (const char* action : {"refresh", "refreshProducts", "refreshSales", "refreshExpenses", "refreshInventory",
                               "refreshBackups", "refreshDraws", "clearError", "snapshot"}) {
        EXPECT_NE(registry_.find(std::string("store.") + action), nullptr) << action;
    }
    EXPECT_EQ(registry_.find("repository.dropTable"), nullptr);
    EXPECT_THROW(registry_.add("store.refresh", [](const json&) { return json(); }), std::logic_error);
}

TEST_F(CommandsTest, RecordsTravelInTheirCamelCaseFormAndTextIsStoredAsGiven) {
    const json id = call("repository.createExpense", {{"input", expenseJson()}});
    ASSERT_TRUE(id.is_number_integer());
    const json listed = call("repository.listExpenses");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["categoryName"], "広告");
    EXPECT_EQ(listed[0]["isCommon"], true);
    EXPECT_EQ(listed[0]["allocationRatios"]["12"], 60);
    EXPECT_EQ(listed[0]["memo"], "  そのまま  ");
    EXPECT_TRUE(listed[0]["productId"].is_null());

    EXPECT_TRUE(call("repository.updateExpense", {{"id", id}, {"patch", {{"productId", nullptr}, {"isCommon", false}}}})
                    .is_null());
    EXPECT_EQ(call("repository.listExpenses")[0]["isCommon"], false);
    EXPECT_EQ(call("repository.nextOrderNumber"), "#1");
}

TEST_F(CommandsTest, OrdersRoundTripThroughTheCommands) {
    const json product = call("repository.createProduct", {{"input", productJson("トート")}});
    const json order = call("repository.createOrder", {{"input", orderJson(product.get<Id>())}});
    json listed = call("repository.listOrders");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], order);
    EXPECT_EQ(listed[0]["items"][0]["quantity"], 3);
    EXPECT_EQ(listed[0]["paymentMethod"], "クレジットカード");

    json changed = orderJson(product.get<Id>());
    changed["items"] = json::array();
    call("repository.updateOrder", {{"id", order}, {"input", changed}});
    EXPECT_TRUE(call("repository.listOrders")[0]["items"].empty());
    call("repository.deleteOrder", {{"id", order}});
    EXPECT_TRUE(call("repository.listOrders").empty());
}

TEST_F(CommandsTest, MalformedArgumentsNameTheFieldAndWriteNothing) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    json badLine = orderJson(product);
    badLine["items"][0]["productId"] = "1";
    json missingLineField = orderJson(product);
    missingLineField["items"][0].erase("unitPrice");
    json productWithoutImage = productJson("B");
    productWithoutImage.erase("imagePath");

    const struct {
        const char* command;
        json args;
        const char* field;
    } cases[] = {
        {"repository.createOrder", json::object(), "`input`"},
        {"repository.createOrder", {{"input", "x"}}, "`input`"},
        {"repository.createOrder", {{"input", badLine}}, "`input.items[0].productId`"},
        {"repository.createOrder", {{"input", missingLineField}}, "`input.items[0].unitPrice`"},
        {"repository.deleteOrder", {{"id", "5"}}, "`id`"},
        {"repository.deleteOrder", {{"id", 2.5}}, "`id`"},
        {"repository.deleteOrder", json::array(), "`id`"},
        {"repository.updateDraw", {{"id", 1}, {"patch", {{"amount", "100"}}}}, "`patch.amount`"},
        {"repository.updateDraw", {{"id", 1}, {"patch", {{"note", nullptr}}}}, "`patch.note`"},
        {"repository.updateProduct", {{"id", 1}, {"patch", {{"isActive", 1}}}}, "`patch.isActive`"},
        {"repository.createProduct", {{"input", productWithoutImage}}, "`input.imagePath`"},
        {"repository.replaceCostItems", {{"productId", product}, {"items", {{{"label", "x"}, {"unitAmount", 1.5}}}}},
         "`items[0].unitAmount`"},
        {"repository.replaceCostItems", {{"productId", product}}, "`items`"},
        {"repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", 200000}}, "`value`"},
        {"repository.insertBackupRecord",
         {{"input", {{"fileName", "a"}, {"filePath", "b"}, {"kind", "db"}, {"size", -1.5}}}}, "`input.size`"},
        {"repository.saveSettings", {{"patch", {{"extra", json::array()}}}}, "`patch.extra`"},
        {"store.snapshot", {{"fields", {"products", "secrets"}}}, "`fields`"},
        {"store.snapshot", {{"fields", "products"}}, "`fields`"},
    };
    const auto before = written();
    for (const auto& c : cases) {
        std::string error;
        try {
            call(c.command, c.args);
        } catch (const bridge::ArgumentError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.field), std::string::npos) << c.command << " " << c.args.dump() << ": " << error;
        EXPECT_NE(error.find(c.command), std::string::npos) << error;
    }
    EXPECT_EQ(written(), before);
}

TEST_F(CommandsTest, OrdersRefuseFractionalMoneyAndQuantitiesAndAnEmptyDate) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    const auto with = [&](const std::function<void(json&)>& change) {
        json input = orderJson(product);
        change(input);
        return json{{"input", input}};
    };
    const struct {
        json args;
        std::string_view message;
    } cases[] = {
        {with([](json& o) { o["discount"] = 100.5; }), kFractionalAmountMessage},
        {with([](json& o) { o["shippingIncome"] = 0.1; }), kFractionalAmountMessage},
        {with([](json& o) { o["paymentFee"] = 2.75; }), kFractionalAmountMessage},
        {with([](json& o) { o["items"][0]["unitPrice"] = 999.9; }), kFractionalAmountMessage},
        {with([](json& o) { o["items"][0]["quantity"] = 2.5; }), kFractionalQuantityMessage},
        {with([](json& o) { o["orderDate"] = ""; }), kEmptyOrderDateMessage},
    };
    const auto before = written();
    for (const auto& c : cases) {
        EXPECT_EQ(failure("repository.createOrder", c.args), c.message) << c.args.dump();
        json update = c.args;
        update["id"] = 1;
        EXPECT_EQ(failure("repository.updateOrder", update), c.message) << c.args.dump();
    }
    EXPECT_EQ(written(), before);
    EXPECT_NO_THROW(call("repository.createOrder", with([](json& o) { o["discount"] = 100.0; })))
        << "a whole number written with a fraction part is whole";
}

TEST_F(CommandsTest, DrawsAndStockMovementsRefuseFractionalAmountsAndQuantities) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    const Id draw = call("repository.createDraw",
                         {{"input", {{"drawDate", "2025-04-01"}, {"kind", "draw"}, {"amount", 1000}, {"method", "現金"}, {"note", ""}}}})
                        .get<Id>();
    const json drawInput = {{"drawDate", "2025-04-02"}, {"kind", "draw"}, {"amount", 1.9}, {"method", ""}, {"note", ""}};
    const json entryInput = {{"productId", product}, {"entryDate", "2025-04-02"}, {"type", "in"}, {"quantity", 2.5}, {"note", ""}};
    const auto before = written();
    EXPECT_EQ(failure("repository.createDraw", {{"input", drawInput}}), kFractionalAmountMessage);
    EXPECT_EQ(failure("repository.updateDraw", {{"id", draw}, {"patch", {{"amount", 0.5}}}}), kFractionalAmountMessage);
    EXPECT_EQ(failure("repository.createInventoryEntry", {{"input", entryInput}}), kFractionalQuantityMessage);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(call("repository.listDraws", json::object())[0]["amount"], 1000);
}

TEST_F(CommandsTest, RuleSetsGuardTheWritesTheyCover) {
    json blankName = productJson("");
    json noCategory = expenseJson();
    noCategory["categoryId"] = 0;
    const struct {
        const char* command;
        json args;
        const char* message;
    } cases[] = {
        {"repository.createProduct", {{"input", blankName}}, "商品名は必須です"},
        {"repository.updateProduct", {{"id", 1}, {"patch", {{"price", -1}}}}, "販売価格は0以上で入力してください"},
        {"repository.updateProduct", {{"id", 1}, {"patch", {{"price", 1200.5}}}}, "Expected integer, received float"},
        {"repository.createExpense", {{"input", noCategory}}, "カテゴリーを選択してください"},
        {"repository.updateExpense", {{"id", 1}, {"patch", {{"amount", 0}}}}, "金額は1以上で入力してください"},
        {"repository.createBatch",
         {{"input", {{"productId", 1}, {"batchName", "L"}, {"quantity", 0}, {"note", ""}, {"costItems", json::array()}}}},
         "数量は1以上で入力してください"},
        {"repository.updateBatch",
         {{"id", 1}, {"input", {{"batchName", ""}, {"quantity", 5}, {"note", ""}, {"costItems", json::array()}}}},
         "ロット名は必須です"},
    };
    const auto before = written();
    for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.message) << c.command;
    EXPECT_EQ(written(), before);
}

TEST_F(CommandsTest, SettingsFailuresReportTheWholeFailureList) {
    const std::string error =
        failure("repository.saveSettings", {{"patch", {{"companyName", ""}, {"backupRetention", 400}}}});
    const json list = json::parse(error);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["message"], "会社名・ブランド名を入力してください");
    EXPECT_EQ(list[1]["path"], json::array({"backupRetention"}));
    EXPECT_EQ(count("settings"), 0);

    const json saved = call("repository.saveSettings", {{"patch", {{"themeMode", "dark"}, {"setupComplete", true}}}});
    EXPECT_EQ(saved["themeMode"], "dark");
    EXPECT_EQ(saved["companyName"], "VELMORA");
    EXPECT_EQ(saved["setupComplete"], true);
    EXPECT_EQ(count("settings"), 8);
    EXPECT_EQ(call("repository.getSettings"), saved);
}

TEST_F(CommandsTest, StoreActionsAnswerNullAndSnapshotsTheFieldsAsked) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    call("repository.replaceCostItems", {{"productId", product}, {"items", {{{"label", "生地"}, {"unitAmount", 700}}}}});
    EXPECT_TRUE(call("store.refresh").is_null());
    const json some = call("store.snapshot", {{"fields", {"unitCosts", "version"}}});
    EXPECT_EQ(some, (json{{"unitCosts", {{std::to_string(product), 700}}}, {"version", 1}}));
    EXPECT_EQ(call("store.snapshot").size(), data::DataStore::fieldNames().size());
    EXPECT_EQ(call("store.snapshot", {{"fields", nullptr}}).size(), data::DataStore::fieldNames().size());
    EXPECT_TRUE(call("store.refreshBackups").is_null());
    EXPECT_EQ(call("store.snapshot", {{"fields", {"version"}}})["version"], 1);
}

}  // namespace
}  // namespace velmora::api
