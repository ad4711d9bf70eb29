/*
 * Checks the lookups over the shared vocabulary document. choices returns a named list in its
 * stored order, label maps a stored code to its display text, and document exposes the raw tables,
 * whose member order must follow the codes.
 */
#include "core/data/vocabulary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::vocabulary {
namespace {

TEST(Vocabulary, ChoiceListsKeepTheirOrder) {
    EXPECT_EQ(choices("SALES_CHANNELS"),
              (std::vector<std::string>{"Shopify", "Instagram", "手売り", "イベント", "その他"}));
    EXPECT_EQ(choices("DRAW_METHODS").front(), "銀行振込");
    EXPECT_EQ(choices("PAYMENT_METHODS").size(), 6u);
}

TEST(Vocabulary, LabelTablesKeepTheOrderOfTheirCodes) {
    std::vector<std::string> codes;
    // The items must come out in the order they were written. A document that sorted its keys
    // would put "cancelled" first and fail here.
    for (const auto& [code, text] : document()["ORDER_STATUS_LABELS"].items()) codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::string>{"pending", "paid", "refunded", "cancelled"}));
}

TEST(Vocabulary, LabelsOfStoredCodes) {
    EXPECT_EQ(label("ORDER_STATUS_LABELS", "paid"), "支払済");
    EXPECT_EQ(label("INVENTORY_TYPE_LABELS", "adjustment"), "在庫調整");
    EXPECT_EQ(label("COST_METHOD_LABELS", "both"), "項目 + ロット平均");
    EXPECT_EQ(label("DRAW_KIND_LABELS", "repay"), "返済（戻入）");
}

TEST(Vocabulary, UnknownCodeIsShownAsItIs) { EXPECT_EQ(label("ORDER_STATUS_LABELS", "shipped"), "shipped"); }

// A missing code falls back to the code itself, but a missing table is an error: both lookups
// throw out_of_range.
TEST(Vocabulary, UnknownTableThrows) {
    EXPECT_THROW(label("NO_SUCH_LABELS", "paid"), std::out_of_range);
    EXPECT_THROW(choices("NO_SUCH_LIST"), std::out_of_range);
}

}  // namespace
}  // namespace velmora::vocabulary
