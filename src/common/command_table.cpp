#include "common/command_table.h"

#include <stdexcept>

namespace velmora {

void CommandTable::add(std::string name, Command command) {
    if (commands_.contains(name)) throw std::logic_error("command registered twice: " + name);
    commands_.emplace(std::move(name), std::move(command));
}

const CommandTable::Command* CommandTable::find(const std::string& name) const {
    const auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace velmora
