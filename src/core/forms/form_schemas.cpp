#include "core/forms/form_schemas.h"

#include <algorithm>

#include "core/data/records.h"

namespace velmora::forms {

namespace {

// The rule set of a record's table: the fields given, each at its column's place, and the columns
// whose rules only restate their kind: an amount is a whole number of 0 or more, an optional date
// a text or null. The table's other columns are left to the write that stores them.
FormSchema tableSchema(const data::TableDescription& table, const std::vector<Field>& fields) {
    FormSchema schema;
    for (const auto& column : table.columns) {
        const auto given =
            std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == column.wire; });
        if (given != fields.end()) {
            schema.fields.push_back(*given);
        } else if (column.kind == data::ColumnKind::Yen) {
            schema.fields.push_back(integerField(column.wire, {whole(), atLeast(0)}));
        } else if (column.kind == data::ColumnKind::OptionalDate) {
            schema.fields.push_back(orNull(textField(column.wire)));
        }
    }
    return schema;
}

}  // namespace

// Rules without a message of their own carry the standard English text built from their bound.

const FormSchema& settingsSchema() {
    static const FormSchema schema{{
        textField("companyName", {minLength(1, "会社名・ブランド名を入力してください"), maxLength(80)}),
        textField("currency", {minLength(3), maxLength(8)}),
        integerField("fiscalStartMonth", {whole(), atLeast(1), atMost(12)}),
        textField("logoPath", {maxLength(1024)}),
        choiceField("themeMode", {"light", "dark", "system"}),
        choiceField("backupSchedule", {"none", "daily", "weekly"}),
        integerField("backupRetention", {whole(), atLeast(1), atMost(365)}),
        booleanField("setupComplete"),
    }};
    return schema;
}

const FormSchema& productSchema() {
    static const FormSchema schema =
        tableSchema(data::tableOf<Product>().table,
                    {
                        textField("productId", {maxLength(50)}),
                        textField("sku", {maxLength(50)}),
                        textField("name", {minLength(1, "商品名は必須です"), maxLength(kProductNameLimit)}),
                        textField("category", {maxLength(60)}),
                        textField("variation", {maxLength(60)}),
                        textField("size", {maxLength(30)}),
                        textField("color", {maxLength(30)}),
                        integerField("price", {whole(), atLeast(0, "販売価格は0以上で入力してください")}),
                        textField("memo", {maxLength(2000)}),
                        choiceField("costMethod", {"per_unit", "weighted", "both"}),
                    });
    return schema;
}

const FormSchema& batchSchema() {
    static const FormSchema schema{{
        textField("batchName", {minLength(1, "ロット名は必須です"), maxLength(60)}),
        integerField("quantity", {whole(), atLeast(1, "数量は1以上で入力してください")}),
        textField("note", {maxLength(1000)}),
    }};
    return schema;
}

const FormSchema& expenseSchema() {
    static const FormSchema schema{{
        textField("expenseDate", {minLength(1, "日付は必須です")}),
        integerField("amount", {whole(), atLeast(1, "金額は1以上で入力してください")}),
        integerField("categoryId", {whole(), greaterThan(0, "カテゴリーを選択してください")}),
        textField("payee", {maxLength(120)}),
        textField("paymentMethod", {maxLength(60)}),
        orNull(integerField("productId", {whole(), greaterThan(0)})),
        orNull(integerField("batchId", {whole(), greaterThan(0)})),
        booleanField("isCommon"),
        choiceField("allocationMethod", {"revenue", "quantity", "manual", "none"}),
        integerMapField("allocationRatios", {whole(), atLeast(0), atMost(100)}),
        textField("memo", {maxLength(2000)}),
    }};
    return schema;
}

}  // namespace velmora::forms
