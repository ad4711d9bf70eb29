// The saves of the entry dialogs: one command checks what the dialog gathered with the form's
// rules, writes it, brings the store up to date and answers the store's changes, or the rule's
// message with nothing written.

#include <gtest/gtest.h>

#include "core/api/command_fixture.h"
#include "core/api/entry_saves.h"

namespace velmora::api {
namespace {

using nlohmann::json;

Yen noCost(std::string_view, std::span<const CostItem>, std::span<const ProductionBatch>) { return 0; }

class EntrySaveTest : public testing::CommandTest {
protected:
    EntrySaveTest() : CommandTest(noCost) {
        registerEntrySaves(registry_, repo_, store_);
        product_ = repo_.createProduct(data::testing::productInput("Logo Tee"));
        category_ = repo_.listExpenseCategories().at(0).id;
        store_.refresh();
    }

    json product(const std::string& name, json price = 8800) const {
        return {{"productId", "P-1"},
                {"sku", ""},
                {"name", name},
                {"category", ""},
                {"variation", ""},
                {"size", ""},
                {"color", ""},
                {"price", std::move(price)},
                {"memo", ""},
                {"saleStartDate", nullptr},
                {"saleEndDate", nullptr},
                {"costMethod", "per_unit"},
                {"breakEvenInitialCost", 0},
                {"imagePath", ""},
                {"isActive", true}};
    }
    json batch(json quantity) const {
        return {{"productId", product_},
                {"batchName", "第1ロット"},
                {"quantity", std::move(quantity)},
                {"note", ""},
                {"costItems", {{{"label", "製造費"}, {"amount", 50000}}}}};
    }
    json expense(json amount) const {
        return {{"expenseDate", "2025-03-01"},
                {"amount", std::move(amount)},
                {"categoryId", category_},
                {"payee", "Meta"},
                {"paymentMethod", "クレジットカード"},
                {"productId", nullptr},
                {"batchId", nullptr},
                {"isCommon", false},
                {"allocationMethod", "revenue"},
                {"allocationRatios", json::object()},
                {"receiptPath", ""},
                {"memo", ""}};
    }
    json entry(const std::string& date, json quantity) const {
        return {{"productId", product_},
                {"entryDate", date},
                {"type", "in"},
                {"quantity", std::move(quantity)},
                {"note", ""}};
    }
    static json draw(json amount) {
        return {{"drawDate", "2025-03-01"},
                {"kind", "draw"},
                {"amount", std::move(amount)},
                {"method", "銀行振込"},
                {"note", ""}};
    }
    static json save(json input, std::uint64_t since, std::optional<Id> id = std::nullopt) {
        json args{{"input", std::move(input)}, {"since", since}};
        if (id) args["id"] = *id;
        return args;
    }

