#include "core/api/dialog_commands.h"

#include <gtest/gtest.h>

#include "bridge/arguments.h"
#include "core/forms/attachments.h"
#include "core/platform/memory_platform.h"

namespace velmora::api {
namespace {

using nlohmann::json;

class DialogCommandsTest : public ::testing::Test {
protected:
    DialogCommandsTest() : platform_(::testing::TempDir(), nullptr) {
        registerDialogCommands(registry_, platform_, [] { return std::int64_t{1700000000000}; });
    }
    json call(const std::string& name, const json& args) { return (*registry_.find(name))(args); }

    platform::MemoryPlatform platform_;
    CommandRegistry registry_;
};

TEST_F(DialogCommandsTest, OrderFiguresFromTheBoxTexts) {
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

TEST_F(DialogCommandsTest, OrderFiguresRefuseArgumentsOfTheWrongShape) {
    const json good = {{"lines", json::array()}, {"discount", "0"}, {"shippingIncome", "0"}, {"paymentFee", "0"}};
    for (const auto& broken : {json{{"lines", {{{"quantity", 3}, {"unitPrice", "1"}}}}},  // a number, not the text
                               json{{"lines", {"3"}}}, json{{"discount", 0}}, json{{"lines", nullptr}}}) {
        json args = good;
        args.update(broken);
        EXPECT_THROW(call("calc.orderFigures", args), bridge::ArgumentError) << broken.dump();
    }
}

TEST_F(DialogCommandsTest, PickStoresTheCopyAndAnswersItsPathOrNull) {
    platform_.setMockFile("/mock/picked/receipt.pdf", "%PDF");
    platform_.setMockOpenPath("/mock/picked/receipt.pdf");
    EXPECT_EQ(call("attachments.pick", {{"kind", "receipt"}}), "/mock/appdata/receipts/receipt-1700000000000.pdf");
    EXPECT_TRUE(platform_.getMemoryFs().contains("/mock/appdata/receipts/receipt-1700000000000.pdf"));

    platform_.setMockOpenPath(std::nullopt);
    EXPECT_EQ(call("attachments.pick", {{"kind", "image"}}), json());
    EXPECT_THROW(call("attachments.pick", {{"kind", "document"}}), bridge::ArgumentError);
    platform_.setMockOpenPath("/mock/picked/receipt.pdf");
    EXPECT_THROW(call("attachments.pick", {{"kind", "logo"}}), forms::AttachmentError);
}

TEST_F(DialogCommandsTest, ImageDataUrlOnlyForImagesOfTheConfigurationFolder) {
    platform_.writeBinaryFile("/mock/appdata/logo-1.png", {'x'});
    EXPECT_EQ(call("attachments.imageDataUrl", {{"path", "/mock/appdata/logo-1.png"}}), "data:image/png;base64,eA==");
    EXPECT_EQ(call("attachments.imageDataUrl", {{"path", "/etc/passwd.png"}}), json());
}

}  // namespace
}  // namespace velmora::api
