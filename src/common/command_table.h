#pragma once

// Operations by name ("fs.readFile", "repository.createExpense", …): each takes its JSON argument
// record and returns its JSON result, or throws with the error text the page receives. The shell's
// services and the core's application commands are both held in one.

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora {

class CommandTable {
public:
    using Command = std::function<nlohmann::json(const nlohmann::json& args)>;

    // Each name is registered once; a second registration is a programming error (std::logic_error).
    void add(std::string name, Command command);
    // The command, or null when no command has that name.
    const Command* find(const std::string& name) const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace velmora
