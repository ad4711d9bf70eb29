// The dashboard kept by date gives what computeDashboard gives over the loaded data, for every
// range, ranking measure, fiscal start month and draw plan, after every kind of write and the
// refresh its writer calls.

#include "core/calc/dashboard_aggregates.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/calc/json.h"
#include "core/calc/unit_cost.h"
#include "core/data/data_store.h"
#include "core/data/repository_fixture.h"
#include "fixtures.h"

namespace velmora::calc {
namespace {

using nlohmann::json;

// A fixed day, so every range ends in the same place; the generated orders run a few days past it.
const CivilDate kToday{2025, 6, 15};

// Every dashboard the page can ask for, each through the kept figures and afresh.
void expectSameAsAfresh(DashboardAggregates& kept, const LoadedData& data, const std::string& label) {
    // 6 ranges × 5 measures × 4 fiscal start months × 2 plans gives 240 requests per check. Each
    // is compared as JSON, and ASSERT_EQ stops at the first one that differs.
    for (const char* range : {"7d", "30d", "3m", "6m", "1y", "all"}) {
        for (const char* metric : {"revenue", "quantity", "netProfit", "grossMarginPct", "netMarginPct"}) {
            for (const int fiscalStart : {1, 4, 7, 12}) {
                for (const Yen plan : {Yen{0}, Yen{45000}}) {
                    const DashboardRequest request{range, metric, fiscalStart, plan};
                    const json want = computeDashboard(data, request, kToday);
                    const json got = kept.compute(data, request, kToday);
                    ASSERT_EQ(got, want) << label << ": " << range << " by " << metric << ", fiscal year from "
                                         << fiscalStart << ", plan " << plan;
                }
            }
        }
    }
}

// A small generator, so that the shop is the same every run.
class Numbers {
public:
    // Each call takes one multiply-add step on the unsigned state, which wraps modulo 2^64. It
    // returns the bits above bit 33, taken modulo n, so the result lies in [0, n). The
    // constructor's order of calls fixes which value lands where, so reordering those calls
    // changes the whole shop.
    int below(int n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(n));
    }

private:
    // A fixed seed, so the sequence is the same on every run.
    std::uint64_t state_ = 42;
};

std::string dateOf(int year, int month, int day) { return formatIsoDate({year, month, day}); }

// Four products (one costed by its lots), two categories and the uncategorised; orders from
// January 2024 to a few days after "today", several a day, in every status, with discounts,
// shipping and fees that split over their lines; expenses, shared by each method; draws and
// repayments.
class DashboardAggregatesTest : public data::testing::RepositoryTest {
protected:
    DashboardAggregatesTest() {
        // kept_ is built before the constructor body runs, so this listener can forward every
        // store change to it, including those of the full refresh at the end.
        store_.addListener([this](const data::StoreChange& change) { kept_.note(change); });
        for (const char* name : {"A", "B", "C", "D"})
            products_.push_back(repo_.createProduct(data::testing::productInput(name)));
        // The fifth product, costed through its lot rather than cost lines.
        weighted_ = repo_.createProduct(data::testing::productInput("E", "weighted"));
        products_.push_back(weighted_);
        // Only A and B get cost lines; C and D have none.
        repo_.replaceCostItems(products_[0], data::testing::costLines({{"生地", 430}}));
        repo_.replaceCostItems(products_[1], data::testing::costLines({{"糸", 120}, {"箱", 35}}));
        lot_ = repo_.createBatch(data::testing::lot(weighted_, "L1", 7, "", {{"材料", 2300}}));
        categories_ = {repo_.createExpenseCategory(data::testing::category("試作の小物", "variable")),
                       repo_.createExpenseCategory(data::testing::category("試作の家賃", "fixed"))};
        // Three of the six entries are "paid", so about half the orders are paid and the rest are
        // spread over the other statuses.
        const char* statuses[] = {"paid", "paid", "paid", "pending", "cancelled", "refunded"};
        for (int k = 0; k < 160; ++k) {
            // Index 0..17 maps to year 2024 + index / 12 and month 1 + index % 12, so 17 is June
            // 2025. That month takes days 1–20, putting some orders after the 15th, which is
            // today. Other months stop at day 28, which every month has.
            const int month = numbers_.below(18);  // January 2024 to June 2025
            const int day = month == 17 ? 1 + numbers_.below(20) : 1 + numbers_.below(28);
            std::vector<velmora::OrderItem> items;
            // Each order has 1–3 lines, each for one of the five products, with quantity 1–4 and a
            // price of 300 to 2,200 in steps of 100.
            for (int n = 1 + numbers_.below(3); n > 0; --n) {
                items.push_back({.productId = products_[numbers_.below(5)],
                                 .variant = "",
                                 .quantity = 1 + numbers_.below(4),
                                 .unitPrice = 300 + 100 * numbers_.below(20)});
            }
            auto input =
                data::testing::orderInput("#" + std::to_string(k), dateOf(2024 + month / 12, 1 + month % 12, day),
                                          items, statuses[numbers_.below(6)]);
            // About a third of the orders get a discount of 1–700; the payment fee ranges from 37
            // to 236.
            input.discount = numbers_.below(3) == 0 ? 1 + numbers_.below(700) : 0;
            input.shippingIncome = numbers_.below(2) ? 500 : 0;
            input.paymentFee = 37 + numbers_.below(200);
            orders_.push_back(repo_.createOrder(input));
        }
        for (int k = 0; k < 50; ++k) {
            const int month = numbers_.below(18);
            velmora::Expense input = data::testing::expenseInput(
                dateOf(2024 + month / 12, 1 + month % 12, 1 + numbers_.below(28)), 100 + 37 * numbers_.below(100));
            // Two draws in three pick one of the two categories; the rest leave the expense
            // uncategorised.
            if (const int category = numbers_.below(3); category < 2) input.categoryId = categories_[category];
            // About a third of the expenses are shared, each by one of four methods. The ratios
            // are keyed by product id as text and name only A, C and E.
            if (numbers_.below(3) == 0) {
                const char* methods[] = {"revenue", "quantity", "manual", "none"};
                input.isCommon = true;
                input.allocationMethod = methods[numbers_.below(4)];
                input.allocationRatios = AllocationRatios{{std::to_string(products_[0]), 1.5},
                                                          {std::to_string(products_[2]), 2.0},
                                                          {std::to_string(weighted_), 0.25}};
            }
            expenses_.push_back(repo_.createExpense(input));
        }
        // The amounts run from 10,000 to 39,000, and every fourth entry (k = 3, 7, 11) is a
        // repayment.
        for (int k = 0; k < 14; ++k) {
            const int month = numbers_.below(18);
            draws_.push_back(repo_.createDraw(
                data::testing::draw(dateOf(2024 + month / 12, 1 + month % 12, 1 + numbers_.below(28)),
                                    k % 4 == 3 ? "repay" : "draw", 10000 + 1000 * numbers_.below(30), "振込", "")));
        }
        // One full refresh after all the writes, so the kept figures start from the whole loaded
        // data.
        store_.refresh();
    }

