#pragma once

#include "core/api/command_registry.h"
#include "core/data/repository.h"

namespace velmora::api {

// Registers every repository operation as "repository.<operation>", its arguments named after the
// operation's parameters ({input}, {id, patch}, {productId, items} …), its result the records'
// JSON (null for operations that return nothing).
void registerRepositoryCommands(CommandRegistry& registry, data::Repository& repository);

}  // namespace velmora::api
