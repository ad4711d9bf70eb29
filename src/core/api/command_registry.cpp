/*
 * Keeps the commands in a map by name: adding a name twice throws logic_error, and a lookup
 * returns a pointer into the map or null for an unknown name.
 */
#include "core/api/command_registry.h"

#include <stdexcept>

namespace velmora::api {

void CommandRegistry::add(std::string name, Command command) {
    if (commands_.contains(name)) throw std::logic_error("command registered twice: " + name);
    commands_.emplace(std::move(name), std::move(command));
}

const CommandRegistry::Command* CommandRegistry::find(const std::string& name) const {
    const auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace velmora::api
