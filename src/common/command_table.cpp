/*
 * Keeps plain, deferred and long commands in three name-keyed maps; add and addDeferred both check
 * has, so a name is plain or deferred but never both.
 */
#include "common/command_table.h"

#include <stdexcept>

namespace velmora {

void CommandTable::add(std::string name, Command command) {
    if (has(name)) throw std::logic_error("command registered twice: " + name);
    commands_.emplace(std::move(name), std::move(command));
}

const CommandTable::Command* CommandTable::find(const std::string& name) const {
    const auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

void CommandTable::addDeferred(std::string name, DeferredCommand command) {
    if (has(name)) throw std::logic_error("command registered twice: " + name);
    deferred_.emplace(std::move(name), std::move(command));
}

const CommandTable::DeferredCommand* CommandTable::findDeferred(const std::string& name) const {
    const auto it = deferred_.find(name);
    return it == deferred_.end() ? nullptr : &it->second;
}

void CommandTable::addLong(std::string name, LongCommand command) {
    // Registering the plain wrapper first makes a duplicate name throw before long_ changes; the
    // wrapper holds its own copy of command, since the original is then moved into long_, and runs
    // the work and its completion in one call.
    add(name, [command](const nlohmann::json& args) { return command(args)(); });
    long_.emplace(std::move(name), std::move(command));
}

const CommandTable::LongCommand* CommandTable::findLong(const std::string& name) const {
    const auto it = long_.find(name);
    return it == long_.end() ? nullptr : &it->second;
}

}  // namespace velmora
