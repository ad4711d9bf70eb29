#pragma once

#include "core/api/command_registry.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"

namespace velmora::api {

// The save of the quick-sale and order dialogs, one command from what their boxes hold to the
// written order and the store brought up to date:
// "orders.save" {orderDate, status?, channel, paymentMethod, customerName, memo,
//   lines: [{productId, quantity, unitPrice}], discount, shippingIncome, paymentFee, quickSale?,
//   id?, since} (the boxes' texts; `id` the order to rewrite; `since` the revision of the caller's
//   mirror of the store)
//   → {orderNumber, total, changes} (`total` over the lines saved; `changes` what the mirror lacks,
//   as "store.snapshot" {since} gives it), or {refused: message} when the form's checks refuse it,
//   with nothing written.
// The quick sale is one paid order of one line whose quantity counts as at least 1; the order
// keeps the lines with a product and a quantity above 0. A new order's number is drawn from the
// store right before its write, in the same command: nothing else reaches the database between.
void registerOrderCommands(CommandRegistry& registry, data::Repository& repository, data::DataStore& store);

}  // namespace velmora::api
