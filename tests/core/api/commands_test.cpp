/*
 * Drives the repository and store commands by name through the registry that CommandTest builds,
 * and checks what each call accepts, returns and refuses. Most refusal tests compare an exact
 * message from bridge::ArgumentError or a validation rule, and take written() before and after to
 * show that a refused call adds no rows anywhere. CommandsTest supplies the unit cost function and
 * whole, valid inputs. WriteInputsTest first creates a product, lot, order and draw, then wraps
 * each write as a Write that puts one probe value into an otherwise valid call.
 * MissingReferencesTest runs the missing-row cases twice, with foreign keys enforced and not
 * enforced.
 */
#include <gtest/gtest.h>

#include "bridge/arguments.h"
#include "core/api/command_fixture.h"
#include "core/api/input_readers.h"
#include "core/forms/write_limits.h"

namespace velmora::api {
namespace {

using nlohmann::json;

// Unit cost is the plain sum of the product's item unitAmount values; the name and the batches are
// ignored. One item of 700 gives 700, which is the unitCosts value the snapshot test expects.
Yen sumOfItems(std::string_view, std::span<const CostItem> items, std::span<const ProductionBatch>) {
    Yen sum = 0;
    for (const auto& item : items) sum += item.unitAmount;
    return sum;
}

// Every store built by these tests prices units with sumOfItems.
class CommandsTest : public testing::CommandTest {
protected:
    CommandsTest() : CommandTest(sumOfItems) {}

    // Rows of every business table and of the change log: a refused call leaves them all alone.
    std::int64_t written() {
        // Sums the row counts of the business tables and the change log. Equal totals before and
        // after a call mean no rows were added or removed by it.
        std::int64_t total = 0;
        for (const char* table :
             {"products", "product_cost_items", "production_batches", "batch_cost_items", "orders", "order_items",
              "expenses", "inventory_entries", "draws", "settings", "shared_settings", "backups", "sync_outbox"}) {
            total += count(table);
        }
        return total;
    }

    // Every product field is present because a missing field is refused (see the imagePath case).
    // The sale dates are null, and productId is free text, separate from the numeric id that
    // createProduct returns.
    json productJson(const std::string& name) {
        return {{"productId", "P-1"},
                {"sku", ""},
                {"name", name},
                {"category", ""},
                {"variation", ""},
                {"size", ""},
                {"color", ""},
                {"price", 1200},
                {"imagePath", ""},
                {"memo", ""},
                {"saleStartDate", nullptr},
                {"saleEndDate", nullptr},
                {"costMethod", "per_unit"},
                {"breakEvenInitialCost", 0}};
    }
    // One line of 3 at 1000 under the fixed number "#1". Tests that create a second order give it
    // another number: "#2", "#3", or "#W<n>" from input().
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
                {"items",
                 json::array({{{"productId", productId}, {"variant", ""}, {"quantity", 3}, {"unitPrice", 1000}}})}};
    }
    // categoryId 8 lists back as categoryName "広告". The ratios are keyed by id text, and the
    // memo's outer spaces check that text is stored untrimmed.
    json expenseJson() {
        return {{"expenseDate", "2025-01-10"},
                {"amount", 3000},
                {"categoryId", 8},
                {"payee", "広告社"},
                {"paymentMethod", ""},
                {"productId", nullptr},
                {"batchId", nullptr},
                {"isCommon", true},
                {"allocationMethod", "manual"},
                {"allocationRatios", {{"12", 60}, {"15", 40}}},
                {"receiptPath", ""},
                {"memo", "  そのまま  "}};
    }
};

