// Orders, sale lines, categories, expenses, stock movements, draws and backup records.

#include <gtest/gtest.h>

#include "repository_fixture.h"

namespace velmora::data {
namespace {

using testing::orderInput;
using testing::productInput;
using testing::RepositoryTest;

using OrdersTest = RepositoryTest;

TEST_F(OrdersTest, NewestFirstWithEqualDatesByLargerIdAndLinesInIdOrder) {
    run("INSERT INTO orders (id, order_number, order_date) VALUES "
        "(1, 'a', '2025-01-02'), (2, 'b', '2025-01-05'), (3, 'c', '2025-01-02')");
    run("INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES "
        "(30, 1, 1, 1, 100), (10, 1, 1, 2, 100), (20, 3, 1, 1, 100), (40, 9, 1, 1, 100)");
    const auto orders = repo_.listOrders();
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].id, 2);
    EXPECT_EQ(orders[1].id, 3);
    EXPECT_EQ(orders[2].id, 1);
    EXPECT_TRUE(orders[0].items.empty());
    ASSERT_EQ(orders[2].items.size(), 2u);
    EXPECT_EQ(orders[2].items[0].id, 10);
    EXPECT_EQ(orders[2].items[1].id, 30);
    EXPECT_EQ(orders[1].items.size(), 1u);
    // Two reads in total, one for orders and one for all lines, however many orders there are.
    EXPECT_EQ(connection_->selects, 2) << "two reads, however many orders";
}

// One clock read stamps the order and both of its lines, and each row is captured as an upsert.
TEST_F(OrdersTest, CreateWritesTheOrderAndItsLinesWithOneTimestamp) {
    const Id p = repo_.createProduct(productInput("A"));
    // Reset so the product's own creation read is not counted.
    clockReads_ = 0;
    Order input = orderInput("#1", "2025-02-03",
                             {{.productId = p, .variant = "", .quantity = 3, .unitPrice = 1000},
                              {.productId = p, .variant = "L", .quantity = 1, .unitPrice = 1200}});
    input.discount = 200;
    input.shippingIncome = 500;
    input.paymentFee = 100;
    input.customerName = "山田 花子";
    const Id id = repo_.createOrder(input);
    EXPECT_EQ(clockReads_, 1);

    const auto orders = repo_.listOrders();
    ASSERT_EQ(orders.size(), 1u);
    const Order& o = orders[0];
    EXPECT_EQ(o.id, id);
    EXPECT_EQ(o.discount, 200);
    EXPECT_EQ(o.shippingIncome, 500);
    EXPECT_EQ(o.paymentFee, 100);
    EXPECT_EQ(o.customerName, "山田 花子");
    ASSERT_EQ(o.items.size(), 2u);
    EXPECT_EQ(o.items[0].quantity, 3);
    EXPECT_EQ(o.items[1].variant, "L");
    EXPECT_EQ(o.items[1].orderId, id);
    EXPECT_EQ(count("order_items", "created_at = '" + std::string(kNow) + "'"), 2);
    EXPECT_EQ(captured("orders"), 1);
    EXPECT_EQ(captured("order_items"), 2);
}

// An empty items vector writes only the order row.
TEST_F(OrdersTest, AnOrderWithoutItemsIsOnlyTheOrderRow) {
    const Id id = repo_.createOrder(orderInput("#1", "2025-02-03", {}));
    EXPECT_EQ(count("orders", "id = " + std::to_string(id)), 1);
    EXPECT_EQ(count("order_items"), 0);
}

// The order row and first line are written before the second line is refused, so the rollback must
// remove both rows and their outbox captures.
TEST_F(OrdersTest, AFailingLineLeavesNoOrderBehind) {
    const Id p = repo_.createProduct(productInput("A"));
    // The table refuses a quantity of 0: the second line fails after the order row was written.
    EXPECT_THROW(repo_.createOrder(orderInput("#1", "2025-02-03",
                                              {{.productId = p, .variant = "", .quantity = 1, .unitPrice = 1000},
                                               {.productId = p, .variant = "", .quantity = 0, .unitPrice = 1000}})),
                 std::runtime_error);
    EXPECT_EQ(count("orders"), 0);
    EXPECT_EQ(count("order_items"), 0);
    EXPECT_EQ(count("sync_outbox", "entity_table IN ('orders', 'order_items')"), 0);
}

