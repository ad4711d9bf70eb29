#pragma once

// The command boundary: argument records read into the repository's records and patches, each
// column through its table's description with the bound of its kind. A missing or wrongly
// typed field raises bridge::ArgumentError naming the field's path ("input.items[1].quantity");
// the entry-form rule sets guard the inputs they cover, with their own messages, and every amount,
// quantity and date is held to the write limits (core/forms/write_limits.h). Nothing here touches
// the database, so a refused request writes nothing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data/inputs.h"
#include "core/forms/order_figures.h"

namespace velmora::api {

// Messages of refused fractional money and quantities (the entry dialogs and editors show them).
inline constexpr std::string_view kFractionalAmountMessage = "金額は整数で入力してください";
inline constexpr std::string_view kFractionalQuantityMessage = "数量は整数で入力してください";
// An empty date where a record must have one (orders, stock movements, draws).
inline constexpr std::string_view kEmptyDateMessage = "日付を入力してください";

// One JSON object of a command's arguments, with the path that names its fields in errors.
class InputReader {
public:
    // Throws ArgumentError unless `object` is a JSON object.
    InputReader(const nlohmann::json& object, std::string path, std::string_view command);
    // The member `name` of `args`, which must be an object.
    static InputReader member(const nlohmann::json& args, std::string_view name, std::string_view command);

    // Present means the key exists, even with null.
    bool has(std::string_view name) const;
    std::string text(std::string_view name) const;
    std::optional<std::string> nullableText(std::string_view name) const;
    // A whole number. With a message, a fractional number is refused with it (std::invalid_argument).
    std::int64_t integer(std::string_view name, std::optional<std::string_view> fractionMessage = {}) const;
    // A whole number within the amount or quantity limit; a fraction is checked first, as `integer` does.
    std::int64_t amount(std::string_view name, std::optional<std::string_view> fractionMessage = {}) const;
    std::int64_t quantity(std::string_view name, std::optional<std::string_view> fractionMessage = {}) const;
    std::optional<Id> nullableId(std::string_view name) const;
    bool flag(std::string_view name) const;
    std::optional<bool> optionalFlag(std::string_view name) const;  // absent or null gives none
    AllocationRatios ratios(std::string_view name) const;
    std::vector<InputReader> objects(std::string_view name) const;  // a list of objects

    // The field read by `read` when present, else none.
    template <class Read>
    auto ifPresent(std::string_view name, Read read) const -> std::optional<decltype(read(*this, name))> {
        if (!has(name)) return std::nullopt;
        return read(*this, name);
    }

    const nlohmann::json& record() const { return object_; }
    std::string_view command() const { return command_; }

    // With a message, a number with a fraction in `name` is refused with it (std::invalid_argument).
    void refuseFraction(std::string_view name, std::optional<std::string_view> fractionMessage) const;

private:
    const nlohmann::json& value(std::string_view name) const;  // required, null allowed
    std::int64_t bounded(std::string_view name, std::optional<std::string_view> fractionMessage,
                         void (*requireWithinLimit)(const nlohmann::json&)) const;
    std::string pathOf(std::string_view name) const;

    const nlohmann::json& object_;
    std::string path_;
    std::string_view command_;
};

// Settings: the rule set checks the fields given; a failure is raised with the failure list.
data::SettingsPatch readSettingsPatch(const InputReader& patch);
Product readProduct(const InputReader& input);
data::Patch<Product> readProductPatch(const InputReader& patch);
std::vector<CostItem> readCostItems(const InputReader& args, std::string_view name);
// `withProduct`: creation reads the lot's product; an update never changes it.
ProductionBatch readBatch(const InputReader& input, bool withProduct);
Order readOrder(const InputReader& input);
// The texts of the sale and order forms' boxes: {lines: [{quantity, unitPrice}], discount,
// shippingIncome, paymentFee, quickSale?}.
// The message with which `read` refused the input it reads (a rule set's or a value check's), or
// none when it read it. An input of the wrong shape is the caller's fault and still raises.
std::optional<std::string> refusalOf(const std::function<void()>& read);
forms::OrderFormTexts readOrderFormTexts(const nlohmann::json& args, std::string_view command);
ExpenseCategory readCategory(const InputReader& input);
Expense readExpense(const InputReader& input);
data::Patch<Expense> readExpensePatch(const InputReader& patch);
InventoryEntry readInventoryEntry(const InputReader& input);
Draw readDraw(const InputReader& input);
data::Patch<Draw> readDrawPatch(const InputReader& patch);
data::BackupRecordInput readBackupRecordInput(const InputReader& input);
// A shared setting as written: the monthly draw plan, when it reads as a number, is an amount.
void checkSharedSetting(const std::string& key, const std::string& value);

}  // namespace velmora::api
