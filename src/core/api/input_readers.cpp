/*
 * Turns the JSON input of the save and check commands into records, patches and settings changes.
 * InputReader wraps one JSON object together with its path and command, so every error names the
 * exact key, such as input.items[2].quantity. The column readers walk a record type's table
 * description and fill each caller-written column with the reader that matches its kind. Form rule
 * sets run first through guard, and whole-number checks throw std::invalid_argument, which
 * refusalOf turns into a message, while a wrongly shaped input raises an ArgumentError.
 */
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
    // A product patch carrying only a price is checked against the price rule alone, so rules for
    // fields it does not send cannot refuse it.
    forms::FormSchema narrowed;
    for (const auto& field : schema.fields) {
        if (record.contains(field.name)) narrowed.fields.push_back(field);
    }
    return narrowed;
}

void guard(const forms::FormSchema& schema, const json& record) { forms::requireValidRecord(schema, record); }

// A column's value read from its wire key with the bound of its kind. A record read whole leaves
// a flag that is absent or null at its default; a patch reads only the keys given, so a flag given
// must be one.
void readColumn(const InputReader& r, const data::ColumnDescription& column, std::string& value, bool) {
    // A date column goes through forms::requireDate, with kEmptyDateMessage as its refusal text.
    value = r.text(column.wire);
    if (column.kind == data::ColumnKind::Date) forms::requireDate(value, kEmptyDateMessage);
}
void readColumn(const InputReader& r, const data::ColumnDescription& column, std::optional<std::string>& value, bool) {
    // Only an explicit null reads as no value; the key itself must be present, since nullableText
    // requires it.
    value = r.nullableText(column.wire);
    forms::requireOptionalDate(value);
}
void readColumn(const InputReader& r, const data::ColumnDescription& column, std::int64_t& value, bool) {
    // Yen columns get the amount limit and Count columns the quantity limit, each with its own
    // fraction message; every other integer column is read as a whole number with neither.
    switch (column.kind) {
        case data::ColumnKind::Yen:
            value = r.amount(column.wire, kFractionalAmountMessage);
            break;
        case data::ColumnKind::Count:
            value = r.quantity(column.wire, kFractionalQuantityMessage);
            break;
        default:
            value = r.integer(column.wire);
    }
}
void readColumn(const InputReader& r, const data::ColumnDescription& column, std::optional<Id>& value, bool) {
    value = r.nullableId(column.wire);
}
void readColumn(const InputReader& r, const data::ColumnDescription& column, bool& value, bool whole) {
    // A patch requires a boolean for every flag key it gives; a whole record leaves the member at
    // its default when the flag is absent or null.
    if (!whole) {
        value = r.flag(column.wire);
    } else if (const auto given = r.optionalFlag(column.wire)) {
        value = *given;
    }
}
void readColumn(const InputReader& r, const data::ColumnDescription& column, AllocationRatios& value, bool) {
    value = r.ratios(column.wire);
}

// The columns a caller writes, in the table's order, into `record`; with a patch, only the keys
// given, each noted in the patch.
template <class Record>
void readColumns(const InputReader& r, Record& record, data::Patch<Record>* patch = nullptr) {
    const auto& table = data::tableOf<Record>().table;
    data::forEachMember(data::tableOf<Record>(), [&](const data::ColumnDescription& column, auto member) {
        // Columns for which data::callerWrites is false are skipped, both for whole records and
        // for patches.
        if (!data::callerWrites(column.kind)) return;
        if (patch) {
            // A patch marks a column's index only when its key is present and then reads it;
            // absent keys stay unmarked and at their default value.
            if (!r.has(column.wire)) return;
            patch->give(table.indexOf(column));
        }
        // patch == nullptr tells the flag reader whether a missing flag may fall back to its
        // default.
        readColumn(r, column, record.*member, patch == nullptr);
    });
}

template <class Record>
Record readRecord(const InputReader& r) {
    Record record;
    readColumns(r, record);
    return record;
}

template <class Record>
data::Patch<Record> readPatch(const InputReader& r) {
    data::Patch<Record> patch;
    readColumns(r, patch.values, &patch);
    return patch;
}

// A list of child records, each read whole.
template <class Child>
std::vector<Child> readChildren(const InputReader& r, std::string_view name) {
    std::vector<Child> children;
    // Each child is read through readRecord with no rule set, so only the column checks and limits
    // apply to it.
    for (const auto& child : r.objects(name)) children.push_back(readRecord<Child>(child));
    return children;
}

// The keys that readSettingsPatch maps to typed members; any other key is kept in otherKeys.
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
    // The check happens at construction, so every accessor can treat object_ as an object.
    if (!object_.is_object()) throw ArgumentError(path_, command_, "expected an object");
}

InputReader InputReader::member(const json& args, std::string_view name, std::string_view command) {
    return {bridge::objectArg(args, name, command), std::string(name), command};
}

std::string InputReader::pathOf(std::string_view name) const {
    // A top-level reader's path is its member name, so errors read as, for example, input.price or
    // input.items[0].price.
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
    // Only a floating JSON number with a fractional part is refused: 2.5 is, while 2.0 and any
    // JSON integer pass. Without a message nothing is checked.
    if (fractionMessage && v.is_number_float() && std::trunc(v.get<double>()) != v.get<double>()) {
        // std::invalid_argument is one of the two exceptions refusalOf catches, so a fraction
        // becomes a refusal message rather than an argument error.
        throw std::invalid_argument(std::string(*fractionMessage));
    }
}

std::int64_t InputReader::integer(std::string_view name, std::optional<std::string_view> fractionMessage) const {
    refuseFraction(name, fractionMessage);
    return bridge::wholeNumber(value(name), pathOf(name), command_);
}