// Update rewrites the order's fields and deletes and reinserts its lines, so line ids change.
// createdAt stays, and updatedAt takes the new clock value.
TEST_F(OrdersTest, UpdateRewritesTheOrderAndReplacesItsLines) {
    const Id p = repo_.createProduct(productInput("A"));
    const Id id = repo_.createOrder(orderInput("#1", "2025-02-03",
                                               {{.productId = p, .variant = "", .quantity = 1, .unitPrice = 1000},
                                                {.productId = p, .variant = "", .quantity = 2, .unitPrice = 1000}}));
    const Id oldLine = repo_.listOrders().at(0).items.at(0).id;
    now_ = "2025-04-01T00:00:00.000Z";
    Order changed =
        orderInput("#1", "2025-02-04", {{.productId = p, .variant = "", .quantity = 5, .unitPrice = 900}}, "refunded");
    changed.memo = "返品";
    repo_.updateOrder(id, changed);

    Order o = repo_.listOrders().at(0);
    EXPECT_EQ(o.orderDate, "2025-02-04");
    EXPECT_EQ(o.status, "refunded");
    EXPECT_EQ(o.memo, "返品");
    EXPECT_EQ(o.createdAt, kNow);
    EXPECT_EQ(o.updatedAt, "2025-04-01T00:00:00.000Z");
    ASSERT_EQ(o.items.size(), 1u);
    EXPECT_NE(o.items[0].id, oldLine) << "lines get new ids";
    EXPECT_EQ(o.items[0].quantity, 5);

    // The failure comes after the order row was rewritten and the old lines deleted, so the
    // unchanged date and line count show the whole update rolled back.
    connection_->failOn = "INSERT INTO order_items";
    EXPECT_THROW(repo_.updateOrder(id, orderInput("#1", "2025-09-09",
                                                  {{.productId = p, .variant = "", .quantity = 1, .unitPrice = 1}})),
                 std::runtime_error);
    connection_->failOn.clear();
    o = repo_.listOrders().at(0);
    EXPECT_EQ(o.orderDate, "2025-02-04") << "a failed update changes nothing";
    EXPECT_EQ(o.items.size(), 1u);

    // An update with no items removes every line.
    repo_.updateOrder(id, orderInput("#1", "2025-02-04", {}));
    EXPECT_TRUE(repo_.listOrders().at(0).items.empty());
}

// One sale line per order line, each repeating its order's number, date, status and discount, with
// every status included. Lines sort by date descending, then by larger line id. For order #1,
// lineSubtotal is 2 × 1000 = 2000, and orderDiscount is the order's whole 100, repeated on the
// line.
TEST_F(OrdersTest, SaleLinesRepeatTheirOrdersFieldsNewestFirst) {
    const Id p = repo_.createProduct(productInput("A"));
    Order older = orderInput("#1", "2025-01-01", {{.productId = p, .variant = "", .quantity = 2, .unitPrice = 1000}});
    older.discount = 100;
    repo_.createOrder(older);
    repo_.createOrder(orderInput("#2", "2025-03-01",
                                 {{.productId = p, .variant = "", .quantity = 1, .unitPrice = 500},
                                  {.productId = p, .variant = "", .quantity = 1, .unitPrice = 700}},
                                 "cancelled"));

    const auto lines = repo_.listSaleLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].date, "2025-03-01");
    EXPECT_GT(lines[0].id, lines[1].id);
    EXPECT_EQ(lines[0].status, "cancelled") << "every status is listed";
    EXPECT_EQ(lines[2].orderNumber, "#1");
    EXPECT_EQ(lines[2].lineSubtotal, 2000);
    EXPECT_EQ(lines[2].orderDiscount, 100);
    EXPECT_EQ(lines[2].productId, p);
}

// With foreign keys enforced, the order's lines are deleted with it and one 'delete' capture is
// written.
TEST_F(OrdersTest, DeletingAnOrderTakesItsLinesWhereForeignKeysAreEnforced) {
    enforceForeignKeys();
    const Id p = repo_.createProduct(productInput("A"));
    const Id id = repo_.createOrder(
        orderInput("#1", "2025-02-03", {{.productId = p, .variant = "", .quantity = 1, .unitPrice = 1000}}));
    repo_.deleteOrder(id);
    EXPECT_EQ(count("orders"), 0);
    EXPECT_EQ(count("order_items"), 0);
    EXPECT_EQ(captured("orders", "delete"), 1);
}

using ExpensesTest = RepositoryTest;

// Twenty rows: nineteen seeded system categories, starting at id 1, followed by the one created
// here. After the update its new name and kind are listed. A second category with a name already
// in use throws.
TEST_F(ExpensesTest, CategoriesAreListedByIdWithTheSeededSystemOnes) {
    const Id id = repo_.createExpenseCategory(data::testing::category("撮影小物", "fixed"));
    repo_.updateExpenseCategory(id, data::testing::category("撮影備品", "variable"));
    const auto categories = repo_.listExpenseCategories();
    ASSERT_EQ(categories.size(), 20u);
    EXPECT_EQ(categories[0].id, 1);
    EXPECT_EQ(categories[0].name, "商品仕入");
    EXPECT_TRUE(categories[0].isSystem);
    EXPECT_EQ(categories.back().id, id);
    EXPECT_EQ(categories.back().name, "撮影備品");
    EXPECT_EQ(categories.back().kind, "variable");
    EXPECT_FALSE(categories.back().isSystem);
    EXPECT_THROW(repo_.createExpenseCategory(data::testing::category("撮影備品", "fixed")), std::runtime_error)
        << "names are unique";
}

