#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api/command_registry.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"

namespace velmora::api {

// A dialog's save as one command. `save` reads what the dialog holds, checks it with the form's
// rules and writes it, answering what the dialog shows afterwards, or {refused: message} with
// nothing written. After a write the store brings in what it touched (`refresh`) and the answer
// gains `changes`: what a mirror of the store at the revision `since` lacks, as "store.snapshot"
// {since} gives it. So a save is one request, and the page needs no pull of its own.
using EntrySave = std::function<nlohmann::json(const nlohmann::json& args)>;
void addEntrySave(CommandRegistry& registry, std::string_view name, data::DataStore& store,
                  void (data::DataStore::*refresh)(), EntrySave save);

// The answer of a save that the checks refused.
nlohmann::json refusal(std::string_view message);

// The record a save rewrites: its `id` argument, none (absent or null) for a new record.
std::optional<Id> editedId(const nlohmann::json& args, std::string_view command);

// The saves of the entry dialogs and forms, each {input, id?, since} (the record as the dialog
// gathered it; `id` the record rewritten, none for a new one) → {changes}, or {refused} with the
// message of the rule or value check that refused the input:
// "products.save", "batches.save" (a new lot's input names its product), "expenses.save",
// "expenseCategories.save", "inventory.save" (new stock movements only), "draws.save".
void registerEntrySaves(CommandRegistry& registry, data::Repository& repository, data::DataStore& store);

}  // namespace velmora::api
