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
    // How a deferred command answers, later and from any thread: one of the two, once.
    struct Reply {
        std::function<void(const nlohmann::json& result)> resolve;
        std::function<void(const std::string& error)> reject;
    };
    // A command that waits on something (the network) without holding its caller's thread.
    using DeferredCommand = std::function<void(const nlohmann::json& args, Reply reply)>;
    // Long file work (a backup, a restore, an export): it may run on a thread of its own and
    // returns what completes it, which runs back on the thread that owns the data (a refresh of
    // what the work changed) and gives the answer.
    using Finish = std::function<nlohmann::json()>;
    using LongCommand = std::function<Finish(const nlohmann::json& args)>;
    // The completion of long work whose answer needs nothing more.
    static Finish answer(nlohmann::json result) {
        return [result = std::move(result)] { return result; };
    }

    // Each name is registered once; a second registration is a programming error (std::logic_error).
    void add(std::string name, Command command);
    // The command, or null when no command has that name.
    const Command* find(const std::string& name) const;
    void addDeferred(std::string name, DeferredCommand command);
    const DeferredCommand* findDeferred(const std::string& name) const;
    bool has(const std::string& name) const { return find(name) || findDeferred(name); }
    // Long work is also an ordinary command (find), which does the work and completes it at once.
    void addLong(std::string name, LongCommand command);
    const LongCommand* findLong(const std::string& name) const;

private:
    std::map<std::string, Command, std::less<>> commands_;
    std::map<std::string, DeferredCommand, std::less<>> deferred_;
    std::map<std::string, LongCommand, std::less<>> long_;
};

}  // namespace velmora