// Each repository operation sits under "repository." and each store action under "store.". Only
// listed names exist, so "repository.dropTable" finds nothing. Adding a name that is already
// registered throws logic_error.
TEST_F(CommandsTest, EveryOperationAndActionHasItsCommand) {
    for (const char* op : {"getSettings",
                           "saveSettings",
                           "listSharedSettings",
                           "setSharedSetting",
                           "listProducts",
                           "createProduct",
                           "updateProduct",
                           "listCostItems",
                           "replaceCostItems",
                           "listBatches",
                           "createBatch",
                           "updateBatch",
                           "deleteBatch",
                           "listOrders",
                           "nextOrderNumber",
                           "createOrder",
                           "updateOrder",
                           "deleteOrder",
                           "listSaleLines",
                           "listExpenseCategories",
                           "createExpenseCategory",
                           "updateExpenseCategory",
                           "deleteExpenseCategory",
                           "listExpenses",
                           "createExpense",
                           "updateExpense",
                           "deleteExpense",
                           "listInventoryEntries",
                           "createInventoryEntry",
                           "deleteInventoryEntry",
                           "listDraws",
                           "createDraw",
                           "updateDraw",
                           "deleteDraw",
                           "listBackups",
                           "insertBackupRecord",
                           "deleteBackupRecord"}) {
        EXPECT_NE(registry_.find(std::string("repository.") + op), nullptr) << op;
    }
    for (const char* action : {"refresh", "refreshProducts", "refreshSales", "refreshExpenses", "refreshInventory",
                               "refreshBackups", "refreshDraws", "clearError", "snapshot"}) {
        EXPECT_NE(registry_.find(std::string("store.") + action), nullptr) << action;
    }
    EXPECT_EQ(registry_.find("repository.dropTable"), nullptr);
    EXPECT_THROW(registry_.add("store.refresh", [](const json&) { return json(); }), std::logic_error);
}

// createExpense answers with the new integer id, and updateExpense answers null. With no orders
// yet, nextOrderNumber answers "#1".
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

// updateOrder replaces the whole order, so an empty items array leaves the order with no lines.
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

// Each case must throw bridge::ArgumentError whose text names both the command and the backquoted
// path of the bad field. If nothing throws, error stays empty and both finds fail. Any other
// exception type escapes the loop and fails the test.
TEST_F(CommandsTest, MalformedArgumentsNameTheFieldAndWriteNothing) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    json badLine = orderJson(product);
    badLine["items"][0]["productId"] = "1";
    json missingLineField = orderJson(product);
    missingLineField["items"][0].erase("unitPrice");
    json productWithoutImage = productJson("B");
    productWithoutImage.erase("imagePath");

    // The cases cover a text id, a fractional id, an array in place of an object, a null note, the
    // number 1 for a boolean, a negative fractional size, a number where the draw plan wants text,
    // an unknown snapshot field, and a string where a list of fields is expected.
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
        {"repository.replaceCostItems",
         {{"productId", product}, {"items", {{{"label", "x"}, {"unitAmount", "1"}}}}},
         "`items[0].unitAmount`"},
        {"repository.replaceCostItems", {{"productId", product}}, "`items`"},
        {"repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", 200000}}, "`value`"},
        {"repository.insertBackupRecord",
         {{"input", {{"fileName", "a"}, {"filePath", "b"}, {"kind", "db"}, {"size", -1.5}}}},
         "`input.size`"},
        {"repository.saveSettings", {{"patch", {{"extra", json::array()}}}}, "`patch.extra`"},
        {"store.snapshot", {{"fields", {"products", "secrets"}}}, "`fields`"},
        {"store.snapshot", {{"fields", "products"}}, "`fields`"},
    };
    // Counted after the product is created, so only rows added by the cases would change the
    // total.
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

// Each bad order goes through both createOrder and updateOrder with id 1. No order exists with
// that id, so the matching message shows that input checks run before the row is looked up.
TEST_F(CommandsTest, OrdersRefuseFractionalMoneyAndQuantitiesAndAnEmptyDate) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    // Builds the arguments from a fresh orderJson with one change applied, so each case differs
    // from a valid order in one field only.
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
        {with([](json& o) { o["orderDate"] = ""; }), kEmptyDateMessage},
    };
    const auto before = written();
    for (const auto& c : cases) {
        EXPECT_EQ(failure("repository.createOrder", c.args), c.message) << c.args.dump();
        json update = c.args;
        update["id"] = 1;
        EXPECT_EQ(failure("repository.updateOrder", update), c.message) << c.args.dump();
    }
    EXPECT_EQ(written(), before);
    // 100.0 is accepted: wholeness is judged by value, not by whether the JSON number has a
    // fraction part.
    EXPECT_NO_THROW(call("repository.createOrder", with([](json& o) { o["discount"] = 100.0; })))
        << "a whole number written with a fraction part is whole";
}

