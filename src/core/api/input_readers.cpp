#include "core/api/input_readers.h"

#include <cmath>
#include <stdexcept>

#include "bridge/arguments.h"
#include "core/data/value_readers.h"
#include "core/forms/form_schemas.h"
#include "core/forms/write_limits.h"

namespace velmora::api {

using bridge::ArgumentError;
using nlohmann::json;

namespace {

// The rule set narrowed to the fields the record holds: a patch is checked on what it writes.
forms::FormSchema presentFields(const forms::FormSchema& schema, const json& record) {
    forms::FormSchema narrowed;
    for (const auto& field : schema.fields) {
        if (record.contains(field.name)) narrowed.fields.push_back(field);
    }
    return narrowed;
}

void guard(const forms::FormSchema& schema, const json& record) { forms::requireValidRecord(schema, record); }

// Field readers in the shape ifPresent takes.
const auto text = [](const InputReader& r, std::string_view name) { return r.text(name); };
const auto amount = [](const InputReader& r, std::string_view name) { return r.amount(name); };
const auto date = [](const InputReader& r, std::string_view name) {
    std::string day = r.text(name);
    forms::requireDate(day, kEmptyDateMessage);
    return day;
};
const auto optionalDate = [](const InputReader& r, std::string_view name) {
    std::optional<std::string> day = r.nullableText(name);
    forms::requireOptionalDate(day);
    return day;
};
const auto nullableId = [](const InputReader& r, std::string_view name) { return r.nullableId(name); };
const auto flag = [](const InputReader& r, std::string_view name) { return r.flag(name); };
const auto ratios = [](const InputReader& r, std::string_view name) {
    return std::optional<AllocationRatios>(r.ratios(name));
};

constexpr const char* kSettingsKeys[] = {"companyName", "currency",       "fiscalStartMonth", "logoPath",
                                         "themeMode",   "backupSchedule", "backupRetention",  "setupComplete"};

bool isSettingsKey(const std::string& key) {
    for (const char* known : kSettingsKeys) {
        if (key == known) return true;
    }
    return false;
}

}  // namespace

InputReader::InputReader(const json& object, std::string path, std::string_view command)
    : object_(object), path_(std::move(path)), command_(command) {
    if (!object_.is_object()) throw ArgumentError(path_, command_, "expected an object");
}

InputReader InputReader::member(const json& args, std::string_view name, std::string_view command) {
    return {bridge::objectArg(args, name, command), std::string(name), command};
}

std::string InputReader::pathOf(std::string_view name) const {
    return path_.empty() ? std::string(name) : path_ + "." + std::string(name);
}

bool InputReader::has(std::string_view name) const { return object_.contains(name); }

const json& InputReader::value(std::string_view name) const {
    const auto it = object_.find(name);
    if (it == object_.end()) throw ArgumentError(pathOf(name), command_, "missing required key " + pathOf(name));
    return *it;
}

std::string InputReader::text(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_string()) throw ArgumentError(pathOf(name), command_, "expected a string");
    return v.get<std::string>();
}

std::optional<std::string> InputReader::nullableText(std::string_view name) const {
    if (value(name).is_null()) return std::nullopt;
    return text(name);
}

void InputReader::refuseFraction(std::string_view name, std::optional<std::string_view> fractionMessage) const {
    const json& v = value(name);
    if (fractionMessage && v.is_number_float() && std::trunc(v.get<double>()) != v.get<double>()) {
        throw std::invalid_argument(std::string(*fractionMessage));
    }
}

std::int64_t InputReader::integer(std::string_view name, std::optional<std::string_view> fractionMessage) const {
    refuseFraction(name, fractionMessage);
    return bridge::wholeNumber(value(name), pathOf(name), command_);
}

std::int64_t InputReader::bounded(std::string_view name, std::optional<std::string_view> fractionMessage,
                                  void (*requireWithinLimit)(const json&)) const {
    refuseFraction(name, fractionMessage);
    requireWithinLimit(value(name));
    return integer(name);
}

std::int64_t InputReader::amount(std::string_view name, std::optional<std::string_view> fractionMessage) const {
    return bounded(name, fractionMessage, forms::requireAmountWithinLimit);
}

std::int64_t InputReader::quantity(std::string_view name, std::optional<std::string_view> fractionMessage) const {
    return bounded(name, fractionMessage, forms::requireQuantityWithinLimit);
}

std::optional<Id> InputReader::nullableId(std::string_view name) const {
    if (value(name).is_null()) return std::nullopt;
    return integer(name);
}

bool InputReader::flag(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_boolean()) throw ArgumentError(pathOf(name), command_, "expected a boolean");
    return v.get<bool>();
}

std::optional<bool> InputReader::optionalFlag(std::string_view name) const {
    if (!has(name) || value(name).is_null()) return std::nullopt;
    return flag(name);
}

AllocationRatios InputReader::ratios(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_object()) throw ArgumentError(pathOf(name), command_, "expected an object");
    AllocationRatios out;
    for (const auto& [key, weight] : v.items()) {
        if (!weight.is_number()) throw ArgumentError(pathOf(name) + "." + key, command_, "expected a number");
        out[key] = weight.get<double>();
    }
    return out;
}

