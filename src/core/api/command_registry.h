#pragma once

// The core's application commands by name ("repository.createExpense", "store.refresh", …).

#include "common/command_table.h"

namespace velmora::api {

using CommandRegistry = CommandTable;

}  // namespace velmora::api
