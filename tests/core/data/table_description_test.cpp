#include "core/data/records.h"

#include <gtest/gtest.h>

#include "core/db/browser_db.h"

namespace velmora {
namespace {

// Every statement built from the descriptions names the columns the migrated schema declares, in
// its order: a column misspelt, left out or added in one of them fails here.
TEST(TableDescription, MatchesTheMigratedSchema) {
    const auto connection = db::BrowserDb::load();
    for (const auto* table : describedTables()) {
        std::vector<std::string> declared;
        std::string key;
        for (const auto& row : connection->select("PRAGMA table_info(" + table->name + ")", {})) {
            declared.push_back(row.at("name").get<std::string>());
            if (row.at("pk").get<int>() == 1) key = declared.back();
        }
        std::vector<std::string> described;
        for (const auto& column : table->columns) described.push_back(column.name);
        EXPECT_EQ(described, declared) << table->name;
        EXPECT_EQ(table->key, key) << table->name;
    }
}

TEST(TableDescription, WireNamesAreTheColumnsInCamelCase) {
    const auto& products = data::tableOf<Product>().table;
    const auto* column = products.column("break_even_initial_cost");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->wire, "breakEvenInitialCost");
    EXPECT_EQ(products.column("id")->wire, "id");
    EXPECT_EQ(products.column("no_such_column"), nullptr);
    EXPECT_EQ(findDescribedTable("sync_outbox"), nullptr);
}

}  // namespace
}  // namespace velmora
