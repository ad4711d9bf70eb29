#pragma once

#include "core/api/command_registry.h"
#include "core/data/data_store.h"

namespace velmora::api {

// Registers the data store's actions as "store.refresh", "store.refreshProducts", … (each
// answering null once done) and "store.snapshot" {fields?} or {since}: the state, only the named
// fields, or what changed since a revision the page holds.
void registerStoreCommands(CommandRegistry& registry, data::DataStore& store);

}  // namespace velmora::api
