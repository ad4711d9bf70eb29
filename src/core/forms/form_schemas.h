#pragma once

// The rule sets of the entry forms: the application settings, the product dialog, the lot form and
// the expense dialog. Each is checked with checkRecord or guarded with requireValidRecord.

#include "core/forms/form_rules.h"

namespace velmora::forms {

const FormSchema& settingsSchema();
const FormSchema& productSchema();
const FormSchema& batchSchema();
const FormSchema& expenseSchema();

}  // namespace velmora::forms
