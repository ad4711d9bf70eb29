#include "web/browser_session.h"

#include "bridge/base64.h"
#include "bridge/bridge_key.h"
#include "bridge/dispatcher.h"
#include "core/api/core.h"
#include "core/platform/memory_platform.h"
#include "web/test_hook_commands.h"

namespace velmora::web {

using nlohmann::json;

namespace {

constexpr char kWindowLabel[] = "main";

std::string eventText(std::string_view event, const json& data) {
    return json{{"event", event}, {"data", data}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

struct BrowserSession::State {
    State(Sender sendText, std::string origin, std::filesystem::path resourceDir)
        : send(std::move(sendText)),
          key(bridge::makeBridgeKey()),
          source{kWindowLabel, origin},
          platform(std::move(resourceDir),
                   [this](platform::Download download) {
                       send(eventText("download", {{"fileName", download.fileName},
                                                   {"contentType", download.contentType},
                                                   {"base64", bridge::base64Encode(download.bytes)}}));
                   }),
          core(platform, db::browserDbOpener(),
               [this](std::string_view event, json data) { send(eventText(event, data)); }),
          dispatcher(bridge::Policy{key, {kWindowLabel, std::move(origin)}, {}}, noServices,
                     [](std::function<void()> work) { work(); },
                     [this](const bridge::Request& request, const bridge::Responder& responder) {
                         const auto* command = core.commands().find(request.cmd);
                         if (!command) return false;
                         try {
                             responder.resolve((*command)(request.args));
                         } catch (const std::exception& error) {
                             responder.reject(error.what());
                         }
                         return true;
                     }) {
        registerTestHookCommands(core.commands(), platform);
    }

    Sender send;
    std::string key;
    bridge::Source source;
    platform::MemoryPlatform platform;
    api::Core core;
    bridge::CommandTable noServices;  // browser mode has no shell services
    bridge::Dispatcher dispatcher;
};

BrowserSession::BrowserSession(Sender send, std::string origin, std::filesystem::path resourceDir)
    : context_(new QObject),
      state_(std::make_unique<State>(std::move(send), std::move(origin), std::move(resourceDir))) {
    context_->moveToThread(&worker_);
    QObject::connect(&worker_, &QThread::finished, context_, &QObject::deleteLater);
    worker_.start();
    // The page learns the session's key first; every request must carry it.
    state_->send(eventText("bridge.ready", {{"key", state_->key}}));
}

BrowserSession::~BrowserSession() {
    worker_.quit();
    worker_.wait();
}

void BrowserSession::receive(const std::string& text) {
    QMetaObject::invokeMethod(context_, [state = state_.get(), text] {
        state->dispatcher.handle(text, state->source, state->send);
    });
}

}  // namespace velmora::web
