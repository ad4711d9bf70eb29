#pragma once

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/api/command_registry.h"
#include "core/api/list_commands.h"
#include "core/api/repository_commands.h"
#include "core/api/store_commands.h"
#include "core/data/data_store.h"
#include "core/data/repository_fixture.h"

namespace velmora::api::testing {

// The repository and the data store with their commands (the list commands among them), called by name as the bridge
// calls them.
class CommandTest : public data::testing::RepositoryTest {
protected:
    explicit CommandTest(data::UnitCostFunction unitCost) : store_(repo_, std::move(unitCost)) {
        registerRepositoryCommands(registry_, repo_);
        registerStoreCommands(registry_, store_);
        registerListCommands(registry_, store_);
    }

    nlohmann::json call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        const auto* command = registry_.find(name);
        if (!command) throw std::logic_error("no command " + name);
        return (*command)(args);
    }
    // The error text of a call that must fail.
    std::string failure(const std::string& name, const nlohmann::json& args) {
        try {
            call(name, args);
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << name << " " << args.dump() << " did not fail";
        return "";
    }

    CommandRegistry registry_;
    data::DataStore store_;
};

}  // namespace velmora::api::testing