    void check(const std::string& label) {
        // An error left by the last refresh fails the check before the long comparison runs.
        ASSERT_EQ(store_.status().error, std::nullopt) << label;
        expectSameAsAfresh(kept_, store_.data(), label);
    }

    Numbers numbers_;
    // The store reads through the fixture's repository and costs products with computeUnitCost.
    data::DataStore store_{repo_, computeUnitCost};
    DashboardAggregates kept_;
    std::vector<Id> products_, categories_, orders_, expenses_, draws_;
    Id weighted_ = 0, lot_ = 0;
};

struct Write {
    const char* label;
    std::function<void(DashboardAggregatesTest&)> run;
};

// Each write goes through the repository and the refresh its writer calls; the figures are
// compared after every one, so that each builds on the kept figures the ones before left.
TEST_F(DashboardAggregatesTest, AfterEveryKindOfWriteTheKeptFiguresAreThoseWorkedOutAfresh) {
    using data::testing::orderInput;
    // Two lines come to 2 × 1,500 + 900 = 3,900 before the 301 discount, with a fee of 77.
    const auto sale = [this](const std::string& number, const std::string& date, const std::string& status = "paid") {
        auto input = orderInput(number, date,
                                {{.productId = products_[0], .variant = "", .quantity = 2, .unitPrice = 1500},
                                 {.productId = products_[1], .variant = "", .quantity = 1, .unitPrice = 900}},
                                status);
        input.discount = 301;
        input.paymentFee = 77;
        return input;
    };
    // The writes run in this order against the same store. Each calls only the refresh for what it
    // touched, so each must be folded into the kept figures that the earlier writes left.
    const std::vector<std::pair<const char*, std::function<void()>>> writes{
        {"quick sale today",
         [&] {
             repo_.createOrder(orderInput(
                 "#q1", "2025-06-15", {{.productId = products_[3], .variant = "", .quantity = 1, .unitPrice = 2500}}));
             store_.refreshSales();
         }},
        {"order with a discount and a fee on a date with others",
         [&] {
             repo_.createOrder(sale("#q2", "2025-06-10"));
             store_.refreshSales();
         }},
        {"order moved to another month and given other lines",
         [&] {
             // The order keeps its id but gets a new number, date and lines.
             repo_.updateOrder(orders_[0], sale("#0", "2025-05-31"));
             store_.refreshSales();
         }},
        {"order deleted",
         [&] {
             repo_.deleteOrder(orders_[1]);
             store_.refreshSales();
         }},
        {"order cancelled",
         [&] {
             repo_.updateOrder(orders_[2], sale("#2", "2025-06-12", "cancelled"));
             store_.refreshSales();
         }},
        {"order refunded, another paid again",
         [&] {
             repo_.updateOrder(orders_[3], sale("#3", "2025-03-03", "refunded"));
             // orders_[2] was cancelled by the write before, and now counts again as pending.
             repo_.updateOrder(orders_[2], sale("#2", "2025-06-12", "pending"));
             store_.refreshSales();
         }},
        {"the only order of a product deleted",
         [&] {
             const Id lone = repo_.createProduct(data::testing::productInput("F"));
             const Id order = repo_.createOrder(
                 orderInput("#f", "2025-06-14", {{.productId = lone, .variant = "", .quantity = 3, .unitPrice = 700}}));
             // The refresh between create and delete makes the kept figures hold product F once,
             // so the delete has to remove it again.
             store_.refreshSales();
             repo_.deleteOrder(order);
             store_.refreshSales();
         }},
        {"shared expense split by hand",
         [&] {
             auto input = data::testing::expenseInput("2025-06-01", 9999);
             input.isCommon = true;
             input.allocationMethod = "manual";
             // The 9,999 is shared by hand between B and D in the ratio 1 : 3.
             input.allocationRatios =
                 AllocationRatios{{std::to_string(products_[1]), 1.0}, {std::to_string(products_[3]), 3.0}};
             expenses_.push_back(repo_.createExpense(input));
             store_.refreshExpenses();
         }},
        {"expense moved and changed",
         [&] {
             // Only the fields set on the patch change; the expense keeps the rest.
             data::Patch<Expense> patch;
             patch.set(&Expense::expenseDate, "2025-06-13");
             patch.set(&Expense::amount, 12345);
             patch.set(&Expense::isCommon, true);
             patch.set(&Expense::allocationMethod, "revenue");
             repo_.updateExpense(expenses_[0], patch);
             store_.refreshExpenses();
         }},
        {"expense deleted",
         [&] {
             repo_.deleteExpense(expenses_[1]);
             store_.refreshExpenses();
         }},
        {"category renamed",
         [&] {
             // Only the name changes, and the kept figures must show it under the new name.
             repo_.updateExpenseCategory(categories_[0], data::testing::category("試作の広告", "variable"));
             store_.refreshExpenses();
         }},
        {"draw, repayment and a draw deleted",
         [&] {
             repo_.createDraw(data::testing::draw("2025-06-02", "draw", 30000, "振込", ""));
             repo_.createDraw(data::testing::draw("2025-04-30", "repay", 5000, "振込", ""));
             // draws_[0] is one of the constructor's draws, so a loaded row is removed as well as
             // two added.
             repo_.deleteDraw(draws_[0]);
             store_.refreshDraws();
         }},
        {"unit cost changed",
         [&] {
             // A's unit cost goes from 430 to 610. Only refreshProducts is called, yet the profit
             // of every earlier sale of A must follow.
             repo_.replaceCostItems(products_[0], data::testing::costLines({{"生地", 610}}));
             store_.refreshProducts();
         }},
        {"lot added and lot deleted",
         [&] {
             // Lot L1 (lot_) is removed and L2 added for product E in one refresh.
             repo_.createBatch(data::testing::lot(weighted_, "L2", 3, "", {{"材料", 1000}}));
             repo_.deleteBatch(lot_);
             store_.refreshProducts();
         }},
        {"product renamed",
         [&] {
             data::Patch<Product> patch;
             patch.set(&Product::name, "A 改");
             repo_.updateProduct(products_[0], patch);
             store_.refreshProducts();
         }},
        {"orders and an expense changed behind the store, then read whole",
         [&] {
             // run sends raw SQL with the id bound to the placeholder, not through the repository
             // calls the other writes use. Only the full refresh that follows brings these changes
             // into the store.
             run("UPDATE orders SET order_date = '2025-06-11' WHERE id = ?", {orders_[5]});
             run("UPDATE expenses SET amount = 1 WHERE id = ?", {expenses_[2]});
             store_.refresh();
         }},
        {"sale after the full read",
         [&] {
             // A small refresh must build correctly on the kept figures that a full read produced.
             repo_.createOrder(sale("#q3", "2025-06-15"));
             store_.refreshSales();
         }},
    };
    // Comparing before any write catches faults in the initial load alone.
    check("as loaded");
    for (const auto& [label, write] : writes) {
        write();
        check(label);
    }
}

// A refresh that fails after its write leaves the figures as the store's data are; the next one
// brings both.
TEST_F(DashboardAggregatesTest, AFailedRefreshAndTheNextKeepTheFiguresRight) {
    check("as loaded");
    repo_.deleteOrder(orders_[4]);
    // failOn names SQL text for the fixture's connection to fail on, and the refresh after the
    // delete is expected to end in an error.
    connection_->failOn = "WHERE id IN";
    store_.refreshSales();
    EXPECT_TRUE(store_.status().error.has_value());
    // check is not used here, since it would fail on the error status. The figures must still
    // match whatever data the store now holds.
    expectSameAsAfresh(kept_, store_.data(), "after the failure");
    connection_->failOn.clear();
    store_.refreshSales();
    // The error is cleared only after the good refresh, so check's status assertion can pass.
    store_.clearError();
    check("after the next refresh");
}

}  // namespace

