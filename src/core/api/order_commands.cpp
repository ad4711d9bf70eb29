/*
 * Turns the texts of the quick-sale and order dialogs into one order record and writes it.
 * readSaveForm gathers the box texts and each line's product choice, and orderFigures turns them
 * into numbers. Lines without a chosen product or a quantity above 0 are dropped, readOrder checks
 * the record, and the repository creates or rewrites the order. Form refusals come back as
 * {refused} before anything is written; malformed arguments and a missing edited order throw
 * instead. addEntrySave is given DataStore::refreshSales as this save's refresh.
 */
#include "core/api/order_commands.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bridge/arguments.h"
#include "core/api/entry_saves.h"
#include "core/api/input_readers.h"
#include "core/forms/number_text.h"
#include "core/forms/order_figures.h"

namespace velmora::api {

using nlohmann::json;

namespace {

constexpr std::string_view kSave = "orders.save";

constexpr std::string_view kNoProductMessage = "商品を選択してください";
constexpr std::string_view kNoAmountMessage = "売上金額が0円です。数量と単価を確認してください";
constexpr std::string_view kNoLineMessage = "商品明細を1行以上入力してください";

// A choice box holds a record when its text reads as a whole number above 0.
std::optional<double> chosenId(const std::string& text) {
    const double value = forms::readNumberText(text);
    // Only a whole value above 0 is kept: 12 gives id 12, while 0, a negative value or 1.5 give no
    // id.
    if (value > 0 && std::floor(value) == value) return value;
    return std::nullopt;
}

struct SaveForm {
    forms::OrderFormTexts texts;
    // One entry per element of "lines", in their order, so index i here and in the line figures
    // refers to the same form line.
    std::vector<std::string> productIds;  // per line
};

SaveForm readSaveForm(const json& args) {
    SaveForm form{readOrderFormTexts(args, kSave), {}};
    for (const json& line : bridge::arrayArg(args, "lines", kSave))
        form.productIds.push_back(bridge::stringArg(line, "productId", kSave));
    return form;
}

}  // namespace

void registerOrderCommands(CommandRegistry& registry, data::Repository& repository, data::DataStore& store) {
    addEntrySave(
        registry, kSave, store, &data::DataStore::refreshSales, [&repository, &store](const json& args) -> json {
            const SaveForm form = readSaveForm(args);
            const bool quickSale = form.texts.quickSale;
            const std::optional<Id> edited = editedId(args, kSave);
            // Checked before any figures. A quick sale must carry exactly one line and no id;
            // breaking that is an argument error that throws, not a refusal shown to the user.
            if (quickSale && (form.productIds.size() != 1 || edited))
                throw bridge::ArgumentError("lines", kSave, "expected one line for a new quick sale");

            // Figures over every line, kept or not: the quick sale's goods check below uses these.
            const forms::OrderFigures all = forms::orderFigures(form.texts);
            forms::OrderFormTexts savedTexts = form.texts;
            // savedTexts starts with no lines and receives only the kept ones, so the answer's
            // total covers just the lines that are saved.
            savedTexts.lines.clear();
            json items = json::array();
            for (std::size_t i = 0; i < form.productIds.size(); ++i) {
                const auto productId = chosenId(form.productIds[i]);
                // A line lacking a product id above 0 or a quantity above 0 is skipped silently
                // rather than refused.
                if (!productId || !(all.lines[i].quantity > 0)) continue;
                savedTexts.lines.push_back(form.texts.lines[i]);
                items.push_back({{"productId", *productId},
                                 {"variant", ""},
                                 {"quantity", all.lines[i].quantity},
                                 {"unitPrice", all.lines[i].unitPrice}});
            }
            // A quick sale is refused when no line is kept or the goods amount is not above 0; an
            // order is refused only when no line is kept.
            if (quickSale) {
                if (items.empty()) return refusal(kNoProductMessage);
                if (!(all.goods > 0)) return refusal(kNoAmountMessage);
            } else if (items.empty()) {
                return refusal(kNoLineMessage);
            }

            // orderNumber stays empty here and is filled in after reading, from the stored order
            // or from the store's next number.
            const json record{
                {"orderNumber", ""},
                {"orderDate", bridge::stringArg(args, "orderDate", kSave)},
                {"status", quickSale ? "paid" : bridge::stringArg(args, "status", kSave)},
                {"channel", bridge::stringArg(args, "channel", kSave)},
                {"paymentMethod", bridge::stringArg(args, "paymentMethod", kSave)},
                {"customerName", std::string(forms::trimBlanks(bridge::stringArg(args, "customerName", kSave)))},
                {"shippingIncome", all.shippingIncome},
                {"discount", all.discount},
                {"paymentFee", all.paymentFee},
                {"memo", bridge::stringArg(args, "memo", kSave)},
                {"items", std::move(items)}};
            Order input;
            // A refusal raised while reading the record becomes the command's {refused} answer;
            // nothing has been written at this point.
            if (const auto refused = refusalOf([&] { input = readOrder(InputReader(record, "input", kSave)); }))
                return refusal(*refused);

            // A rewrite keeps the number the stored order already has; an id that matches no
            // stored order throws MissingRecordError.
            if (edited) {
                const auto stored = repository.listOrdersByIds({*edited});
                if (stored.empty()) throw data::MissingRecordError(std::string(data::kOrderNotFoundMessage));
                input.orderNumber = stored.front().orderNumber;
                repository.updateOrder(*edited, input);
            } else {
                // Drawn right before createOrder within the same command, so no other write can
                // take the number in between.
                input.orderNumber = store.nextOrderNumber();
                repository.createOrder(input);
            }
            return {{"orderNumber", input.orderNumber}, {"total", forms::orderFigures(savedTexts).total}};
        });
}

}  // namespace velmora::api