std::int64_t InputReader::bounded(std::string_view name, std::optional<std::string_view> fractionMessage,
                                  void (*requireWithinLimit)(const json&)) const {
    // The fraction check comes first so a fraction gets its specific message, and the limit is
    // then checked on the raw JSON before integer converts it.
    refuseFraction(name, fractionMessage);
    requireWithinLimit(value(name));
    // integer is called without a fraction message, since the fraction was already dealt with
    // above.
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
    // Unlike nullableText, an absent key also reads as no value here.
    if (!has(name) || value(name).is_null()) return std::nullopt;
    return flag(name);
}

AllocationRatios InputReader::ratios(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_object()) throw ArgumentError(pathOf(name), command_, "expected an object");
    AllocationRatios out;
    for (const auto& [key, weight] : v.items()) {
        // Each weight must be a JSON number and is read as a double whether it is whole or
        // fractional; the keys themselves are not checked here.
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
        // The InputReader constructor refuses any element that is not an object and names its
        // index, for example input.items[3].
        readers.emplace_back(list[i], pathOf(name) + "[" + std::to_string(i) + "]", command_);
    }
    return readers;
}

data::SettingsPatch readSettingsPatch(const InputReader& patch) {
    try {
        // Checked only against the keys present, as the other patches are.
        guard(presentFields(forms::settingsSchema(), patch.record()), patch.record());
    } catch (const forms::FormValidationError& e) {
        // The settings screen and the wizard report the whole failure list.
        throw std::runtime_error(forms::failureListText(e.failures()));
    }
    const auto text = [](const InputReader& r, std::string_view name) { return r.text(name); };
    const auto flag = [](const InputReader& r, std::string_view name) { return r.flag(name); };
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
    // Unknown keys are kept: strings as they are, numbers and booleans as their JSON text, so 12
    // becomes "12" and true becomes "true"; null, arrays and objects raise.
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

Product readProduct(const InputReader& input) {
    // A whole product is checked against the full rule set before any column is read.
    guard(forms::productSchema(), input.record());
    return readRecord<Product>(input);
}

data::Patch<Product> readProductPatch(const InputReader& patch) {
    guard(presentFields(forms::productSchema(), patch.record()), patch.record());
    return readPatch<Product>(patch);
}

std::vector<CostItem> readCostItems(const InputReader& args, std::string_view name) {
    return readChildren<CostItem>(args, name);
}

ProductionBatch readBatch(const InputReader& input, bool withProduct) {
    // A fractional quantity gets the whole-number message, not the rule set's generic one.
    if (input.has("quantity")) input.refuseFraction("quantity", kFractionalQuantityMessage);
    guard(forms::batchSchema(), input.record());
    ProductionBatch lot;
    // productId is read apart from the columns and before them; on the update path it is never
    // read.
    if (withProduct) lot.productId = input.integer("productId");
    readColumns(input, lot);
    lot.costItems = readChildren<BatchCostItem>(input, "costItems");
    return lot;
}

std::optional<std::string> refusalOf(const std::function<void()>& read) {
    try {
        // Only the two refusal types are caught, and any other exception, std::runtime_error
        // included, propagates to the caller.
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
    // Each line must be an object holding string quantity and unitPrice; an error names the line
    // by its index, for example lines[1].
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string path = "lines[" + std::to_string(i) + "]";
        if (!lines[i].is_object()) throw bridge::ArgumentError(path, command, "expected an object");
        form.lines.push_back(
            {bridge::stringArg(lines[i], "quantity", command), bridge::stringArg(lines[i], "unitPrice", command)});
    }
    form.discount = bridge::stringArg(args, "discount", command);
    form.shippingIncome = bridge::stringArg(args, "shippingIncome", command);
    form.paymentFee = bridge::stringArg(args, "paymentFee", command);
    // quickSale defaults to false when it is absent.
    form.quickSale = bridge::boolArg(args, "quickSale", command, false);
    return form;
}

Order readOrder(const InputReader& input) {
    // An order has no rule-set guard here; its columns and items go through the column checks
    // only.
    auto order = readRecord<Order>(input);
    order.items = readChildren<OrderItem>(input, "items");
    return order;
}

ExpenseCategory readCategory(const InputReader& input) { return readRecord<ExpenseCategory>(input); }

Expense readExpense(const InputReader& input) {
    guard(forms::expenseSchema(), input.record());
    return readRecord<Expense>(input);
}

data::Patch<Expense> readExpensePatch(const InputReader& patch) {
    guard(presentFields(forms::expenseSchema(), patch.record()), patch.record());
    return readPatch<Expense>(patch);
}

InventoryEntry readInventoryEntry(const InputReader& input) { return readRecord<InventoryEntry>(input); }

Draw readDraw(const InputReader& input) { return readRecord<Draw>(input); }

// A draw patch, like a whole draw, is read with no rule-set guard.
data::Patch<Draw> readDrawPatch(const InputReader& patch) { return readPatch<Draw>(patch); }

data::BackupRecordInput readBackupRecordInput(const InputReader& input) {
    // All four keys are required, and size is a whole number with no limit check.
    return {input.text("fileName"), input.text("filePath"), input.text("kind"), input.integer("size")};
}

void checkSharedSetting(const std::string& key, const std::string& value) {
    // Only draw_plan_monthly is checked; every other shared setting is accepted as it is.
    if (key != "draw_plan_monthly") return;
    // A text that is no number reads as no plan; the screen refuses it before it is written.
    if (const auto plan = data::parseDecimal(value)) forms::requireAmountWithinLimit(*plan);
}

}  // namespace velmora::api
