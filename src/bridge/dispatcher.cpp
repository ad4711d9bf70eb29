#include "bridge/dispatcher.h"

#include "bridge/bridge_key.h"

namespace velmora::bridge {

using nlohmann::json;

Responder::Responder(json id, std::function<void(std::string)> send) : id_(std::move(id)), send_(std::move(send)) {}

void Responder::resolve(const json& result) const { deliver({{"id", id_}, {"ok", true}, {"result", result}}); }

void Responder::reject(const std::string& error) const { deliver({{"id", id_}, {"ok", false}, {"error", error}}); }

void Responder::deliver(const json& reply) const {
    // Texts from files, paths or SQLite may hold invalid UTF-8; never fail a reply over them.
    send_(reply.dump(-1, ' ', false, json::error_handler_t::replace));
}

Dispatcher::Dispatcher(Policy policy, const CommandTable& services, Executor executor, FallbackHandler fallback)
    : policy_(std::move(policy)), services_(services), executor_(std::move(executor)), fallback_(std::move(fallback)) {}

void Dispatcher::handle(std::string_view text, const Source& source, std::function<void(std::string)> send) const {
    const json envelope = json::parse(text, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("cmd") || !envelope["cmd"].is_string()) {
        const json id = envelope.is_object() && envelope.contains("id") ? envelope["id"] : json();
        Responder(id, std::move(send)).reject("malformed bridge request");
        return;
    }
    Request request{envelope.value("id", json()), "", envelope["cmd"].get<std::string>(),
                    envelope.value("args", json::object())};
    if (const auto key = envelope.find("key"); key != envelope.end() && key->is_string())
        request.key = key->get<std::string>();
    const Responder responder(request.id, std::move(send));

    if (!keysMatch(request.key, policy_.key)) {
        responder.reject("request refused: missing or wrong bridge key");
        return;
    }
    if (source.window != policy_.allowed.window || source.origin != policy_.allowed.origin) {
        responder.reject("request refused: `" + request.cmd + "` may only be called by the window \"" +
                         policy_.allowed.window + "\" showing the program's own pages");
        return;
    }
    // Service operations are held to the window's grants; every other name is the program's own.
    const CommandTable::Command* operation = services_.find(request.cmd);
    if (!operation) {
        if (!fallback_(request, responder)) responder.reject("command " + request.cmd + " not found");
        return;
    }
    if (!policy_.grants.contains(request.cmd)) {
        responder.reject(request.cmd + " not allowed: the window \"" + policy_.allowed.window +
                         "\" holds no grant for this operation");
        return;
    }
    executor_([operation, args = std::move(request.args), responder] {
        try {
            responder.resolve((*operation)(args));
        } catch (const std::exception& error) {
            responder.reject(error.what());
        }
    });
}

}  // namespace velmora::bridge