std::vector<InputReader> InputReader::objects(std::string_view name) const {
    const json& list = value(name);
    if (!list.is_array()) throw ArgumentError(pathOf(name), command_, "expected an array");
    std::vector<InputReader> readers;
    readers.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        readers.emplace_back(list[i], pathOf(name) + "[" + std::to_string(i) + "]", command_);
    }
    return readers;
}

data::SettingsPatch readSettingsPatch(const InputReader& patch) {
    try {
        guard(presentFields(forms::settingsSchema(), patch.record()), patch.record());
    } catch (const forms::FormValidationError& e) {
        // The settings screen and the wizard report the whole failure list.
        throw std::runtime_error(forms::failureListText(e.failures()));
    }
    const auto smallInteger = [](const InputReader& r, std::string_view name) {
        return static_cast<int>(r.integer(name));  // within 1-365 by the rule set
    };
    data::SettingsPatch out;
    out.companyName = patch.ifPresent("companyName", text);
    out.currency = patch.ifPresent("currency", text);
    out.fiscalStartMonth = patch.ifPresent("fiscalStartMonth", smallInteger);
    out.logoPath = patch.ifPresent("logoPath", text);
    out.themeMode = patch.ifPresent("themeMode", text);
    out.backupSchedule = patch.ifPresent("backupSchedule", text);
    out.backupRetention = patch.ifPresent("backupRetention", smallInteger);
    out.setupComplete = patch.ifPresent("setupComplete", flag);
    for (const auto& [key, value] : patch.record().items()) {
        if (isSettingsKey(key)) continue;
        if (value.is_string()) {
            out.otherKeys.emplace_back(key, value.get<std::string>());
        } else if (value.is_number() || value.is_boolean()) {
            out.otherKeys.emplace_back(key, value.dump());
        } else {
            throw ArgumentError("patch." + key, patch.command(), "expected a string, number or boolean");
        }
    }
    return out;
}

data::ProductInput readProductInput(const InputReader& input) {
    guard(forms::productSchema(), input.record());
    data::ProductInput out;
    out.productId = input.text("productId");
    out.sku = input.text("sku");
    out.name = input.text("name");
    out.category = input.text("category");
    out.variation = input.text("variation");
    out.size = input.text("size");
    out.color = input.text("color");
    out.price = input.amount("price");
    out.imagePath = input.text("imagePath");
    out.memo = input.text("memo");
    out.saleStartDate = optionalDate(input, "saleStartDate");
    out.saleEndDate = optionalDate(input, "saleEndDate");
    out.isActive = input.optionalFlag("isActive");
    out.costMethod = input.text("costMethod");
    out.breakEvenInitialCost = input.amount("breakEvenInitialCost");
    return out;
}

data::ProductPatch readProductPatch(const InputReader& patch) {
    guard(presentFields(forms::productSchema(), patch.record()), patch.record());
    data::ProductPatch out;
    out.productId = patch.ifPresent("productId", text);
    out.sku = patch.ifPresent("sku", text);
    out.name = patch.ifPresent("name", text);
    out.category = patch.ifPresent("category", text);
    out.variation = patch.ifPresent("variation", text);
    out.size = patch.ifPresent("size", text);
    out.color = patch.ifPresent("color", text);
    out.price = patch.ifPresent("price", amount);
    out.imagePath = patch.ifPresent("imagePath", text);
    out.memo = patch.ifPresent("memo", text);
    out.saleStartDate = patch.ifPresent("saleStartDate", optionalDate);
    out.saleEndDate = patch.ifPresent("saleEndDate", optionalDate);
    out.isActive = patch.ifPresent("isActive", flag);
    out.costMethod = patch.ifPresent("costMethod", text);
    out.breakEvenInitialCost = patch.ifPresent("breakEvenInitialCost", amount);
    return out;
}

std::vector<data::CostItemInput> readCostItems(const InputReader& args, std::string_view name) {
    std::vector<data::CostItemInput> items;
    for (const auto& item : args.objects(name))
        items.push_back({item.text("label"), item.amount("unitAmount", kFractionalAmountMessage)});
    return items;
}

data::BatchInput readBatchInput(const InputReader& input, bool withProduct) {
    // A fractional quantity gets the whole-number message, not the rule set's generic one.
    if (input.has("quantity")) input.refuseFraction("quantity", kFractionalQuantityMessage);
    guard(forms::batchSchema(), input.record());
    data::BatchInput out;
    if (withProduct) out.productId = input.integer("productId");
    out.batchName = input.text("batchName");
    out.quantity = input.quantity("quantity");
    out.note = input.text("note");
    for (const auto& item : input.objects("costItems")) {
        out.costItems.push_back({item.text("label"), item.amount("amount", kFractionalAmountMessage)});
    }
    return out;
}

std::optional<std::string> refusalOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const forms::FormValidationError& refused) {
        return refused.what();
    } catch (const std::invalid_argument& refused) {
        return refused.what();
    }
    return std::nullopt;
}

