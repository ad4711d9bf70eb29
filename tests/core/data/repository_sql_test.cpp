#include "core/data/repository_sql.h"

#include <gtest/gtest.h>

namespace velmora::data {
namespace {

const std::string kNow = "2025-04-01T00:00:00.000Z";

struct UpdateCase {
    const char* name;
    std::optional<db::SqlStatement> statement;
    std::string sql;
    db::Params params;
};

// The SET list holds the columns given, in the table's order whatever order they were given in,
// and a whole-row update leaves out what no caller writes: the owner, the stamps, the system flag.
TEST(RepositorySql, AnUpdateSetsTheColumnsGivenInTheTablesOrder) {
    Patch<Product> renamed;
    renamed.set(&Product::saleStartDate, std::optional<std::string>());
    renamed.set(&Product::name, "帽子");
    ProductionBatch lot;
    lot.productId = 9;
    lot.batchName = "L1";
    lot.quantity = 3;
    lot.note = "n";
    ExpenseCategory category;
    category.name = "送料";
    category.kind = "variable";
    category.isSystem = true;
    const UpdateCase cases[] = {
        {"patch",
         sql::updateRow(renamed, 7, kNow),
         "UPDATE products SET name = ?, sale_start_date = ?, updated_at = ? WHERE id = ?",
         {std::string("帽子"), nullptr, kNow, Id{7}}},
        {"whole lot",
         sql::updateRow(Patch<ProductionBatch>::whole(lot), 5, kNow),
         "UPDATE production_batches SET batch_name = ?, quantity = ?, note = ?, updated_at = ? WHERE id = ?",
         {std::string("L1"), std::int64_t{3}, std::string("n"), kNow, Id{5}}},
        {"whole category",
         sql::updateRow(Patch<ExpenseCategory>::whole(category), 4, kNow),
         "UPDATE expense_categories SET name = ?, kind = ?, updated_at = ? WHERE id = ?",
         {std::string("送料"), std::string("variable"), kNow, Id{4}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.statement) << c.name;
        EXPECT_EQ(c.statement->sql, c.sql) << c.name;
        EXPECT_EQ(c.statement->params, c.params) << c.name;
    }
    EXPECT_FALSE(sql::updateRow(Patch<Draw>(), 1, kNow)) << "an empty patch writes nothing";
}

// A new row takes the repository's id, owner, position and stamps whatever the record holds; an
// archive stamp is written as the record holds it.
TEST(RepositorySql, ANewRowTakesTheRepositorysIdOwnerPositionAndStamps) {
    CostItem line;
    line.id = 1;
    line.productId = 2;
    line.label = "生地";
    line.unitAmount = 300;
    line.sortOrder = 8;
    db::Params params;
    sql::setRowValues(params, line, {10, 20, 3, kNow});
    EXPECT_EQ(params,
              (db::Params{Id{10}, Id{20}, std::string("生地"), std::int64_t{300}, std::int64_t{3}, kNow, kNow}));

    Product product;
    product.name = "帽子";
    product.createdAt = "old";
    sql::setRowValues(params, product, {11, 0, 0, kNow});
    const auto& columns = data::tableOf<Product>().table;
    ASSERT_EQ(params.size(), columns.columns.size());
    EXPECT_EQ(params[columns.indexOf(*columns.column("id"))], db::SqlValue(Id{11}));
    EXPECT_EQ(params[columns.indexOf(*columns.column("is_active"))], db::SqlValue(std::int64_t{1}));
    EXPECT_EQ(params[columns.indexOf(*columns.column("archived_at"))], db::SqlValue(nullptr));
    EXPECT_EQ(params[columns.indexOf(*columns.column("created_at"))], db::SqlValue(kNow));
}

}  // namespace
}  // namespace velmora::data