// The name and kind are joined from the category. With foreign keys on, deleting the category
// nulls categoryId, and the joined fields disappear from both the struct and its JSON.
TEST_F(ExpensesTest, AnExpenseCarriesItsCategoryNameAndKindUntilTheCategoryGoes) {
    enforceForeignKeys();
    const Id category = repo_.createExpenseCategory(data::testing::category("撮影小物", "fixed"));
    Expense input;
    input.expenseDate = "2025-01-10";
    input.amount = 3000;
    input.categoryId = category;
    input.allocationMethod = "none";
    const Id id = repo_.createExpense(input);

    Expense e = repo_.listExpenses().at(0);
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.categoryName, std::optional<std::string>("撮影小物"));
    EXPECT_EQ(e.categoryKind, std::optional<std::string>("fixed"));
    EXPECT_TRUE(e.allocationRatios.empty());
    // An empty ratios map is stored as the text "{}".
    EXPECT_EQ(rows("SELECT allocation_ratios FROM expenses").at(0)["allocation_ratios"], "{}");

    repo_.deleteExpenseCategory(category);
    e = repo_.listExpenses().at(0);
    EXPECT_EQ(e.categoryId, std::nullopt);
    EXPECT_EQ(e.categoryName, std::nullopt);
    EXPECT_EQ(e.categoryKind, std::nullopt);
    const nlohmann::json wire = e;
    EXPECT_FALSE(wire.contains("categoryName"));
    EXPECT_FALSE(wire.contains("categoryKind"));
}

// Without foreign keys the dangling categoryId stays, but the join finds no category, so no name
// is returned.
TEST_F(ExpensesTest, WithoutForeignKeysADeletedCategoryStillLeavesNoName) {
    const Id category = repo_.createExpenseCategory(data::testing::category("撮影小物", "fixed"));
    Expense input;
    input.expenseDate = "2025-01-10";
    input.categoryId = category;
    input.allocationMethod = "none";
    repo_.createExpense(input);
    repo_.deleteExpenseCategory(category);
    const Expense e = repo_.listExpenses().at(0);
    EXPECT_EQ(e.categoryId, std::optional<Id>(category));
    EXPECT_EQ(e.categoryName, std::nullopt);
}

// expense_date descending, with ties broken by larger id: 2, then 3 before 1.
TEST_F(ExpensesTest, NewestFirstThenByLargerId) {
    run("INSERT INTO expenses (id, expense_date, amount) VALUES (1, '2025-01-02', 1), (2, '2025-01-09', 1), "
        "(3, '2025-01-02', 1)");
    std::vector<Id> ids;
    for (const auto& e : repo_.listExpenses()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<Id>{2, 3, 1}));
}

TEST_F(ExpensesTest, AllocationRatiosRoundTripAndStoredListsReadByPosition) {
    Expense input;
    input.expenseDate = "2025-01-10";
    input.amount = 10000;
    input.isCommon = true;
    input.allocationMethod = "manual";
    input.allocationRatios = AllocationRatios{{"12", 60}, {"15", 40}};
    const Id id = repo_.createExpense(input);
    // Stored as compact JSON text with keys in order, and whole-number values written without
    // decimals.
    EXPECT_EQ(rows("SELECT allocation_ratios FROM expenses").at(0)["allocation_ratios"], R"({"12":60,"15":40})");
    EXPECT_EQ(repo_.listExpenses().at(0).allocationRatios, (AllocationRatios{{"12", 60}, {"15", 40}}));

    // A stored JSON array reads as a map keyed by each element's index as text, so [1,2] gives "0"
    // to 1 and "1" to 2.
    run("UPDATE expenses SET allocation_ratios = '[1,2]' WHERE id = ?", {id});
    EXPECT_EQ(repo_.listExpenses().at(0).allocationRatios, (AllocationRatios{{"0", 1}, {"1", 2}}));
}

