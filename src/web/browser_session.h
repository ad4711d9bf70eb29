#pragma once

#include "web/session_host.h"

#include <QThread>

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::web {

// One page in browser mode: its own core over a fresh in-memory database and in-memory files,
// answering the page's bridge requests on a thread of its own, one at a time (long file work runs
// beside the page's reads; see api::CommandRunner). Its requests waiting or running, its files,
// the data its core keeps and its replies the page has yet to read share the outbox's allowance.
// A request or a reply that would pass it is answered with the refusal instead. Everything it
// holds goes when the page's socket closes; its destructor lets the running request finish and
// drops those still waiting.
class BrowserSession final : public BridgeSession {
public:
    // `origin` is the page's origin as the upgrade carried it; `resourceDir` holds fonts/.
    BrowserSession(std::shared_ptr<Outbox> outbox, std::string origin, std::filesystem::path resourceDir);
    ~BrowserSession() override;

    bool carriesKey(std::string_view text) const override;
    std::shared_ptr<BudgetReservation> admit(std::size_t bytes, std::string_view head) override;
    void receive(std::string text, std::shared_ptr<BudgetReservation> held) override;

private:
    struct State;
    QThread worker_;
    QObject* context_;  // lives on the worker thread
    std::unique_ptr<State> state_;
};

}  // namespace velmora::web
