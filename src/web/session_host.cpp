#include "web/session_host.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>

#include <cctype>

namespace velmora::web {

struct SessionHost::Entry {
    std::unique_ptr<BridgeSession> session;
    QTimer heartbeat;
    QElapsedTimer sinceHeard;
    bool keyed = false;  // a message has carried the session's key
};

namespace {

// The error reply to a request too large to handle. The page's client writes the id first
// ({"id":7,…}); a request whose id cannot be read that way is answered with a null id.
std::string tooLargeReply(const QByteArray& request, qint64 limit) {
    QByteArray id = "null";
    const QByteArray prefix = "{\"id\":";
    if (request.startsWith(prefix)) {
        qsizetype end = prefix.size();
        while (end < request.size() && end < prefix.size() + 20 && std::isdigit(static_cast<unsigned char>(request[end])))
            ++end;
        if (end > prefix.size()) id = request.mid(prefix.size(), end - prefix.size());
    }
    return "{\"id\":" + id.toStdString() + ",\"ok\":false,\"error\":\"request too large: at most " +
           std::to_string(limit) + " bytes\"}";
}

}  // namespace

SessionHost::SessionHost(SessionFactory factory, std::size_t maxSessions, Limits limits, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), maxSessions_(maxSessions), limits_(limits) {}

SessionHost::~SessionHost() {
    // Sessions first (their work may still answer through the sockets), then the sockets,
    // whose closing must not reach back into this half-destroyed host.
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& [socket, entry] : sessions) {
        socket->disconnect(this);
        end(std::move(entry->session));
        entry.reset();
        delete socket;
    }
    // Their answers are posted to this host and dropped with it.
    for (std::thread& ending : ending_) ending.join();
}

namespace {

void setMessageLimit(QWebSocket* socket, qint64 bytes) {
    socket->setMaxAllowedIncomingMessageSize(quint64(bytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(bytes));
}

}  // namespace

void SessionHost::open(QWebSocket* socket) {
    if (!hasRoom()) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "too many sessions");
        socket->deleteLater();
        return;
    }
    setMessageLimit(socket, limits_.unauthenticatedMessageBytes);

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

    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, raw, socket](const QString& text) { receive(socket, *raw, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket] {
        socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, "text messages only");
    });
    connect(socket, &QWebSocket::pong, this, [raw] { raw->sinceHeard.restart(); });
    connect(&raw->heartbeat, &QTimer::timeout, socket, [this, raw, socket] {
        if (raw->sinceHeard.elapsed() > limits_.silenceLimitMs)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway, "no heartbeat");
        else
            socket->ping();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { close(socket); });
    raw->heartbeat.start(limits_.heartbeatMs);
}

void SessionHost::receive(QWebSocket* socket, Entry& entry, const QString& text) {
    entry.sinceHeard.restart();
    QByteArray request = text.toUtf8();
    if (!entry.keyed) {
        // Small enough to read here (the socket refuses more); the next message of a keyed
        // session may be as large as any request.
        const std::string_view view(request.constData(), std::size_t(request.size()));
        if (request.size() <= limits_.unauthenticatedMessageBytes && entry.session->carriesKey(view)) {
            entry.keyed = true;
            setMessageLimit(socket, 2 * limits_.messageBytes);
        }
    }
    if (request.size() > limits_.messageBytes) {
        socket->sendTextMessage(QString::fromStdString(tooLargeReply(request, limits_.messageBytes)));
        return;
    }
    std::string bytes(request.constData(), std::size_t(request.size()));
    request = QByteArray();
    entry.session->receive(std::move(bytes));
}

void SessionHost::close(QWebSocket* socket) {
    const auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    auto entry = std::move(it->second);
    sessions_.erase(it);
    end(std::move(entry->session));
    socket->deleteLater();
}

void SessionHost::end(std::unique_ptr<BridgeSession> session) {
    const auto slot = ending_.emplace(ending_.end());
    *slot = std::thread([this, slot, session = std::move(session)]() mutable {
        session.reset();  // waits for the work the session has begun, then frees its data
        QMetaObject::invokeMethod(this, [this, slot] {
            slot->join();
            ending_.erase(slot);
        }, Qt::QueuedConnection);
    });
}

}  // namespace velmora::web
