#pragma once

#include "web/session_host.h"

#include <QThread>

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::web {

// One page in browser mode: its own core over a fresh in-memory database and in-memory files,
// answering the page's bridge requests on a thread of its own, one at a time. Everything it holds
// goes when the page's socket closes.
class BrowserSession final : public BridgeSession {
public:
    // `origin` is the page's origin as the upgrade carried it; `resourceDir` holds fonts/.
    BrowserSession(Sender send, std::string origin, std::filesystem::path resourceDir);
    ~BrowserSession() override;

    void receive(const std::string& text) override;

private:
    struct State;
    QThread worker_;
    QObject* context_;  // lives on the worker thread
    std::unique_ptr<State> state_;
};

}  // namespace velmora::web
