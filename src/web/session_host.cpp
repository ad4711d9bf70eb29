#include "web/session_host.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>

namespace velmora::web {

struct SessionHost::Entry {
    std::unique_ptr<BridgeSession> session;
    QTimer heartbeat;
    QElapsedTimer sinceHeard;
};

SessionHost::SessionHost(SessionFactory factory, std::size_t maxSessions, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), maxSessions_(maxSessions) {}

SessionHost::~SessionHost() {
    // Sessions first (their work may still answer through the sockets), then the sockets,
    // whose closing must not reach back into this half-destroyed host.
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& [socket, entry] : sessions) {
        socket->disconnect(this);
        entry.reset();
        delete socket;
    }
}

void SessionHost::open(QWebSocket* socket) {
    if (!hasRoom()) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "too many sessions");
        socket->deleteLater();
        return;
    }
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);

    // Answers may come from the session's own thread; the socket is only touched on this one,
    // and only while it still exists.
    const QPointer<QWebSocket> weak(socket);
    Sender send = [this, weak](std::string text) {
        QMetaObject::invokeMethod(this, [weak, text = std::move(text)] {
            if (weak) weak->sendTextMessage(QString::fromStdString(text));
        }, Qt::QueuedConnection);
    };

    auto entry = std::make_unique<Entry>();
    entry->session = factory_(std::move(send), socket->origin().toStdString());
    entry->sinceHeard.start();
    Entry* raw = entry.get();
    sessions_.emplace(socket, std::move(entry));

    connect(socket, &QWebSocket::textMessageReceived, this, [raw](const QString& text) {
        raw->sinceHeard.restart();
        raw->session->receive(text.toStdString());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket] {
        socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, "text messages only");
    });
    connect(socket, &QWebSocket::pong, this, [raw] { raw->sinceHeard.restart(); });
    connect(&raw->heartbeat, &QTimer::timeout, socket, [raw, socket] {
        if (raw->sinceHeard.elapsed() > kSilenceLimitMs)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway, "no heartbeat");
        else
            socket->ping();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { close(socket); });
    raw->heartbeat.start(kHeartbeatMs);
}

void SessionHost::close(QWebSocket* socket) {
    const auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    auto entry = std::move(it->second);
    sessions_.erase(it);
    entry.reset();  // ends the session and frees its data
    socket->deleteLater();
}

}  // namespace velmora::web
