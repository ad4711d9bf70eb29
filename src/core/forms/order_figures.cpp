/*
 * Turns the box texts of an order form into figures: each line's quantity and unit price are read
 * with readNumberText and multiplied. The line amounts add up to goods, and the total is goods
 * less discount plus shipping income.
 */
#include "core/forms/order_figures.h"

#include <algorithm>

#include "core/forms/number_text.h"

namespace velmora::forms {

OrderFigures orderFigures(const OrderFormTexts& form) {
    OrderFigures figures;
    for (const auto& line : form.lines) {
        OrderLineFigures out;
        out.quantity = readNumberText(line.quantity);
        // With quickSale, "0.5" and "" count as 1, while "3" stays 3.
        if (form.quickSale) out.quantity = std::max(1.0, out.quantity);
        out.unitPrice = readNumberText(line.unitPrice);
        out.amount = out.quantity * out.unitPrice;
        figures.goods += out.amount;
        figures.lines.push_back(out);
    }
    figures.discount = readNumberText(form.discount);
    figures.shippingIncome = readNumberText(form.shippingIncome);
    figures.paymentFee = readNumberText(form.paymentFee);
    figures.total = figures.goods - figures.discount + figures.shippingIncome;
    return figures;
}

}  // namespace velmora::forms
