#pragma once

#include "bridge/dispatcher.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWebEnginePage;

namespace velmora::shell {

// The bridge object the page reaches through QWebChannel as "velmoraBridge". `invoke` takes one
// request text and returns at once; every reply and every event {event, data} leaves through the
// `message` signal on the GUI thread.
class PageBridge : public QObject {
    Q_OBJECT
public:
    PageBridge(const bridge::Dispatcher& dispatcher, QString windowLabel, QWebEnginePage* page, QObject* parent);
    ~PageBridge() override;

    // The name under which the page finds the object.
    static constexpr char kChannelName[] = "velmoraBridge";

    // The page's own start-up script: window.__VELMORA_BRIDGE__.invoke(cmd, args) → Promise, and
    // .listen(listener) for the events.
    static QString clientScript(const std::string& key);

    // Sends texts to the page from any thread, for as long as the page's bridge exists.
    std::function<void(std::string)> poster() const;

public slots:
    void invoke(const QString& request);

signals:
    void message(const QString& text);

private:
    struct Outbox;  // lets worker threads post replies safely while the object lives

    const bridge::Dispatcher& dispatcher_;
    const QString windowLabel_;
    QWebEnginePage* page_;
    std::shared_ptr<Outbox> outbox_;
};

}  // namespace velmora::shell
