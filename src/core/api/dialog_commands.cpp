/*
 * Registers the dialog commands on a CommandRegistry. Two of them turn a dialog's box texts into
 * figures. One runs the same input readers as the saves and answers only the refusal message. Two
 * reach the platform for attachments. Arguments are read with the bridge helpers, so a wrongly
 * shaped argument raises an ArgumentError naming the command constant, while a rule or value
 * refusal comes back as data. The attachment handlers hold the platform by reference, so it must
 * outlive the registry's handlers.
 */
#include "core/api/dialog_commands.h"

#include <chrono>

#include "bridge/arguments.h"
#include "core/api/input_readers.h"
#include "core/forms/attachments.h"
#include "core/forms/cost_figures.h"
#include "core/forms/order_figures.h"

namespace velmora::api {

using nlohmann::json;

namespace {

constexpr std::string_view kOrderFigures = "calc.orderFigures";
constexpr std::string_view kPick = "attachments.pick";
constexpr std::string_view kImageDataUrl = "attachments.imageDataUrl";
constexpr std::string_view kCheckInput = "forms.checkInput";
constexpr std::string_view kCostFigures = "calc.costFigures";

// Copies the computed figures field for field and keeps the lines in input order; each line's
// amount is taken as forms::orderFigures computed it, not worked out again here.
json toJson(const forms::OrderFigures& figures) {
    json lines = json::array();
    for (const auto& line : figures.lines) {
        lines.push_back({{"quantity", line.quantity}, {"unitPrice", line.unitPrice}, {"amount", line.amount}});
    }
    return {{"lines", std::move(lines)},        {"goods", figures.goods},
            {"discount", figures.discount},     {"shippingIncome", figures.shippingIncome},
            {"paymentFee", figures.paymentFee}, {"total", figures.total}};
}

// Reads the input as its write command does, and answers the refusal's message instead of raising
// it. An input of the wrong shape is the caller's fault and still raises.
json checkInput(const json& args) {
    // The kind is read before the input and before any check runs, so a missing or non-string kind
    // raises as an argument error whatever the input holds.
    const std::string kind = bridge::stringArg(args, "kind", kCheckInput);
    const InputReader input = InputReader::member(args, "input", kCheckInput);
    const auto refused = refusalOf([&] {
        if (kind == "product") {
            readProduct(input);
        } else if (kind == "expense") {
            readExpense(input);
        } else if (kind == "order") {
            readOrder(input);
        } else if (kind == "batch") {
            // A batch is read with its product only when the input carries productId, so checking
            // an edited lot, which has none, goes through the same reading as the update path of
            // batches.save.
            readBatch(input, input.has("productId"));
        } else {
            throw bridge::ArgumentError("kind", kCheckInput,
                                        "expected \"product\", \"expense\", \"order\" or \"batch\"");
        }
    });
    // A refusal answers its message as a JSON string, and an accepted input answers JSON null,
    // which tells the dialog the write may go ahead.
    return refused ? json(*refused) : json();
}

}  // namespace

std::int64_t systemEpochMilliseconds() {
    using namespace std::chrono;
    // Counts from the epoch of std::chrono::system_clock; this function is the default EpochClock
    // that registerDialogCommands receives.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void registerDialogCommands(CommandRegistry& registry, platform::Platform& platform, EpochClock clock) {
    // The texts go to forms::orderFigures unparsed, so reading the numbers and computing the
    // amounts happen there, not in this handler.
    registry.add(std::string(kOrderFigures),
                 [](const json& args) { return toJson(forms::orderFigures(readOrderFormTexts(args, kOrderFigures))); });

    registry.add(std::string(kCostFigures), [](const json& args) {
        std::vector<std::string> amounts;
        for (const json& amount : bridge::arrayArg(args, "amounts", kCostFigures)) {
            // Every amount must be a JSON string: a JSON number such as 1200 is refused as an
            // argument error rather than converted, since the cost editor sends its boxes' texts.
            if (!amount.is_string()) throw bridge::ArgumentError("amounts", kCostFigures, "expected texts");
            amounts.push_back(amount.get<std::string>());
        }
        const auto quantity = bridge::optionalStringArg(args, "quantity", kCostFigures);
        // An absent quantity is passed as an empty text, which forms::costFigures receives in
        // place of a quantity.
        const auto figures = forms::costFigures(amounts, quantity.value_or(""));
        return json{{"total", figures.total}, {"perPiece", figures.perPiece}};
    });

    registry.add(std::string(kCheckInput), checkInput);

    // The clock is moved into the handler, which then owns its copy; it is called once per pick,
    // and the result is passed to pickAttachment with the platform and kind.
    registry.add(std::string(kPick), [&platform, clock = std::move(clock)](const json& args) -> json {
        const std::string name = bridge::stringArg(args, "kind", kPick);
        const auto kind = forms::attachmentKindNamed(name);
        // Any name that forms::attachmentKindNamed does not map to a kind is refused here, before
        // pickAttachment or any dialog is reached.
        if (!kind) throw bridge::ArgumentError("kind", kPick, "expected \"receipt\", \"image\" or \"logo\"");
        const auto stored = forms::pickAttachment(platform, *kind, clock());
        // An empty result from pickAttachment, such as a cancelled dialog, answers JSON null
        // instead of a path.
        return stored ? json(*stored) : json();
    });

    registry.add(std::string(kImageDataUrl), [&platform](const json& args) -> json {
        const auto url = forms::imageDataUrl(platform, bridge::stringArg(args, "path", kImageDataUrl));
        // An image that yields no URL answers JSON null, so the page can show nothing for it.
        return url ? json(*url) : json();
    });
}

}  // namespace velmora::api
