/*
 * These tests cover the dialog commands, registered into a fresh CommandRegistry over a
 * MemoryPlatform rooted at gtest's temporary folder. The clock is fixed at 1700000000000, so the
 * names of picked copies are predictable. `call` looks a command up by name and invokes it with
 * JSON arguments. The cases cover order and cost figures computed from the dialogs' box texts,
 * picking attachments, image data URLs and the form checks. Malformed arguments throw
 * bridge::ArgumentError, while content the rules refuse answers the rule's message, or null when
 * the input is accepted.
 */
#include "core/api/dialog_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/arguments.h"
#include "core/forms/attachments.h"
#include "core/platform/memory_platform.h"

namespace velmora::api {
namespace {

using nlohmann::json;

class DialogCommandsTest : public ::testing::Test {
protected:
    // The download handler is null; no command here downloads.
    DialogCommandsTest() : platform_(::testing::TempDir(), nullptr) {
        // The fixed timestamp reappears in the stored copy's name, receipt-1700000000000.pdf.
        registerDialogCommands(registry_, platform_, [] { return std::int64_t{1700000000000}; });
    }
    // The result of `find` is dereferenced unchecked, so only registered names may be passed.
    json call(const std::string& name, const json& args) { return (*registry_.find(name))(args); }

    platform::MemoryPlatform platform_;
    CommandRegistry registry_;
};

TEST_F(DialogCommandsTest, OrderFiguresFromTheBoxTexts) {
    // The box texts come back as numbers. Goods are 3 × 1000 = 3000, and the total is 3000 − 200 +
    // 500 = 3300: the payment fee of 100 is answered but not taken off the total.
    const json answer = call("calc.orderFigures", {{"lines", {{{"quantity", "3"}, {"unitPrice", "1000"}}}},
                                                   {"discount", "200"},
                                                   {"shippingIncome", "500"},
                                                   {"paymentFee", "100"},
                                                   {"quickSale", true}});
    EXPECT_EQ(answer, (json{{"lines", {{{"quantity", 3.0}, {"unitPrice", 1000.0}, {"amount", 3000.0}}}},
                            {"goods", 3000.0},
                            {"discount", 200.0},
                            {"shippingIncome", 500.0},
                            {"paymentFee", 100.0},
                            {"total", 3300.0}}));
    // Without the quick-sale flag a quantity of 0 stays 0.
    const json order = call("calc.orderFigures", {{"lines", {{{"quantity", "0"}, {"unitPrice", "1000"}}}},
                                                  {"discount", ""},
                                                  {"shippingIncome", ""},
                                                  {"paymentFee", ""}});
    EXPECT_EQ(order["goods"], 0.0);
}

// `good` holds every key with a valid shape. Each broken object overrides one key: a quantity
// given as a number, a line given as a string, a discount given as a number, or lines set to null.
// Each one must throw ArgumentError.
TEST_F(DialogCommandsTest, OrderFiguresRefuseArgumentsOfTheWrongShape) {
    const json good = {{"lines", json::array()}, {"discount", "0"}, {"shippingIncome", "0"}, {"paymentFee", "0"}};
    for (const auto& broken : {json{{"lines", {{{"quantity", 3}, {"unitPrice", "1"}}}}},  // a number, not the text
                               json{{"lines", {"3"}}}, json{{"discount", 0}}, json{{"lines", nullptr}}}) {
        json args = good;
        // `update` replaces whole top-level keys, so one broken key is swapped in and the rest
        // stay valid.
        args.update(broken);
        EXPECT_THROW(call("calc.orderFigures", args), bridge::ArgumentError) << broken.dump();
    }
}

// A pick copies the chosen file into the app data folder for its kind, named by kind and clock
// with the original extension, and answers that path.
TEST_F(DialogCommandsTest, PickStoresTheCopyAndAnswersItsPathOrNull) {
    platform_.setMockFile("/mock/picked/receipt.pdf", "%PDF");
    platform_.setMockOpenPath("/mock/picked/receipt.pdf");
    EXPECT_EQ(call("attachments.pick", {{"kind", "receipt"}}), "/mock/appdata/receipts/receipt-1700000000000.pdf");
    EXPECT_TRUE(platform_.getMemoryFs().contains("/mock/appdata/receipts/receipt-1700000000000.pdf"));

    platform_.setMockOpenPath(std::nullopt);
    // With no path chosen the dialog counts as cancelled and the answer is null.
    EXPECT_EQ(call("attachments.pick", {{"kind", "image"}}), json());
    // An unknown kind throws ArgumentError even though the dialog would be cancelled, so the kind
    // is checked before the dialog opens.
    EXPECT_THROW(call("attachments.pick", {{"kind", "document"}}), bridge::ArgumentError);
    platform_.setMockOpenPath("/mock/picked/receipt.pdf");
    // A known kind whose picked file is refused throws AttachmentError, not ArgumentError.
    EXPECT_THROW(call("attachments.pick", {{"kind", "logo"}}), forms::AttachmentError);
}

// The single byte 'x' encodes as "eA==". A path outside the configuration folder answers null even
// with a .png extension.
TEST_F(DialogCommandsTest, ImageDataUrlOnlyForImagesOfTheConfigurationFolder) {
    platform_.writeBinaryFile("/mock/appdata/logo-1.png", {'x'});
    EXPECT_EQ(call("attachments.imageDataUrl", {{"path", "/mock/appdata/logo-1.png"}}), "data:image/png;base64,eA==");
    EXPECT_EQ(call("attachments.imageDataUrl", {{"path", "/etc/passwd.png"}}), json());
}

// The three inputs the dialogs check, each valid; a case changes one field.
json validInput(const std::string& kind) {
    // The product is valid with every optional text empty and both sale dates null.
    if (kind == "product") {
        return {{"productId", "P-1"},
                {"sku", ""},
                {"name", "Logo Tee"},
                {"category", ""},
                {"variation", ""},
                {"size", ""},
                {"color", ""},
                {"price", 1200},
                {"imagePath", ""},
                {"memo", ""},
                {"saleStartDate", nullptr},
                {"saleEndDate", nullptr},
                {"isActive", true},
                {"costMethod", "per_unit"},
                {"breakEvenInitialCost", 0}};
    }
    // The category must be non-zero and the amount at least 1 for the expense to pass the rules.
    if (kind == "expense") {
        return {{"expenseDate", "2025-01-10"},
                {"amount", 3000},
                {"categoryId", 8},
                {"payee", ""},
                {"paymentMethod", ""},
                {"productId", nullptr},
                {"batchId", nullptr},
                {"isCommon", false},
                {"allocationMethod", "revenue"},
                {"allocationRatios", json::object()},
                {"receiptPath", ""},
                {"memo", ""}};
    }
    // The lot needs a name, a whole positive quantity and whole cost amounts.
    if (kind == "batch") {
        return {{"productId", 1},
                {"batchName", "第1ロット"},
                {"quantity", 100},
                {"note", ""},
                {"costItems", {{{"label", "製造費"}, {"amount", 50000}}}}};
    }
    // Any kind other than the three above gets the order, including "order" itself.
    return {{"orderNumber", ""},
            {"orderDate", "2025-02-03"},
            {"status", "paid"},
            {"channel", "Shopify"},
            {"paymentMethod", ""},
            {"customerName", ""},
            {"shippingIncome", 0},
            {"discount", 0},
            {"paymentFee", 0},
            {"memo", ""},
            {"items", {{{"productId", 1}, {"variant", ""}, {"quantity", 3}, {"unitPrice", 1000}}}}};
}

// Each case answers null when the input passes, or the first refusal's text. A fractional product
// price gives the schema's type message rather than a Japanese one.
TEST_F(DialogCommandsTest, CheckInputAnswersTheRefusalOfTheWriteOrNull) {
    struct Case {
        std::string kind;
        json change;  // merged into the valid input
        json expected;
    };
    const std::vector<Case> cases = {
        {"product", json::object(), nullptr},
        {"product", {{"name", ""}}, "商品名は必須です"},
        {"product", {{"price", 8800.5}}, "Expected integer, received float"},
        {"expense", json::object(), nullptr},
        {"expense", {{"amount", 0}}, "金額は1以上で入力してください"},
        {"expense", {{"categoryId", 0}}, "カテゴリーを選択してください"},
        {"order", json::object(), nullptr},
        {"order", {{"orderDate", ""}}, "日付を入力してください"},
        {"order", {{"discount", 0.5}}, "金額は整数で入力してください"},
        {"order",
         {{"items", {{{"productId", 1}, {"variant", ""}, {"quantity", 1.5}, {"unitPrice", 1000}}}}},
         "数量は整数で入力してください"},
        {"batch", json::object(), nullptr},
        {"batch", {{"batchName", ""}}, "ロット名は必須です"},
        {"batch", {{"quantity", 0}}, "数量は1以上で入力してください"},
        {"batch", {{"quantity", 2.5}}, "数量は整数で入力してください"},
        {"batch", {{"costItems", {{{"label", "製造費"}, {"amount", 12.5}}}}}, "金額は整数で入力してください"},
    };
    for (const auto& [kind, change, expected] : cases) {
        json input = validInput(kind);
        // `update` replaces top-level keys, so an `items` or `costItems` change swaps in the whole
        // array.
        input.update(change);
        EXPECT_EQ(call("forms.checkInput", {{"kind", kind}, {"input", input}}), expected) << kind << change.dump();
    }
    // A lot being edited is checked without its product.
    json edited = validInput("batch");
    // With `productId` removed and the name blank, only the name is refused, so a lot without its
    // product still passes the other checks.
    edited.erase("productId");
    edited["batchName"] = "";
    EXPECT_EQ(call("forms.checkInput", {{"kind", "batch"}, {"input", edited}}), "ロット名は必須です");
}

// The total adds the readable boxes, trimmed, and counts unreadable ones as 0. `perPiece` shares
// the total over the quantity: 1250 / 3 = 416.67 becomes 417, and 5 / 2 = 2.5 becomes 3. A
// missing, empty, zero or negative quantity gives 0.
TEST_F(DialogCommandsTest, CostFiguresAddTheBoxesAndShareTheTotalOverThePieces) {
    struct Case {
        std::vector<std::string> amounts;
        std::optional<std::string> quantity;
        double total;
        double perPiece;
    };
    const Case cases[] = {
        {{"50000", "20000", ""}, "100", 70000, 700},
        {{"1000", "abc", " 250 "}, "3", 1250, 417},  // 416.67; an unreadable box counts 0
        {{"5"}, "2", 5, 3},                          // 2.5 rounds up
        {{"12.5"}, std::nullopt, 12.5, 0},           // the cost items: no quantity, no share
        {{"9000"}, "0", 9000, 0},
        {{"9000"}, "", 9000, 0},
        {{"9000"}, "-3", 9000, 0},
        {{}, "10", 0, 0},
    };
    for (const auto& c : cases) {
        json args = {{"amounts", c.amounts}};
        // The key is left out entirely for the cost-items case, which is different from an empty
        // quantity text.
        if (c.quantity) args["quantity"] = *c.quantity;
        EXPECT_EQ(call("calc.costFigures", args), (json{{"total", c.total}, {"perPiece", c.perPiece}})) << args.dump();
    }
    // Amounts and quantity must arrive as texts; a number in either place is an argument error.
    EXPECT_THROW(call("calc.costFigures", {{"amounts", {100}}}), bridge::ArgumentError);
    EXPECT_THROW(call("calc.costFigures", {{"amounts", {"1"}}, {"quantity", 3}}), bridge::ArgumentError);
}

// An unknown kind, an input that is not an object, and an order without `items` are shape errors,
// thrown instead of answered as rule messages.
TEST_F(DialogCommandsTest, CheckInputRefusesArgumentsOfTheWrongShape) {
    EXPECT_THROW(call("forms.checkInput", {{"kind", "draw"}, {"input", validInput("order")}}), bridge::ArgumentError);
    EXPECT_THROW(call("forms.checkInput", {{"kind", "order"}, {"input", "#1"}}), bridge::ArgumentError);
    json noItems = validInput("order");
    noItems.erase("items");
    EXPECT_THROW(call("forms.checkInput", {{"kind", "order"}, {"input", noItems}}), bridge::ArgumentError);
}

}  // namespace
}  // namespace velmora::api
