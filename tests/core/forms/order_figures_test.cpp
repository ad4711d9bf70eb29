/*
 * Tests how the text of an order form's boxes becomes numbers. readNumberText reads plain decimal
 * text, allowing ASCII or full-width blanks, a sign, a fraction and an exponent, and turns
 * anything else into 0. orderFigures builds line amounts, the goods sum and the total from such
 * text. A quick sale raises any line quantity below one to one.
 */
#include "core/forms/order_figures.h"

#include <gtest/gtest.h>

#include "core/forms/number_text.h"

namespace velmora::forms {
namespace {

// Only a whole, plain decimal is read. Trailing text, thousands commas, hex, "Infinity", an
// overflowing exponent, full-width digits and a lone sign or point give 0, not a partial value.
TEST(NumberText, ReadsDecimalsAndCountsEverythingElseAsZero) {
    const std::pair<const char*, double> cases[] = {
        {"1200", 1200},
        {" 12 ", 12},
        {"\xE3\x80\x80"
         "300\xE3\x80\x80",
         300},  // full-width blanks
        {"-3", -3},
        {"+4", 4},
        {"2.5", 2.5},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"12円", 0},
        {"1,000", 0},
        {"0x10", 0},
        {"Infinity", 0},
        {"1e999", 0},
        {"\xEF\xBC\x91", 0},  // full-width digit one
        {".", 0},
        {"1e", 0},
        {"--1", 0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(readNumberText(text), expected) << '"' << text << '"';
}

TEST(OrderFigures, LineAmountsGoodsAndTotalLeavingTheFeeOut) {
    // Worked: 3×1000=3000 and 2×450=900, and the empty quantity reads 0, so goods is 3900. The
    // total is 3900 − 200 discount + 500 shipping = 4200, with the payment fee of 100 not taken
    // off.
    const auto figures = orderFigures({{{"3", "1000"}, {"2", "450"}, {"", "999"}}, "200", "500", "100", false});
    ASSERT_EQ(figures.lines.size(), 3u);
    EXPECT_EQ(figures.lines[0].amount, 3000);
    EXPECT_EQ(figures.lines[1].amount, 900);
    EXPECT_EQ(figures.lines[2].quantity, 0);  // an empty line still counts, for nothing
    EXPECT_EQ(figures.lines[2].amount, 0);
    EXPECT_EQ(figures.goods, 3900);
    EXPECT_EQ(figures.discount, 200);
    EXPECT_EQ(figures.shippingIncome, 500);
    EXPECT_EQ(figures.paymentFee, 100);
    EXPECT_EQ(figures.total, 4200);
}

TEST(OrderFigures, QuickSaleCountsAQuantityBelowOneAsOne) {
    // Quantities of zero, empty, unreadable or negative all become 1, giving goods of 1000. A
    // fractional 2.5 stays as it is.
    const std::pair<const char*, double> cases[] = {{"0", 1}, {"", 1}, {"abc", 1}, {"-3", 1}, {"2.5", 2.5}, {"3", 3}};
    for (const auto& [quantity, expected] : cases) {
        const auto figures = orderFigures({{{quantity, "1000"}}, "0", "0", "0", true});
        EXPECT_EQ(figures.lines[0].quantity, expected) << quantity;
        EXPECT_EQ(figures.goods, expected * 1000) << quantity;
    }
    // An order line keeps what its box holds.
    EXPECT_EQ(orderFigures({{{"0", "1000"}}, "0", "0", "0", false}).goods, 0);
}

TEST(OrderFigures, UnreadableMoneyBoxesCountAsZero) {
    // The unreadable price makes the line worth 0, and the empty and "x" boxes read as 0, so
    // nothing adds to the total.
    const auto figures = orderFigures({{{"1", "abc"}}, "", "x", "", false});
    EXPECT_EQ(figures.goods, 0);
    EXPECT_EQ(figures.total, 0);
}

}  // namespace
}  // namespace velmora::forms