// The draw is created before the counts are taken. Afterwards its amount is still 1000, so the
// refused 0.5 patch left the row unchanged.
TEST_F(CommandsTest, DrawsAndStockMovementsRefuseFractionalAmountsAndQuantities) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    const Id draw =
        call("repository.createDraw",
             {{"input",
               {{"drawDate", "2025-04-01"}, {"kind", "draw"}, {"amount", 1000}, {"method", "現金"}, {"note", ""}}}})
            .get<Id>();
    const json drawInput = {
        {"drawDate", "2025-04-02"}, {"kind", "draw"}, {"amount", 1.9}, {"method", ""}, {"note", ""}};
    const json entryInput = {
        {"productId", product}, {"entryDate", "2025-04-02"}, {"type", "in"}, {"quantity", 2.5}, {"note", ""}};
    const auto before = written();
    EXPECT_EQ(failure("repository.createDraw", {{"input", drawInput}}), kFractionalAmountMessage);
    EXPECT_EQ(failure("repository.updateDraw", {{"id", draw}, {"patch", {{"amount", 0.5}}}}), kFractionalAmountMessage);
    EXPECT_EQ(failure("repository.createInventoryEntry", {{"input", entryInput}}), kFractionalQuantityMessage);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(call("repository.listDraws", json::object())[0]["amount"], 1000);
}

// The valid lot carries one cost item of 5000. fractionalLine adds a 0.5 line. edited drops
// productId, because updateBatch input names the lot by id.
TEST_F(CommandsTest, CostItemsAndLotsRefuseFractionalAmountsAndQuantities) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    const json lot = {{"productId", product},
                      {"batchName", "L"},
                      {"quantity", 10},
                      {"note", ""},
                      {"costItems", {{{"label", "製造費"}, {"amount", 5000}}}}};
    const Id batch = call("repository.createBatch", {{"input", lot}}).get<Id>();
    json fractionalLine = lot;
    fractionalLine["costItems"].push_back({{"label", "タグ"}, {"amount", 0.5}});
    json fractionalQuantity = lot;
    fractionalQuantity["quantity"] = 2.5;
    json edited = fractionalLine;
    edited.erase("productId");
    const struct {
        const char* command;
        json args;
        std::string_view message;
    } cases[] = {
        {"repository.replaceCostItems",
         {{"productId", product},
          {"items", {{{"label", "本体"}, {"unitAmount", 800}}, {{"label", "印刷"}, {"unitAmount", 12.5}}}}},
         kFractionalAmountMessage},
        {"repository.createBatch", {{"input", fractionalLine}}, kFractionalAmountMessage},
        {"repository.createBatch", {{"input", fractionalQuantity}}, kFractionalQuantityMessage},
        {"repository.updateBatch", {{"id", batch}, {"input", edited}}, kFractionalAmountMessage},
    };
    // The final checks show that nothing partial survived. The lot still has its single cost item,
    // and the product has no cost items, since replaceCostItems was refused as a whole.
    const auto before = written();
    for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.message) << c.command << c.args.dump();
    EXPECT_EQ(written(), before);
    const json lots = call("repository.listBatches", {{"productId", product}});
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_EQ(lots[0]["costItems"].size(), 1u);
    EXPECT_TRUE(call("repository.listCostItems", {{"productId", product}}).empty());
}

// Messages from the rule sets run before any lookup: product 1 and lot 1 need not exist for these
// patches to be refused. A fractional price here yields the rule's own integer message, not
// kFractionalAmountMessage.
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
         {{"input",
           {{"productId", 1}, {"batchName", "L"}, {"quantity", 0}, {"note", ""}, {"costItems", json::array()}}}},
         "数量は1以上で入力してください"},
        {"repository.updateBatch",
         {{"id", 1}, {"input", {{"batchName", ""}, {"quantity", 5}, {"note", ""}, {"costItems", json::array()}}}},
         "ロット名は必須です"},
    };
    const auto before = written();
    for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.message) << c.command;
    EXPECT_EQ(written(), before);
}

// A failed saveSettings carries a JSON array of every failure, each with a message and a path, in
// field order. No settings row is written. A valid patch answers with the whole settings record,
// defaults filled in (companyName "VELMORA"), and eight rows stored.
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

