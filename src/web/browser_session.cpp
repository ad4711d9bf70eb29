#include "web/browser_session.h"

#include "bridge/arguments.h"
#include "bridge/base64.h"
#include "bridge/bridge_key.h"
#include "bridge/dispatcher.h"
#include "bridge/envelope.h"
#include "common/byte_budget.h"
#include "core/api/core.h"
#include "core/platform/memory_platform.h"
#include "web/test_hook_commands.h"

#include <stdexcept>

namespace velmora::web {

using nlohmann::json;

namespace {

constexpr char kWindowLabel[] = "main";

std::string eventText(std::string_view event, const json& data) {
    return json{{"event", event}, {"data", data}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// "session.keepPickedFile" {fileName, base64}: the bytes of the file the page's chooser picked
// become a file of the session, which the next open dialog answers with; returns its path.
void registerPickedFileCommand(api::CommandRegistry& registry, platform::MemoryPlatform& platform) {
    registry.add("session.keepPickedFile", [&platform](const json& args) -> json {
        constexpr std::string_view command = "session.keepPickedFile";
        const std::string name = bridge::stringArg(args, "fileName", command);
        const json& text = bridge::requiredArg(args, "base64", command);
        if (!text.is_string()) throw bridge::ArgumentError("base64", command, "expected base64 text");
        auto bytes = bridge::base64Decode(text.get_ref<const std::string&>());
        if (!bytes) throw bridge::ArgumentError("base64", command, "expected base64 text");
        return platform.keepPickedFile(name, std::move(*bytes));
    });
}

}  // namespace

struct BrowserSession::State {
    State(std::shared_ptr<Outbox> pageOutbox, std::string origin, std::filesystem::path resourceDir)
        : outbox(std::move(pageOutbox)),
          memory(outbox->memory()),
          key(bridge::makeBridgeKey()),
          source{kWindowLabel, origin},
          platform(
              std::move(resourceDir),
              [this](platform::Download download) {
                  // The command that offered the file is refused when its bytes do not fit.
                  if (!outbox->send(eventText("download", {{"fileName", download.fileName},
                                                           {"contentType", download.contentType},
                                                           {"base64", bridge::base64Encode(download.bytes)}})))
                      throw std::runtime_error(memory.refusal());
              },
              &memory),
          core(
              platform, db::browserDbOpener(),
              [this](std::string_view event, json data) {
                  if (event == "progress") progressPause.wait();
                  outbox->sendAnyway(eventText(event, data));
              },
              &memory),
          dispatcher(
              bridge::Policy{key, {kWindowLabel, std::move(origin)}, {}}, noServices,
              [](std::function<void()> work) { work(); },
              [this](const bridge::Request& request, const bridge::Responder& responder) {
                  return core.run(request, responder);
              }) {
        registerPickedFileCommand(core.commands(), platform);
        registerTestHookCommands(core.commands(), platform, core.sync(), progressPause);
    }

    // A reply that does not fit in the allowance is answered with the refusal.
    void reply(std::string text) {
        const json id = bridge::readRequestId(text);
        if (!outbox->send(std::move(text))) refuse(id);
    }

    void refuse(const json& id) {
        bridge::Responder(id, [this](std::string text) {
            outbox->sendAnyway(std::move(text));
        }).reject(memory.refusal());
    }

    std::shared_ptr<Outbox> outbox;
    ByteBudget& memory;  // the outbox's: requests, files, kept data and unread replies
    std::string key;
    bridge::Source source;
    platform::MemoryPlatform platform;
    ProgressPause progressPause;
    api::Core core;
    BudgetReservation kept{&memory};  // the core's data, as last counted
    bridge::CommandTable noServices;  // browser mode has no shell services
    bridge::Dispatcher dispatcher;
};

BrowserSession::BrowserSession(std::shared_ptr<Outbox> outbox, std::string origin, std::filesystem::path resourceDir)
    : context_(new QObject),
      state_(std::make_unique<State>(std::move(outbox), std::move(origin), std::move(resourceDir))) {
    context_->moveToThread(&worker_);
    QObject::connect(&worker_, &QThread::finished, context_, &QObject::deleteLater);
    worker_.start();
    // The page learns the session's key first; every request must carry it.
    state_->outbox->sendAnyway(eventText("bridge.ready", {{"key", state_->key}}));
}

BrowserSession::~BrowserSession() {
    // Requests that arrived together wait in one batch of the worker's events, which quitting
    // its loop does not cut short: each one sees the interruption and is dropped unrun.
    worker_.requestInterruption();
    worker_.quit();
    worker_.wait();
}

bool BrowserSession::carriesKey(std::string_view text) const { return state_->dispatcher.carriesKey(text); }

std::shared_ptr<BudgetReservation> BrowserSession::admit(std::size_t bytes, std::string_view head) {
    // A waiting request costs its place in the queue too, so a flood of tiny ones is bounded.
    constexpr std::size_t kQueuedRequestBytes = 1024;
    auto held = std::make_shared<BudgetReservation>(&state_->memory);
    if (held->tryAdd(bytes + kQueuedRequestBytes)) return held;
    state_->refuse(bridge::readRequestId(head));
    return nullptr;
}

void BrowserSession::receive(std::string text, std::shared_ptr<BudgetReservation> held) {
    // `held` stays until the request has run, or until it is dropped unrun with the session.
    QMetaObject::invokeMethod(context_, [state = state_.get(), text = std::move(text),
                                         held = std::move(held)]() mutable {
        if (QThread::currentThread()->isInterruptionRequested()) return;
        state->dispatcher.handle(
            std::move(text), state->source, [state](std::string reply) { state->reply(std::move(reply)); }, held.get());
        // What the request left the core keeping is counted before the request's own bytes go back.
        state->kept.holdAnyway(state->core.keptBytes());
    });
}

}  // namespace velmora::web