forms::OrderFormTexts readOrderFormTexts(const json& args, std::string_view command) {
    forms::OrderFormTexts form;
    const json& lines = bridge::arrayArg(args, "lines", command);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string path = "lines[" + std::to_string(i) + "]";
        if (!lines[i].is_object()) throw bridge::ArgumentError(path, command, "expected an object");
        form.lines.push_back(
            {bridge::stringArg(lines[i], "quantity", command), bridge::stringArg(lines[i], "unitPrice", command)});
    }
    form.discount = bridge::stringArg(args, "discount", command);
    form.shippingIncome = bridge::stringArg(args, "shippingIncome", command);
    form.paymentFee = bridge::stringArg(args, "paymentFee", command);
    form.quickSale = bridge::boolArg(args, "quickSale", command, false);
    return form;
}

data::OrderInput readOrderInput(const InputReader& input) {
    data::OrderInput out;
    out.orderNumber = input.text("orderNumber");
    out.orderDate = date(input, "orderDate");
    out.status = input.text("status");
    out.channel = input.text("channel");
    out.paymentMethod = input.text("paymentMethod");
    out.customerName = input.text("customerName");
    out.shippingIncome = input.amount("shippingIncome", kFractionalAmountMessage);
    out.discount = input.amount("discount", kFractionalAmountMessage);
    out.paymentFee = input.amount("paymentFee", kFractionalAmountMessage);
    out.memo = input.text("memo");
    for (const auto& item : input.objects("items")) {
        out.items.push_back({item.integer("productId"), item.text("variant"),
                             item.quantity("quantity", kFractionalQuantityMessage),
                             item.amount("unitPrice", kFractionalAmountMessage)});
    }
    return out;
}

data::ExpenseCategoryInput readCategoryInput(const InputReader& input) {
    return {input.text("name"), input.text("kind")};
}

data::ExpenseInput readExpenseInput(const InputReader& input) {
    guard(forms::expenseSchema(), input.record());
    data::ExpenseInput out;
    out.expenseDate = date(input, "expenseDate");
    out.amount = input.amount("amount");
    out.categoryId = input.nullableId("categoryId");
    out.payee = input.text("payee");
    out.paymentMethod = input.text("paymentMethod");
    out.productId = input.nullableId("productId");
    out.batchId = input.nullableId("batchId");
    out.isCommon = input.flag("isCommon");
    out.allocationMethod = input.text("allocationMethod");
    out.allocationRatios = input.ratios("allocationRatios");
    out.receiptPath = input.text("receiptPath");
    out.memo = input.text("memo");
    return out;
}

data::ExpensePatch readExpensePatch(const InputReader& patch) {
    guard(presentFields(forms::expenseSchema(), patch.record()), patch.record());
    data::ExpensePatch out;
    out.expenseDate = patch.ifPresent("expenseDate", date);
    out.amount = patch.ifPresent("amount", amount);
    out.categoryId = patch.ifPresent("categoryId", nullableId);
    out.payee = patch.ifPresent("payee", text);
    out.paymentMethod = patch.ifPresent("paymentMethod", text);
    out.productId = patch.ifPresent("productId", nullableId);
    out.batchId = patch.ifPresent("batchId", nullableId);
    out.isCommon = patch.ifPresent("isCommon", flag);
    out.allocationMethod = patch.ifPresent("allocationMethod", text);
    out.allocationRatios = patch.ifPresent("allocationRatios", ratios);
    out.receiptPath = patch.ifPresent("receiptPath", text);
    out.memo = patch.ifPresent("memo", text);
    return out;
}

data::InventoryEntryInput readInventoryEntryInput(const InputReader& input) {
    return {input.integer("productId"), date(input, "entryDate"), input.text("type"),
            input.quantity("quantity", kFractionalQuantityMessage), input.text("note")};
}

data::DrawInput readDrawInput(const InputReader& input) {
    return {date(input, "drawDate"), input.text("kind"), input.amount("amount", kFractionalAmountMessage),
            input.text("method"), input.text("note")};
}

data::DrawPatch readDrawPatch(const InputReader& patch) {
    data::DrawPatch out;
    out.drawDate = patch.ifPresent("drawDate", date);
    out.kind = patch.ifPresent("kind", text);
    out.amount = patch.ifPresent(
        "amount", [](const InputReader& r, std::string_view name) { return r.amount(name, kFractionalAmountMessage); });
    out.method = patch.ifPresent("method", text);
    out.note = patch.ifPresent("note", text);
    return out;
}

data::BackupRecordInput readBackupRecordInput(const InputReader& input) {
    return {input.text("fileName"), input.text("filePath"), input.text("kind"), input.integer("size")};
}

void checkSharedSetting(const std::string& key, const std::string& value) {
    if (key != "draw_plan_monthly") return;
    // A text that is no number reads as no plan; the screen refuses it before it is written.
    if (const auto plan = data::parseDecimal(value)) forms::requireAmountWithinLimit(*plan);
}

}  // namespace velmora::api
