/*
 * Builds the save commands of the entry dialogs. Each reads the dialog's input through the input
 * readers and writes it through the Repository, and addEntrySave then refreshes the DataStore and
 * attaches the changes since the caller's revision. A refusal thrown while reading becomes a
 * {refused} answer before anything is written, and addEntrySave skips the refresh when it sees
 * that key. createOrUpdate picks the create or update path from the id argument, so one command
 * serves new and edited records. The Repository and DataStore are captured by reference and must
 * outlive the registry.
 */
#include "core/api/entry_saves.h"

#include <string>
#include <utility>

#include "bridge/arguments.h"
#include "core/api/input_readers.h"

namespace velmora::api {

using nlohmann::json;

namespace {

// Reads the input with `read` and writes what it read with `write`; a refused input answers its
// message and writes nothing.
template <class Read, class Write>
json readAndWrite(const InputReader& input, Read read, Write write) {
    // The value sits in an optional because it is assigned inside the refusal lambda; the record
    // type then needs no default constructor, and it holds a value only when read returned.
    std::optional<decltype(read(input))> value;
    // A refused read returns before write is called, so nothing reaches the repository; exceptions
    // other than the two kinds refusalOf catches propagate to the caller.
    if (const auto refused = refusalOf([&] { value = read(input); })) return refusal(*refused);
    write(*value);
    // An empty object rather than null, so that addEntrySave can add its changes key to it.
    return json::object();
}

// The save of a record that a dialog creates, or rewrites when handed its id.
template <class Input, class Patch>
EntrySave createOrUpdate(std::string_view name, data::Repository& repo, Input (*readInput)(const InputReader&),
                         Id (data::Repository::*create)(const Input&), Patch (*readPatch)(const InputReader&),
                         void (data::Repository::*update)(Id, const Patch&)) {
    // The function and member pointers are captured by value and the repository by reference;
    // because the readers are plain function pointers, readBatch is adapted through the two small
    // wrappers below.
    return [=, &repo](const json& args) {
        const InputReader input = InputReader::member(args, "input", name);
        // An id that is present and not null selects the patch reader and update; otherwise the
        // whole-record reader and create run. The id that create returns is dropped, so the client
        // sees the new record only through changes.
        if (const auto id = editedId(args, name))
            return readAndWrite(input, readPatch, [&](const Patch& patch) { (repo.*update)(*id, patch); });
        return readAndWrite(input, readInput, [&](const Input& record) { (repo.*create)(record); });
    };
}

constexpr std::string_view kProducts = "products.save";
constexpr std::string_view kBatches = "batches.save";
constexpr std::string_view kExpenses = "expenses.save";
constexpr std::string_view kCategories = "expenseCategories.save";
constexpr std::string_view kInventory = "inventory.save";
constexpr std::string_view kDraws = "draws.save";

// These wrappers fix withProduct: a new lot must name its product, while an update reads no
// productId at all.
ProductionBatch readNewBatch(const InputReader& input) { return readBatch(input, true); }
ProductionBatch readBatchUpdate(const InputReader& input) { return readBatch(input, false); }

}  // namespace

json refusal(std::string_view message) { return {{"refused", std::string(message)}}; }

std::optional<Id> editedId(const json& args, std::string_view command) {
    // An absent id and an explicit null both mean a new record; any other value must be an
    // integer, or integerArg raises.
    if (!args.contains("id") || args["id"].is_null()) return std::nullopt;
    return bridge::integerArg(args, "id", command);
}

void addEntrySave(CommandRegistry& registry, std::string_view name, data::DataStore& store,
                  void (data::DataStore::*refresh)(), EntrySave save) {
    // name is a string_view captured by value, so the text it views must outlive the handler;
    // every call in this file passes one of the constexpr constants.
    registry.add(std::string(name), [name, &store, refresh, save = std::move(save)](const json& args) {
        const auto since = bridge::integerArg(args, "since", name);
        // since is checked before save runs, so a bad revision raises without anything being
        // written.
        if (since < 0) throw bridge::ArgumentError("since", name, "expected a revision (0 or more)");
        json answer = save(args);
        // A refused answer is returned as it is, with no refresh and no changes key.
        if (answer.contains("refused")) return answer;
        (store.*refresh)();
        // The cast cannot wrap, because negative revisions were refused above.
        answer["changes"] = store.changesSince(static_cast<std::uint64_t>(since));
        return answer;
    });
}

void registerEntrySaves(CommandRegistry& registry, data::Repository& repository, data::DataStore& store) {
    using R = data::Repository;
    using S = data::DataStore;
    addEntrySave(
        registry, kProducts, store, &S::refreshProducts,
        createOrUpdate(kProducts, repository, readProduct, &R::createProduct, readProductPatch, &R::updateProduct));
    // Lots share the products refresh, the same one that product saves use.
    addEntrySave(registry, kBatches, store, &S::refreshProducts,
                 createOrUpdate(kBatches, repository, readNewBatch, &R::createBatch, readBatchUpdate, &R::updateBatch));
    addEntrySave(
        registry, kExpenses, store, &S::refreshExpenses,
        createOrUpdate(kExpenses, repository, readExpense, &R::createExpense, readExpensePatch, &R::updateExpense));
    // The categories use one whole-record reader for both create and update, so an edit must send
    // every column the caller writes.
    addEntrySave(registry, kCategories, store, &S::refreshExpenses,
                 createOrUpdate(kCategories, repository, readCategory, &R::createExpenseCategory, readCategory,
                                &R::updateExpenseCategory));
    addEntrySave(registry, kDraws, store, &S::refreshDraws,
                 createOrUpdate(kDraws, repository, readDraw, &R::createDraw, readDrawPatch, &R::updateDraw));
    // Inventory has no update path: an id argument is never read, and every save creates a new
    // entry.
    addEntrySave(registry, kInventory, store, &S::refreshInventory, [&repository](const json& args) {
        return readAndWrite(InputReader::member(args, "input", kInventory), readInventoryEntry,
                            [&](const InventoryEntry& entry) { repository.createInventoryEntry(entry); });
    });
}

}  // namespace velmora::api