// Lists as hand-built data give them: dates that are no plain day, and lists not held newest
// date first, which the kept figures leave to computeDashboard.
TEST(DashboardAggregates, OddDatesAndUnsortedListsGiveWhatComputeDashboardGives) {
    using testing::draw;
    using testing::expense;
    using testing::line;
    using testing::order;
    // Ids follow list position, so each reordered copy below keeps the same order ids.
    const auto withIds = [](std::vector<Order> orders) {
        Id id = 1;
        for (auto& o : orders) o.id = id++;
        return orders;
    };
    LoadedData data;
    data.unitCosts = {{1, 300}, {2, 50}};
    const std::vector<Order> sorted = withIds({
        order({.date = "2025-5-9", .items = {line(2, 1, 400)}}),  // after every "2025-..." day as text
        order({.date = "2025-06-15 23:59", .items = {line(1, 2, 900)}, .discount = 11}),  // past the range's end
        order({.date = "2025-06-15", .items = {line(2, 1, 400), line(1, 1, 900)}, .paymentFee = 33}),
        order({.date = "2025-06-01", .items = {line(2, 3, 400)}, .status = "pending", .shippingIncome = 500}),
        order({.date = "2025-06", .items = {line(1, 1, 900)}}),  // a month alone: before every day of it
        order({.date = "2025-05-09", .items = {line(1, 4, 900)}, .status = "refunded"}),
    });
    data.expenses = {expense({.date = "2025-06-15", .amount = 700, .categoryName = "送料"}),
                     expense({.date = "2025-06-02", .amount = 300, .isCommon = true, .allocationMethod = "quantity"}),
                     expense({.date = "2025-05-20", .amount = 700, .categoryName = "送料"})};
    // The undated draw of 5 sits between dated ones.
    data.draws = {draw("2025-06-03", "draw", 10000), draw("", "draw", 5), draw("2025-05-01", "repay", 2000)};

    struct Case {
        const char* label;
        std::vector<Order> orders;
        bool reverseExpenses;
    };
    // The same shop is tried with its orders in another order and with its expenses reversed.
    const Case cases[] = {
        {"sorted", sorted, false},
        {"orders unsorted", {sorted[2], sorted[0], sorted[1], sorted[5], sorted[3], sorted[4]}, false},
        {"expenses unsorted", sorted, true},
    };
    for (const auto& c : cases) {
        LoadedData shop;
        shop.unitCosts = data.unitCosts;
        shop.orders = c.orders;
        shop.expenses = data.expenses;
        if (c.reverseExpenses) std::reverse(shop.expenses.begin(), shop.expenses.end());
        shop.draws = data.draws;
        // A fresh DashboardAggregates for each case, so nothing kept carries over.
        DashboardAggregates kept;
        expectSameAsAfresh(kept, shop, c.label);
    }
}

