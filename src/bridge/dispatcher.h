#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/byte_budget.h"
#include "common/command_table.h"

namespace velmora::bridge {

// Who sent a request: the label of its window and the origin of its page ("velmora://localhost").
struct Source {
    std::string window;
    std::string origin;
};

// One request of the page: {id, key, cmd, args}.
struct Request {
    nlohmann::json id;
    std::string key;
    std::string cmd;
    nlohmann::json args;
};

// Sends one reply {id, ok: true, result} or {id, ok: false, error} back to the page that asked.
// Copies share one channel; each request is answered once.
class Responder {
public:
    Responder(nlohmann::json id, std::function<void(std::string)> send);
    void resolve(nlohmann::json result) const;
    void reject(const std::string& error) const;

private:
    void deliver(const nlohmann::json& reply) const;

    nlohmann::json id_;
    std::function<void(std::string)> send_;
};

// Service operations by name ("fs.readFile", "db.execute", …).
using CommandTable = velmora::CommandTable;

// Runs one of the program's own commands on the calling thread, answering through `responder`:
// at once for a plain command, when it has finished for a deferred one. False when the table has
// no command of that name.
bool runCommand(const CommandTable& commands, const Request& request, const Responder& responder);

// What a request must satisfy before anything runs.
struct Policy {
    std::string key;                         // the per-run key every request must carry
    Source allowed;                          // the one window and page origin that may call
    std::unordered_set<std::string> grants;  // service operations that window may call
};

// Checks each request (key, window and origin, grant) and runs it: service operations on the
// executor, every other name through the fallback handler of the program's own commands, which
// answers false when it does not know the name. Replies may leave in any order.
class Dispatcher {
public:
    using Executor = std::function<void(std::function<void()>)>;
    using FallbackHandler = std::function<bool(const Request&, const Responder&)>;

    Dispatcher(Policy policy, const CommandTable& services, Executor executor, FallbackHandler fallback);

    // Handles one request text; `send` receives the reply text, on whichever thread ends the work.
    // The text is freed once it is parsed, before the request runs. `counted`, when given, holds
    // the text's bytes on entry: the parsed request is counted on it before it is built (and
    // refused with the budget's refusal when it does not fit), and the text's bytes are given
    // back once it is freed.
    void handle(std::string text, const Source& source, std::function<void(std::string)> send,
                BudgetReservation* counted = nullptr) const;

    // True when the request text is well formed and carries the per-run key, read as `handle`
    // reads it (without building the arguments).
    bool carriesKey(std::string_view text) const;

private:
    Policy policy_;
    const CommandTable& services_;
    Executor executor_;
    FallbackHandler fallback_;
};

}  // namespace velmora::bridge
