#pragma once

// The rule sets of the entry forms: the application settings, the product dialog, the lot form and
// the expense dialog. Each is checked with checkRecord or guarded with requireValidRecord.

#include "core/forms/form_rules.h"

namespace velmora::forms {

// The longest product name, in UTF-16 code units.
inline constexpr std::size_t kProductNameLimit = 120;

const FormSchema& settingsSchema();
const FormSchema& productSchema();
const FormSchema& batchSchema();
const FormSchema& expenseSchema();

}  // namespace velmora::forms
