#pragma once

#include <cstdint>
#include <functional>

#include "core/api/command_registry.h"
#include "core/platform/platform.h"

namespace velmora::api {

// Milliseconds since 1970-01-01 UTC; attachment names carry them.
using EpochClock = std::function<std::int64_t()>;
std::int64_t systemEpochMilliseconds();

// What the entry dialogs ask of the core besides the repository:
// "calc.orderFigures" {lines: [{quantity, unitPrice}], discount, shippingIncome, paymentFee, quickSale?}
//   (the boxes' texts) → {lines: [{quantity, unitPrice, amount}], goods, discount, shippingIncome,
//   paymentFee, total};
// "calc.costFigures" {amounts: [text], quantity?: text} (a cost editor's boxes) → {total,
//   perPiece}: the amounts read as numbers and added, and that total per piece of the quantity
//   (0 without a quantity above 0);
// "attachments.pick" {kind: "receipt" | "image" | "logo"} → the stored copy's path, or null when
//   the dialog was cancelled;
// "attachments.imageDataUrl" {path} → the image as a "data:" URL, or null when it is not shown;
// "forms.checkInput" {kind: "product" | "expense" | "order" | "batch", input} → the message with which the
//   write of that input would be refused as it reads it (rule sets and value checks; references
//   are checked by the write), or null. The dialogs check before they show themselves busy.
void registerDialogCommands(CommandRegistry& registry, platform::Platform& platform,
                            EpochClock clock = systemEpochMilliseconds);

}  // namespace velmora::api
