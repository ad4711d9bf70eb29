/*
 * Puts the data store's refresh actions and snapshots on the command registry. A fixed table maps
 * command names to DataStore member functions, each answering null once it has run.
 * "store.snapshot" answers either the changes since a revision or the state, optionally narrowed
 * to named fields. "repository.nextOrderNumber" is also answered here from the store.
 */
#include "core/api/store_commands.h"

#include <algorithm>

#include "bridge/arguments.h"

namespace velmora::api {

using nlohmann::json;

void registerStoreCommands(CommandRegistry& registry, data::DataStore& store) {
    // Pointers to DataStore members with no arguments and no result, so a single loop can register
    // them all.
    const std::pair<const char*, void (data::DataStore::*)()> actions[] = {
        {"store.refresh", &data::DataStore::refresh},
        {"store.refreshProducts", &data::DataStore::refreshProducts},
        {"store.refreshSales", &data::DataStore::refreshSales},
        {"store.refreshExpenses", &data::DataStore::refreshExpenses},
        {"store.refreshInventory", &data::DataStore::refreshInventory},
        {"store.refreshBackups", &data::DataStore::refreshBackups},
        {"store.refreshDraws", &data::DataStore::refreshDraws},
        {"store.clearError", &data::DataStore::clearError},
    };
    for (const auto& [name, action] : actions) {
        // The store is captured by reference and must outlive the registry; the member pointer is
        // copied into each handler.
        registry.add(name, [&store, action](const json&) {
            (store.*action)();
            return json();
        });
    }

    // A repository operation, answered from the numbers the store keeps with the orders.
    registry.add("repository.nextOrderNumber", [&store](const json&) { return json(store.nextOrderNumber()); });

    registry.add("store.snapshot", [&store](const json& args) {
        constexpr std::string_view command = "store.snapshot";
        // A non-null "since" takes precedence, and any "fields" given alongside it are ignored.
        if (args.is_object() && args.contains("since") && !args["since"].is_null()) {
            const std::int64_t since = bridge::integerArg(args, "since", command);
            // Negative revisions are refused before the conversion to unsigned, so -1 cannot wrap
            // to a huge revision.
            if (since < 0) throw bridge::ArgumentError("since", command, "expected a revision (0 or more)");
            return store.changesSince(std::uint64_t(since));
        }
        std::vector<std::string> fields;
        if (args.is_object() && args.contains("fields") && !args["fields"].is_null()) {
            const auto& known = data::DataStore::fieldNames();
            for (const auto& field : bridge::arrayArg(args, "fields", command)) {
                // Every name must be a string listed by fieldNames; one unknown name throws for
                // the whole request. Duplicate names are accepted and pushed twice.
                if (!field.is_string() ||
                    std::find(known.begin(), known.end(), field.get<std::string>()) == known.end()) {
                    throw bridge::ArgumentError("fields", command, "expected names of data store fields");
                }
                fields.push_back(field.get<std::string>());
            }
        }
        // A missing, null or empty "fields", or arguments that are not an object, all pass an
        // empty list.
        return store.snapshot(fields);
    });
}

}  // namespace velmora::api