TEST_F(ExpensesTest, APatchWritesOnlyItsFields) {
    Expense input;
    input.expenseDate = "2025-01-10";
    input.amount = 3000;
    input.productId = repo_.createProduct(productInput("A"));
    input.allocationMethod = "none";
    input.memo = "keep";
    const Id id = repo_.createExpense(input);
    now_ = "2025-04-01T00:00:00.000Z";

    // The clock has moved on, so an unchanged updatedAt shows that no UPDATE ran.
    repo_.updateExpense(id, {});
    EXPECT_EQ(repo_.listExpenses().at(0).updatedAt, kNow) << "an empty patch writes nothing";

    Patch<Expense> patch;
    patch.set(&Expense::isCommon, true);
    patch.set(&Expense::productId, std::optional<Id>());
    patch.set(&Expense::allocationRatios, AllocationRatios{});
    // Only the patched columns and updated_at change: isCommon is stored as 1, the emptied
    // productId as NULL, empty ratios as "{}", and memo keeps its value.
    repo_.updateExpense(id, patch);
    const auto row = rows("SELECT * FROM expenses").at(0);
    EXPECT_EQ(row["is_common"], 1);
    EXPECT_TRUE(row["product_id"].is_null());
    EXPECT_EQ(row["allocation_ratios"], "{}");
    EXPECT_EQ(row["memo"], "keep");
    EXPECT_EQ(row["updated_at"], "2025-04-01T00:00:00.000Z");
    EXPECT_TRUE(repo_.listExpenses().at(0).isCommon);

    repo_.deleteExpense(id);
    EXPECT_EQ(count("expenses"), 0);
    EXPECT_EQ(captured("expenses", "delete"), 1);
}

using MovementsTest = RepositoryTest;

// Quantities are stored as the caller passes them, so the adjustment stays at -3. The later
// adjustment is listed first. The two creates make two upsert captures; the delete is not one of
// them.
TEST_F(MovementsTest, InventoryEntriesKeepTheSignTheCallerGives) {
    const Id p = repo_.createProduct(productInput("A"));
    repo_.createInventoryEntry(data::testing::entry(p, "2025-01-01", "in", 100, "初回入荷"));
    const Id adjustment = repo_.createInventoryEntry(data::testing::entry(p, "2025-01-05", "adjustment", -3, ""));
    const auto entries = repo_.listInventoryEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, adjustment);
    EXPECT_EQ(entries[0].quantity, -3);
    EXPECT_EQ(entries[1].note, "初回入荷");
    repo_.deleteInventoryEntry(adjustment);
    EXPECT_EQ(repo_.listInventoryEntries().size(), 1u);
    EXPECT_EQ(captured("inventory_entries"), 2);
}

// An empty patch writes no row and adds no outbox entry. The later patch changes only kind and
// amount, keeps method, and stamps the new clock time.
TEST_F(MovementsTest, DrawsWithPartialUpdates) {
    const Id id = repo_.createDraw(data::testing::draw("2025-01-25", "draw", 100000, "振込", ""));
    now_ = "2025-04-01T00:00:00.000Z";
    repo_.updateDraw(id, {});
    EXPECT_EQ(repo_.listDraws().at(0).updatedAt, kNow) << "an empty patch writes nothing";
    EXPECT_EQ(count("sync_outbox", "entity_table = 'draws'"), 1);

    Patch<Draw> patch;
    patch.set(&Draw::kind, "repay");
    patch.set(&Draw::amount, 20000);
    repo_.updateDraw(id, patch);
    const Draw d = repo_.listDraws().at(0);
    EXPECT_EQ(d.kind, "repay");
    EXPECT_EQ(d.amount, 20000);
    EXPECT_EQ(d.method, "振込");
    EXPECT_EQ(d.updatedAt, "2025-04-01T00:00:00.000Z");

    Patch<Draw> negative;
    negative.set(&Draw::amount, -1);
    // The table refuses the negative value, which surfaces as runtime_error.
    EXPECT_THROW(repo_.updateDraw(id, negative), std::runtime_error) << "the table refuses negative amounts";
    repo_.deleteDraw(id);
    EXPECT_TRUE(repo_.listDraws().empty());
}

// Ids come from the database in sequence, so the second is the first plus one. Records are listed
// newest first, take createdAt from the clock at insert, and write no outbox rows.
TEST_F(MovementsTest, BackupRecordsAreNumberedByTheDatabaseAndNotSynchronised) {
    // Positional fields: name, path, kind and size.
    const Id first = repo_.insertBackupRecord({"a.db", "/b/a.db", "db", 4096});
    now_ = "2025-03-02T00:00:00.000Z";
    const Id second = repo_.insertBackupRecord({"b.json", "/b/b.json", "json", 100});
    EXPECT_EQ(second, first + 1);
    const auto backups = repo_.listBackups();
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(backups[0].id, second) << "newest first";
    EXPECT_EQ(backups[0].kind, "json");
    EXPECT_EQ(backups[1].size, 4096);
    EXPECT_EQ(backups[1].createdAt, kNow);
    repo_.deleteBackupRecord(first);
    EXPECT_EQ(repo_.listBackups().size(), 1u);
    EXPECT_EQ(count("sync_outbox", "entity_table = 'backups'"), 0);
}

}  // namespace
}  // namespace velmora::data