// Store actions answer null. snapshot returns only the fields asked for. With no fields, or null
// fields, it returns every name in DataStore::fieldNames(). After refresh the version is 1, and
// the test expects refreshBackups to leave it at 1.
TEST_F(CommandsTest, StoreActionsAnswerNullAndSnapshotsTheFieldsAsked) {
    const Id product = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
    call("repository.replaceCostItems",
         {{"productId", product}, {"items", {{{"label", "生地"}, {"unitAmount", 700}}}}});
    EXPECT_TRUE(call("store.refresh").is_null());
    const json some = call("store.snapshot", {{"fields", {"unitCosts", "version"}}});
    EXPECT_EQ(some, (json{{"unitCosts", {{std::to_string(product), 700}}}, {"version", 1}}));
    EXPECT_EQ(call("store.snapshot").size(), data::DataStore::fieldNames().size());
    EXPECT_EQ(call("store.snapshot", {{"fields", nullptr}}).size(), data::DataStore::fieldNames().size());
    EXPECT_TRUE(call("store.refreshBackups").is_null());
    EXPECT_EQ(call("store.snapshot", {{"fields", {"version"}}})["version"], 1);
}

// Whole inputs of every write that takes money, quantities or dates, each valid as it stands,
// naming the product and lot made by the fixture.
class WriteInputsTest : public CommandsTest {
protected:
    // The product is made first because the lot and the order name it. The four ids are kept for
    // the patch writes and the missing-reference cases.
    WriteInputsTest() {
        product_ = call("repository.createProduct", {{"input", productJson("A")}}).get<Id>();
        batch_ = call("repository.createBatch", {{"input", batchJson(product_)}}).get<Id>();
        order_ = call("repository.createOrder", {{"input", orderJson(product_)}}).get<Id>();
        draw_ = call("repository.createDraw", {{"input", drawJson()}}).get<Id>();
    }
    static json batchJson(Id product) {
        return {{"productId", product},
                {"batchName", "L1"},
                {"quantity", 10},
                {"note", ""},
                {"costItems", json::array({{{"label", "縫製"}, {"amount", 5000}}})}};
    }
    static json drawJson() {
        return {{"drawDate", "2025-02-01"}, {"kind", "draw"}, {"amount", 300000}, {"method", "振込"}, {"note", ""}};
    }
    static json inventoryJson(Id product) {
        return {{"productId", product}, {"entryDate", "2025-02-01"}, {"type", "in"}, {"quantity", 10}, {"note", ""}};
    }
    json expenseFor(Id product, Id batch) {
        json input = expenseJson();
        input["productId"] = product;
        input["batchId"] = batch;
        return input;
    }

    // One write: a command, and a function that puts a value where the case says.
    struct Write {
        // Label for the write, used in failure output; built as the command plus the pointer or
        // field.
        std::string name;
        // Maps a probe value to an object {command, args} ready for call().
        std::function<json(const json&)> args;
    };
    // `pointer` names the field inside the input, as "/items/0/unitPrice".
    static Write input(std::string command, json whole, std::string pointer) {
        // Copies the whole valid record and overwrites one field at the JSON pointer. An order
        // gets a fresh "#W<n>" number on every call, so accepted orders never clash with the
        // fixture's "#1" or with one another.
        return {command + " " + pointer, [command, whole, pointer](const json& value) {
                    json record = whole;
                    record[json::json_pointer(pointer)] = value;
                    // Each order written needs a number of its own.
                    if (record.contains("orderNumber")) record["orderNumber"] = "#W" + std::to_string(++ordersMade);
                    return json{{"command", command}, {"args", {{"input", record}}}};
                }};
    }
    static Write patch(std::string command, Id id, std::string field) {
        // A patch carrying the single field, addressed to the given id.
        return {command + " " + field, [command, id, field](const json& value) {
                    return json{{"command", command}, {"args", {{"id", id}, {"patch", {{field, value}}}}}};
                }};
    }
    // Returns the error text of the write. failure() records a test failure if the write succeeds.
    std::string refusal(const Write& write, const json& value) {
        const json call = write.args(value);
        return failure(call["command"], call["args"]);
    }
    void accept(const Write& write, const json& value) {
        const json call = write.args(value);
        // this->call is needed because the local json named call hides the member function.
        EXPECT_NO_THROW(this->call(call["command"], call["args"])) << write.name << " " << value.dump();
    }

    // Zero until the constructor stores the ids of the rows it created.
    Id product_ = 0;
    Id batch_ = 0;
    Id order_ = 0;
    Id draw_ = 0;
    // Shared by every fixture instance in the run, so order numbers stay distinct across tests,
    // not only within one.
    static inline int ordersMade = 0;
};