// Products equal in every figure rank, and share out the odd yen of a shared expense, in the
// order of their first line in the lists (newest first): within a date and across dates.
TEST(DashboardAggregates, EqualProductsKeepTheOrderOfTheirFirstLine) {
    using testing::expense;
    using testing::line;
    using testing::order;
    // Products 1–4 each earn 1,000; product 1 also has a zero-quantity line priced 5 in a later
    // order of the same date.
    std::vector<Order> orders = {
        order({.date = "2025-06-11", .items = {line(3, 1, 1000)}}),
        order({.date = "2025-06-10", .items = {line(1, 1, 1000)}}),
        order({.date = "2025-06-10", .items = {line(2, 1, 1000), line(1, 0, 5)}}),
        order({.date = "2025-06-08", .items = {line(4, 1, 1000)}}),
    };
    // Ids count down 4, 3, 2, 1 in list order, so the newest order has the largest id.
    Id id = static_cast<Id>(orders.size());
    for (auto& o : orders) o.id = id--;
    LoadedData data;
    data.orders = orders;
    // Shared expenses of 3 and 2 yen cannot split evenly over four products, so the odd yen show
    // the order the products are shared in.
    data.expenses = {expense({.date = "2025-06-10", .amount = 3, .isCommon = true, .allocationMethod = "quantity"}),
                     expense({.date = "2025-06-09", .amount = 2, .isCommon = true, .allocationMethod = "revenue"})};
    DashboardAggregates kept;
    expectSameAsAfresh(kept, data, "equal products");
}

}  // namespace velmora::calc
