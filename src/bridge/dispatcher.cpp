/*
 * Turns a bridge request text into one JSON reply sent through a Responder. handle checks, in
 * order, the envelope's shape, the key and the parse budget, then parses the text. After that it
 * checks the calling window and origin, and whether the name is a service operation, which also
 * needs a grant. Names that are not service operations go to the fallback, for which runCommand
 * serves plain and deferred commands from a table. Granted operations run through the executor
 * with a copy of the responder, so the reply is sent from wherever the task runs.
 */
#include "bridge/dispatcher.h"

#include "bridge/bridge_key.h"
#include "bridge/envelope.h"
#include "common/json_text.h"

#include <stdexcept>

namespace velmora::bridge {

using nlohmann::json;

// The id is kept as JSON, so it is echoed back with whatever type the request gave it.
Responder::Responder(json id, std::function<void(std::string)> send) : id_(std::move(id)), send_(std::move(send)) {}

void Responder::resolve(json result) const {
    // Built around the result rather than copying it: a result may be a whole database image.
    json reply = json::object();
    reply["id"] = id_;
    reply["ok"] = true;
    reply["result"] = std::move(result);
    deliver(reply);
}

void Responder::reject(const std::string& error) const { deliver({{"id", id_}, {"ok", false}, {"error", error}}); }

void Responder::deliver(const json& reply) const {
    // Texts from files, paths or SQLite may hold invalid UTF-8; never fail a reply over them.
    send_(reply.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool runCommand(const CommandTable& commands, const Request& request, const Responder& responder) {
    const auto* command = commands.find(request.cmd);
    // Plain commands are looked up first, so a name present in both tables runs as a plain
    // command.
    const auto* deferred = command ? nullptr : commands.findDeferred(request.cmd);
    // Returns false without replying, so the caller can still answer the request another way.
    if (!command && !deferred) return false;
    try {
        if (command) {
            responder.resolve((*command)(request.args));
        } else {
            (*deferred)(request.args, {[responder](const json& result) { responder.resolve(result); },
                                       [responder](const std::string& error) { responder.reject(error); }});
        }
    } catch (const std::exception& error) {
        responder.reject(error.what());
    }
    return true;
}

Dispatcher::Dispatcher(Policy policy, const CommandTable& services, Executor executor, FallbackHandler fallback)
    : policy_(std::move(policy)), services_(services), executor_(std::move(executor)), fallback_(std::move(fallback)) {}

void Dispatcher::handle(std::string text, const Source& source, std::function<void(std::string)> send,
                        BudgetReservation* counted) const {
    // The text is replaced only when replaceLoneSurrogateEscapes returns a mended copy.
    if (std::optional<std::string> mended = replaceLoneSurrogateEscapes(text)) text = std::move(*mended);
    // The envelope is read without building the arguments: a request that is too deep, that
    // lacks the key or whose arguments would not fit is answered before anything of it is held.
    const Envelope envelope = readEnvelope(text);
    if (!envelope.wellFormed || !envelope.cmd) {
        Responder(envelope.id, std::move(send)).reject("malformed bridge request");
        return;
    }
    // A missing key goes through the same comparison as a present one.
    if (!keysMatch(envelope.key.value_or(""), policy_.key)) {
        Responder(envelope.id, std::move(send)).reject("request refused: missing or wrong bridge key");
        return;
    }
    if (counted) {
        try {
            // The budget is reserved before the full parse. A refusal arrives as a runtime_error
            // and its message becomes the reply.
            counted->add(envelope.parsedBytes);
        } catch (const std::runtime_error& refused) {
            Responder(envelope.id, std::move(send)).reject(refused.what());
            return;
        }
    }
    json parsed = parseRequest(text);
    const std::size_t textBytes = text.size();
    // Swapping with an empty string frees the text's storage before the budget is given back its
    // size, so the text and the parsed tree are not counted together after this point.
    std::string().swap(text);
    if (counted) counted->release(textBytes);
    Request request{std::move(parsed["id"]), *envelope.key, *envelope.cmd, json::object()};
    // Arguments default to an empty object when the request has none.
    if (const auto args = parsed.find("args"); args != parsed.end()) request.args = std::move(*args);
    const Responder responder(request.id, std::move(send));

    // This check runs after parsing, so even a refusal carries the request's own id.
    if (source.window != policy_.allowed.window || source.origin != policy_.allowed.origin) {
        responder.reject("request refused: `" + request.cmd + "` may only be called by the window \"" +
                         policy_.allowed.window + "\" showing the program's own pages");
        return;
    }
    // Service operations are held to the window's grants; every other name is the program's own.
    const CommandTable::Command* operation = services_.find(request.cmd);
    // The fallback returns false for names it does not know, which leads to the not-found reply.
    if (!operation) {
        if (!fallback_(request, responder)) responder.reject("command " + request.cmd + " not found");
        return;
    }
    if (!policy_.grants.contains(request.cmd)) {
        responder.reject(request.cmd + " not allowed: the window \"" + policy_.allowed.window +
                         "\" holds no grant for this operation");
        return;
    }
    // The arguments are moved into the task and the responder is copied. An exception is caught
    // inside the task, because the executor may run it away from this call.
    executor_([operation, args = std::move(request.args), responder] {
        try {
            responder.resolve((*operation)(args));
        } catch (const std::exception& error) {
            responder.reject(error.what());
        }
    });
}

// Applies the same mending and envelope read as handle, without parsing or counting, only to tell
// whether the text carries the right key.
bool Dispatcher::carriesKey(std::string_view text) const {
    const std::optional<std::string> mended = replaceLoneSurrogateEscapes(text);
    const Envelope envelope = readEnvelope(mended ? *mended : text);
    return envelope.wellFormed && keysMatch(envelope.key.value_or(""), policy_.key);
}

}  // namespace velmora::bridge