    Id product_ = 0;
    Id category_ = 0;
};

// Each save writes its record, has the store read it and answers what a mirror at the revision
// sent lacks: the store's new revision, and the mirrored lists it changed.
TEST_F(EntrySaveTest, ANewRecordIsWrittenAndTheStoreHoldsItInTheAnswer) {
    const struct {
        const char* command;
        json input;
        std::function<bool(const data::StoreData&)> held;
        const char* mirrored;  // a field of the page's mirror that the answer replaces, if any
    } cases[] = {
        {"products.save", product("  Cap"), [](const auto& d) { return d.products.size() == 2; }, "products"},
        {"batches.save", batch(100), [this](const auto& d) { return d.batchesByProduct.at(product_).size() == 1; },
         nullptr},
        {"expenses.save", expense(12000), [](const auto& d) { return d.expenses.size() == 1; }, nullptr},
        {"expenseCategories.save", json{{"name", "ステッカー製造"}, {"kind", "variable"}},
         [this](const auto& d) {
             return std::any_of(d.categories.begin(), d.categories.end(),
                                [](const auto& c) { return c.name == "ステッカー製造"; });
         },
         "categories"},
        {"inventory.save", entry("2025-03-01", 10), [](const auto& d) { return d.inventoryEntries.size() == 1; },
         nullptr},
        {"draws.save", draw(300000), [](const auto& d) { return d.draws.size() == 1; }, nullptr},
    };
    for (const auto& c : cases) {
        const auto since = store_.revision();
        const auto version = store_.status().version;
        const json answer = call(c.command, save(c.input, since));
        EXPECT_TRUE(c.held(store_.data())) << c.command;
        EXPECT_GT(store_.status().version, version) << c.command;
        EXPECT_EQ(answer["changes"]["revision"], store_.revision()) << c.command;
        EXPECT_EQ(answer["changes"]["version"], store_.status().version) << c.command;
        if (c.mirrored) {
            EXPECT_TRUE(answer["changes"].contains(c.mirrored)) << c.command;
        }
    }
    EXPECT_EQ(count("products", "name = 'Cap'"), 0);  // the check reads the name as the dialog trimmed it
}

TEST_F(EntrySaveTest, ARefusedInputAnswersTheRulesMessageAndWritesNothing) {
    const struct {
        const char* command;
        json input;
        const char* table;
        const char* message;
    } cases[] = {
        {"products.save", product(""), "products", "商品名は必須です"},
        {"products.save", product("Cap", 1200.5), "products", "Expected integer, received float"},
        {"products.save", product("Cap", -1), "products", "販売価格は0以上で入力してください"},
        {"batches.save", batch(0), "production_batches", "数量は1以上で入力してください"},
        {"batches.save", batch(1.5), "production_batches", "数量は整数で入力してください"},
        {"expenses.save", expense(0), "expenses", "金額は1以上で入力してください"},
        {"inventory.save", entry("2025-03-01", 2.5), "inventory_entries", "数量は整数で入力してください"},
        {"inventory.save", entry("", 1), "inventory_entries", "日付を入力してください"},
        {"draws.save", draw(1000.5), "draws", "金額は整数で入力してください"},
    };
    for (const auto& c : cases) {
        const auto revision = store_.revision();
        const auto rows = count(c.table);
        EXPECT_EQ(call(c.command, save(c.input, revision)), json({{"refused", c.message}})) << c.command;
        EXPECT_EQ(count(c.table), rows) << c.command;
        EXPECT_EQ(store_.revision(), revision) << c.command;
    }
}

// Handed an id, a save rewrites that record with every field the dialog holds, checked by the
// same rules.
TEST_F(EntrySaveTest, AnIdRewritesTheRecord) {
    call("expenses.save", save(expense(12000), store_.revision()));
    const Id id = store_.data().expenses.at(0).id;
    json changed = expense(15000);
    changed["payee"] = "Google";
    call("expenses.save", save(changed, store_.revision(), id));
    ASSERT_EQ(store_.data().expenses.size(), 1u);
    EXPECT_EQ(store_.data().expenses[0].amount, 15000);
    EXPECT_EQ(store_.data().expenses[0].payee, "Google");

    EXPECT_EQ(call("expenses.save", save(expense(0.5), store_.revision(), id)),
              json({{"refused", "Expected integer, received float"}}));
    EXPECT_EQ(repo_.listExpenses().at(0).amount, 15000);

    call("products.save", save(product("Logo Tee 2", 9900), store_.revision(), product_));
    EXPECT_EQ(repo_.listProducts().at(0).name, "Logo Tee 2");
    EXPECT_EQ(store_.data().products.at(0).price, 9900);
}

// A write the database refuses is an error of the command, as the repository's own commands
// give it, not a refusal of the form: the dialogs show their failure text for it.
TEST_F(EntrySaveTest, AWriteTheRepositoryRefusesFailsTheCommand) {
    json input = entry("2025-03-01", 1);
    input["productId"] = product_ + 1000;
    EXPECT_EQ(failure("inventory.save", save(input, store_.revision())), "商品が見つかりません");
    EXPECT_EQ(count("inventory_entries"), 0);
    EXPECT_NE(failure("draws.save", json{{"input", draw(1000)}, {"since", -1}}), "");
    EXPECT_EQ(count("draws"), 0);
}

}  // namespace
}  // namespace velmora::api
