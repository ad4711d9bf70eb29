#pragma once

// Compares the analytics' figures of two order lists by what they say, not by where they lie:
// a list kept up to date by replaces lays its line figures out and numbers its products in the
// order the writes came, a list built afresh in held order.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/data/order_list.h"

namespace velmora::data::testing {

// The sale lines' wire records, oldest first.
inline std::vector<SaleLine> saleLinesOf(const OrderList& orders) {
    std::vector<SaleLine> lines;
    for (const auto line : orders.saleLines()) lines.push_back(orders.saleLine(line));
    return lines;
}

inline void expectSameFigures(const OrderList& got, const OrderList& want, const std::string& label) {
    EXPECT_EQ(got.heldInDateOrder(), want.heldInDateOrder()) << label;
    ASSERT_EQ(got.orderFigures().size(), want.orderFigures().size()) << label;
    for (std::size_t k = 0; k < want.orderFigures().size(); ++k) {
        const OrderFigures& g = got.orderFigures()[k];
        const OrderFigures& w = want.orderFigures()[k];
        const std::string where = label + ", order at " + std::to_string(k);
        EXPECT_EQ(g.date, w.date) << where;
        EXPECT_EQ(g.counted, w.counted) << where;
        EXPECT_EQ(g.discount, w.discount) << where;
        EXPECT_EQ(g.shippingIncome, w.shippingIncome) << where;
        ASSERT_EQ(g.lineCount, w.lineCount) << where;
        for (std::uint32_t i = 0; i < w.lineCount; ++i) {
            const LineFigures& gl = got.lineFigures().at(g.firstLine + i);
            const LineFigures& wl = want.lineFigures().at(w.firstLine + i);
            EXPECT_EQ(got.productIds().at(gl.product), want.productIds().at(wl.product)) << where << ", line " << i;
            EXPECT_EQ(gl.quantity, wl.quantity) << where << ", line " << i;
            EXPECT_EQ(gl.unitPrice, wl.unitPrice) << where << ", line " << i;
            EXPECT_EQ(gl.discountShare, wl.discountShare) << where << ", line " << i;
            EXPECT_EQ(gl.feeShare, wl.feeShare) << where << ", line " << i;
            EXPECT_EQ(gl.shippingShare, wl.shippingShare) << where << ", line " << i;
        }
    }
    EXPECT_EQ(nlohmann::json(saleLinesOf(got)), nlohmann::json(saleLinesOf(want))) << label << ", sale lines";
    // Every product with orders has the same orders; one numbered before but without orders now
    // has none.
    const auto& wantIds = want.productIds();
    for (std::uint32_t p = 0; p < got.productIds().size(); ++p) {
        const Id id = got.productIds()[p];
        const auto found = std::find(wantIds.begin(), wantIds.end(), id);
        const std::vector<std::uint32_t> none;
        const auto& expected =
            found == wantIds.end() ? none : want.ordersWithProduct(static_cast<std::uint32_t>(found - wantIds.begin()));
        EXPECT_EQ(got.ordersWithProduct(p), expected) << label << ", orders of product " << id;
    }
    for (const Id id : wantIds) {
        EXPECT_NE(std::find(got.productIds().begin(), got.productIds().end(), id), got.productIds().end())
            << label << ", product " << id << " not numbered";
    }
}

}  // namespace velmora::data::testing
