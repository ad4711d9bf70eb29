#include "core/forms/form_schemas.h"

namespace velmora::forms {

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
    static const FormSchema schema{{
        textField("productId", {maxLength(50)}),
        textField("sku", {maxLength(50)}),
        textField("name", {minLength(1, "商品名は必須です"), maxLength(kProductNameLimit)}),
        textField("category", {maxLength(60)}),
        textField("variation", {maxLength(60)}),
        textField("size", {maxLength(30)}),
        textField("color", {maxLength(30)}),
        integerField("price", {whole(), atLeast(0, "販売価格は0以上で入力してください")}),
        textField("memo", {maxLength(2000)}),
        orNull(textField("saleStartDate")),
        orNull(textField("saleEndDate")),
        choiceField("costMethod", {"per_unit", "weighted", "both"}),
        integerField("breakEvenInitialCost", {whole(), atLeast(0)}),
    }};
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