// The expense patch targets id 1, though the fixture creates no expense. The refusals therefore
// come from the amount bound alone, and the final accept shows that a patch to a missing row
// raises no error.
TEST_F(WriteInputsTest, AmountsBeyondATrillionYenAreRefusedAndNothingIsWritten) {
    const Write amounts[] = {
        input("repository.createOrder", orderJson(product_), "/items/0/unitPrice"),
        input("repository.createOrder", orderJson(product_), "/discount"),
        input("repository.createOrder", orderJson(product_), "/shippingIncome"),
        input("repository.createOrder", orderJson(product_), "/paymentFee"),
        input("repository.createExpense", expenseJson(), "/amount"),
        patch("repository.updateExpense", 1, "amount"),
        input("repository.createProduct", productJson("B"), "/price"),
        input("repository.createProduct", productJson("B"), "/breakEvenInitialCost"),
        patch("repository.updateProduct", product_, "price"),
        patch("repository.updateProduct", product_, "breakEvenInitialCost"),
        input("repository.createBatch", batchJson(product_), "/costItems/0/amount"),
        input("repository.createDraw", drawJson(), "/amount"),
        patch("repository.updateDraw", draw_, "amount"),
    };
    // The probes include integers just past the limit and far beyond it, floats in exponent form,
    // and the largest unsigned 64-bit value. All must give the same message rather than wrapping
    // or losing precision.
    const json tooLarge[] = {std::int64_t{1} << 62, forms::kAmountLimit + 1, 1e13, 1e300,
                             std::numeric_limits<std::uint64_t>::max()};
    const auto before = written();
    for (const auto& write : amounts) {
        for (const auto& value : tooLarge) {
            EXPECT_EQ(refusal(write, value), forms::kAmountTooLargeMessage) << write.name << " " << value.dump();
        }
    }
    // Items take their amounts from a list, not a record: the same bound holds.
    EXPECT_EQ(
        failure("repository.replaceCostItems",
                {{"productId", product_}, {"items", {{{"label", "生地"}, {"unitAmount", std::int64_t{1} << 62}}}}}),
        forms::kAmountTooLargeMessage);
    // The monthly draw plan is stored as text among the shared settings.
    EXPECT_EQ(failure("repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "1e13"}}),
              forms::kAmountTooLargeMessage);
    // Signed amounts are bounded both ways.
    EXPECT_EQ(refusal(amounts[1], -forms::kAmountLimit - 1), forms::kAmountTooLargeMessage);
    EXPECT_EQ(written(), before);

    // The bound is inclusive: exactly kAmountLimit is accepted by every write, and so is the same
    // bound written as text for the draw plan.
    for (const auto& write : amounts) accept(write, forms::kAmountLimit);
    EXPECT_NO_THROW(call("repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "1000000000000"}}));
}

// Order lines, lots and inventory entries share one quantity bound. The probes are 2^62, one past
// kQuantityLimit, and the float 1e7.
TEST_F(WriteInputsTest, QuantitiesBeyondAMillionAreRefusedAndNothingIsWritten) {
    const Write quantities[] = {
        input("repository.createOrder", orderJson(product_), "/items/0/quantity"),
        input("repository.createBatch", batchJson(product_), "/quantity"),
        input("repository.createInventoryEntry", inventoryJson(product_), "/quantity"),
    };
    const auto before = written();
    for (const auto& write : quantities) {
        for (const json& value : {json(std::int64_t{1} << 62), json(forms::kQuantityLimit + 1), json(1e7)}) {
            EXPECT_EQ(refusal(write, value), forms::kQuantityTooLargeMessage) << write.name << " " << value.dump();
        }
    }
    // A stock adjustment is stored negative; its size is bounded all the same.
    json adjustment = inventoryJson(product_);
    // Adjustments carry a negative quantity, so the lower side of the bound is probed with
    // -kQuantityLimit - 1.
    adjustment["type"] = "adjustment";
    adjustment["quantity"] = -forms::kQuantityLimit - 1;
    EXPECT_EQ(failure("repository.createInventoryEntry", {{"input", adjustment}}), forms::kQuantityTooLargeMessage);
    EXPECT_EQ(written(), before);

    // Exactly kQuantityLimit, and its negative for an adjustment, are accepted.
    for (const auto& write : quantities) accept(write, forms::kQuantityLimit);
    adjustment["quantity"] = -forms::kQuantityLimit;
    EXPECT_NO_THROW(call("repository.createInventoryEntry", {{"input", adjustment}}));
}

// Every date field, on create and on patch, must be an existing calendar day in the zero-padded
// YYYY-MM-DD form.
TEST_F(WriteInputsTest, EveryDateWrittenIsARealCalendarDate) {
    const Write dates[] = {
        input("repository.createOrder", orderJson(product_), "/orderDate"),
        input("repository.createExpense", expenseJson(), "/expenseDate"),
        patch("repository.updateExpense", 1, "expenseDate"),
        input("repository.createInventoryEntry", inventoryJson(product_), "/entryDate"),
        input("repository.createDraw", drawJson(), "/drawDate"),
        patch("repository.updateDraw", draw_, "drawDate"),
        input("repository.createProduct", productJson("B"), "/saleStartDate"),
        input("repository.createProduct", productJson("B"), "/saleEndDate"),
        patch("repository.updateProduct", product_, "saleStartDate"),
        patch("repository.updateProduct", product_, "saleEndDate"),
    };
    // Refused are day 30 of February, month 13, 29 February in a non-leap year, a word, a
    // 100000-digit string, unpadded parts, slashes, a time suffix, a leading space and full-width
    // digits.
    const std::string impossible[] = {
        "2025-02-30", "2025-13-01", "2023-02-29",          "yesterday",   std::string(100'000, '9'),
        "2025-2-3",   "2025/02/03", "2025-02-03T00:00:00", " 2025-02-03", "２０２５-02-03"};
    const auto before = written();
    for (const auto& write : dates) {
        for (const auto& text : impossible) {
            // substr keeps the 100000-character probe out of the failure output.
            EXPECT_EQ(refusal(write, text), forms::kDateFormatMessage) << write.name << " " << text.substr(0, 20);
        }
    }
    EXPECT_EQ(written(), before);

    // 29 February of a leap year is accepted everywhere, product patches included.
    for (const auto& write : dates) accept(write, "2024-02-29");
}

// Required dates refuse "" with kEmptyDateMessage. The expense date has its own rule message
// instead. The product sale dates accept both null and "", on create and on patch.
TEST_F(WriteInputsTest, AnEmptyDateIsRefusedWhereARecordNeedsOneAndStoredAsNoneWhereItMayLackOne) {
    const struct {
        Write write;
        std::string_view message;
    } required[] = {
        {input("repository.createOrder", orderJson(product_), "/orderDate"), kEmptyDateMessage},
        {input("repository.createInventoryEntry", inventoryJson(product_), "/entryDate"), kEmptyDateMessage},
        {input("repository.createDraw", drawJson(), "/drawDate"), kEmptyDateMessage},
        {patch("repository.updateDraw", draw_, "drawDate"), kEmptyDateMessage},
        {input("repository.createExpense", expenseJson(), "/expenseDate"), "日付は必須です"},
    };
    const auto before = written();
    for (const auto& c : required) EXPECT_EQ(refusal(c.write, ""), c.message) << c.write.name;
    EXPECT_EQ(written(), before);

    for (const json& none : {json(nullptr), json("")}) {
        json open = productJson("B");
        open["saleStartDate"] = none;
        open["saleEndDate"] = none;
        EXPECT_NO_THROW(call("repository.createProduct", {{"input", open}})) << none.dump();
        EXPECT_NO_THROW(call("repository.updateProduct", {{"id", product_}, {"patch", {{"saleEndDate", none}}}}));
    }
}

// Missing rows are refused in the core, with the same message whether or not the database
// enforces foreign keys (browser mode leaves them off, the desktop turns them on).
class MissingReferencesTest : public WriteInputsTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base constructors have already created the fixture rows by the time foreign keys are
    // switched on. Only the cases run under enforcement.
    MissingReferencesTest() {
        if (GetParam()) enforceForeignKeys();
    }
};

// The orders made here get numbers of their own, so a clash with the fixture's "#1" cannot be what
// refuses them. The second-line case shows that one missing product on any line refuses the whole
// order.
TEST_P(MissingReferencesTest, WritesNamingAMissingRecordAreRefusedAndWriteNothing) {
    constexpr Id missing = 999;
    json orphanLine = orderJson(missing);
    orphanLine["orderNumber"] = "#2";
    json secondLineMissing = orderJson(product_);
    secondLineMissing["orderNumber"] = "#3";
    secondLineMissing["items"].push_back({{"productId", missing}, {"variant", ""}, {"quantity", 1}, {"unitPrice", 1}});
    json unknownCategory = expenseJson();
    unknownCategory["categoryId"] = missing;
    json batchForMissing = batchJson(missing);
    const struct {
        const char* command;
        json args;
        std::string_view message;
    } cases[] = {
        {"repository.createOrder", {{"input", orphanLine}}, data::kProductNotFoundMessage},
        {"repository.createOrder", {{"input", secondLineMissing}}, data::kProductNotFoundMessage},
        {"repository.updateOrder", {{"id", order_}, {"input", secondLineMissing}}, data::kProductNotFoundMessage},
        {"repository.updateOrder", {{"id", missing}, {"input", orderJson(product_)}}, data::kOrderNotFoundMessage},
        {"repository.createExpense", {{"input", expenseFor(missing, batch_)}}, data::kProductNotFoundMessage},
        {"repository.createExpense", {{"input", expenseFor(product_, missing)}}, data::kBatchNotFoundMessage},
        {"repository.createExpense", {{"input", unknownCategory}}, data::kCategoryNotFoundMessage},
        {"repository.updateExpense", {{"id", 1}, {"patch", {{"batchId", missing}}}}, data::kBatchNotFoundMessage},
        {"repository.updateExpense", {{"id", 1}, {"patch", {{"productId", missing}}}}, data::kProductNotFoundMessage},
        {"repository.updateExpense", {{"id", 1}, {"patch", {{"categoryId", missing}}}}, data::kCategoryNotFoundMessage},
        {"repository.createInventoryEntry", {{"input", inventoryJson(missing)}}, data::kProductNotFoundMessage},
        {"repository.createBatch", {{"input", batchForMissing}}, data::kProductNotFoundMessage},
        {"repository.updateBatch", {{"id", missing}, {"input", batchJson(product_)}}, data::kBatchNotFoundMessage},
        {"repository.replaceCostItems",
         {{"productId", missing}, {"items", {{{"label", "生地"}, {"unitAmount", 700}}}}},
         data::kProductNotFoundMessage},
    };
    // An expense is created before the counts are taken, so the updateExpense cases reach an
    // existing row and its rows do not count in the comparison.
    call("repository.createExpense", {{"input", expenseFor(product_, batch_)}});
    const auto before = written();
    // Taken before the cases, to show that the refused update of order_ left its lines as they
    // were.
    const json orders = call("repository.listOrders");
    for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.message) << c.command << " " << c.args.dump();
    EXPECT_EQ(written(), before);
    EXPECT_EQ(call("repository.listOrders"), orders) << "the lines of the existing order are kept";
}

// A missing row is no error for updates and deletes; nothing is written and nothing is raised.
// Update bodies with lines or cost items to a missing order or product are refused above, so here
// the lists are left empty.
TEST_P(MissingReferencesTest, UpdatesAndDeletesOfAMissingRowStillWriteNothingAndReportNothing) {
    constexpr Id missing = 999;
    json noLines = orderJson(product_);
    noLines["items"] = json::array();
    json batchWithoutCosts = batchJson(product_);
    batchWithoutCosts["costItems"] = json::array();
    const struct {
        const char* command;
        json args;
    } cases[] = {
        {"repository.updateOrder", {{"id", missing}, {"input", noLines}}},
        {"repository.deleteOrder", {{"id", missing}}},
        {"repository.updateProduct", {{"id", missing}, {"patch", {{"name", "X"}}}}},
        {"repository.updateExpense", {{"id", missing}, {"patch", {{"amount", 5}}}}},
        {"repository.deleteExpense", {{"id", missing}}},
        {"repository.updateDraw", {{"id", missing}, {"patch", {{"amount", 5}}}}},
        {"repository.deleteDraw", {{"id", missing}}},
        {"repository.updateBatch", {{"id", missing}, {"input", batchWithoutCosts}}},
        {"repository.deleteBatch", {{"id", missing}}},
        {"repository.replaceCostItems", {{"productId", missing}, {"items", json::array()}}},
        {"repository.deleteInventoryEntry", {{"id", missing}}},
    };
    const auto before = written();
    for (const auto& c : cases) EXPECT_NO_THROW(call(c.command, c.args)) << c.command;
    EXPECT_EQ(written(), before);
}

// Runs each MissingReferencesTest case with false and true, named NotEnforced and Enforced in the
// test output.
INSTANTIATE_TEST_SUITE_P(ForeignKeys, MissingReferencesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Enforced" : "NotEnforced";
                         });

}  // namespace
}  // namespace velmora::api
