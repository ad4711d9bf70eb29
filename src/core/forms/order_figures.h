#pragma once

// The running figures of the sale and order entry forms, computed from the texts of their boxes
// on every change: each line's amount, the goods total and the order total.

#include <string>
#include <vector>

namespace velmora::forms {

struct OrderLineTexts {
    std::string quantity;
    std::string unitPrice;
};

struct OrderFormTexts {
    std::vector<OrderLineTexts> lines;
    std::string discount;
    std::string shippingIncome;
    std::string paymentFee;
    // The quick sale counts a quantity below 1 (empty and unreadable included) as 1.
    bool quickSale = false;
};

struct OrderLineFigures {
    double quantity = 0;
    double unitPrice = 0;
    double amount = 0;  // quantity × unit price
};

// Figures stay fractional when the boxes are: the order commands refuse fractions when saving,
// and the form shows what the boxes hold until then.
struct OrderFigures {
    std::vector<OrderLineFigures> lines;
    double goods = 0;  // every line on screen
    double discount = 0;
    double shippingIncome = 0;
    double paymentFee = 0;  // kept apart: it does not enter the total
    double total = 0;       // goods − discount + shipping income
};

OrderFigures orderFigures(const OrderFormTexts& form);

}  // namespace velmora::forms
