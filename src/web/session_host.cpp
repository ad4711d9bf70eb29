#include "web/session_host.h"

#include "common/utf8.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <cctype>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora::web {

namespace {

// How much of its short texts a page may leave unread before it counts as not reading: far more
// than a page that reads ever leaves, far less than the allowance.
constexpr std::size_t kUnreadShortTexts = 64 * 1024;

// How much of a message's start is read for the id of a request that is refused unread.
constexpr std::size_t kHeadUnits = 256;

// The error reply to a request too large to handle. The page's client writes the id first
// ({"id":7,…}); a request whose id cannot be read that way is answered with a null id.
std::string tooLargeReply(std::string_view head, qint64 limit) {
    std::string id = "null";
    constexpr std::string_view prefix = "{\"id\":";
    if (head.starts_with(prefix)) {
        std::size_t end = prefix.size();
        while (end < head.size() && end < prefix.size() + 20 && std::isdigit(static_cast<unsigned char>(head[end])))
            ++end;
        if (end > prefix.size()) id = head.substr(prefix.size(), end - prefix.size());
    }
    return "{\"id\":" + id + ",\"ok\":false,\"error\":\"request too large: at most " + std::to_string(limit) +
           " bytes\"}";
}

void setMessageLimit(QWebSocket* socket, qint64 bytes) {
    socket->setMaxAllowedIncomingMessageSize(quint64(bytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(bytes));
}

// A session's heap goes back to the allocator on the thread that freed it; without this, glibc
// keeps the freed pages of a large session in its arenas for the life of the program.
void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

// Counts what a session has queued for its page and hands it to the page's socket on the host's
// thread; the socket may be gone by then, and the text is dropped.
class SessionHost::SocketOutbox final : public Outbox, public std::enable_shared_from_this<SocketOutbox> {
public:
    SocketOutbox(SessionHost& host, QWebSocket* socket, std::size_t allowance)
        : host_(host), socket_(socket), memory_(allowance) {}

    ByteBudget& memory() override { return memory_; }

    bool send(std::string text) override {
        const std::size_t size = text.size();
        if (memory_.tryReserve(size)) {
            queue(std::move(text), size, false);
            return true;
        }
        const std::size_t used = memory_.used();
        const std::size_t free = used < memory_.capacity() ? memory_.capacity() - used : 0;
        // Had the page taken what it was sent, the text would fit: the page is what holds it up.
        if (size <= free + unread_.load()) askToClose();
        return false;
    }

    void sendAnyway(std::string text) override {
        if (unreadAnyway_.load() > kUnreadShortTexts) return askToClose();
        const std::size_t size = text.size();
        memory_.reserve(size);
        queue(std::move(text), size, true);
    }

    // The socket, on the host's thread; null once it is gone.
    QWebSocket* socket() const { return socket_; }

    // The page's connection has taken (or the socket dropped) a queued text.
    void taken(std::size_t size, bool anyway) {
        unread_ -= size;
        if (anyway) unreadAnyway_ -= size;
        memory_.release(size);
    }

private:
    void queue(std::string text, std::size_t size, bool anyway) {
        unread_ += size;
        if (anyway) unreadAnyway_ += size;
        QMetaObject::invokeMethod(
            &host_,
            [self = shared_from_this(), text = std::move(text), size, anyway]() mutable {
                self->host_.deliver(*self, std::move(text), size, anyway);
            },
            Qt::QueuedConnection);
    }

    void askToClose() {
        if (closing_.exchange(true)) return;
        QMetaObject::invokeMethod(
            &host_,
            [self = shared_from_this()] {
                if (self->socket_) self->host_.closeBehind(self->socket_);
            },
            Qt::QueuedConnection);
    }

    SessionHost& host_;
    const QPointer<QWebSocket> socket_;  // read on the host's thread only
    ByteBudget memory_;
    std::atomic<std::size_t> unread_{0};        // queued texts the connection has not taken
    std::atomic<std::size_t> unreadAnyway_{0};  // the part of them sent beyond the allowance
    std::atomic<bool> closing_{false};
};

struct SessionHost::Entry {
    // A text in the socket: its bytes on the wire and what it holds of the allowance.
    struct Queued {
        qint64 wire;
        std::size_t size;
        bool anyway;
    };

    std::shared_ptr<SocketOutbox> outbox;
    std::unique_ptr<BridgeSession> session;  // none once ended for falling behind
    QTimer heartbeat;
    QElapsedTimer sinceHeard;
    bool keyed = false;  // a message has carried the session's key
    std::deque<Queued> queued;
    qint64 queuedWire = 0;

    // Gives back what the texts still in the socket hold.
    ~Entry() {
        for (const Queued& text : queued) outbox->taken(text.size, text.anyway);
    }
};

std::string SessionHost::behindReason(std::size_t sessionBytes) {
    return "このページが受け取っていない応答が上限の" + std::to_string(sessionBytes / (1024 * 1024)) +
           " MBを超えたため、セッションを終了しました。ページを再読み込みしてください";
}

std::string SessionHost::fullReason(std::size_t maxSessions) {
    return "ブラウザーモードで同時に開けるページは" + std::to_string(maxSessions) +
           "までです。ほかのタブを閉じてから再読み込みしてください";
}

std::string SessionHost::closedEvent(std::string_view reason) {
    const QJsonObject data{{"reason", QString::fromUtf8(reason.data(), qsizetype(reason.size()))}};
    return QJsonDocument(QJsonObject{{"event", "session.closed"}, {"data", data}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

SessionHost::SessionHost(SessionFactory factory, std::size_t maxSessions, Limits limits, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), maxSessions_(maxSessions), limits_(limits) {}

SessionHost::~SessionHost() {
    // Sessions first (their work may still answer through the sockets), then the sockets,
    // whose closing must not reach back into this half-destroyed host.
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& [socket, entry] : sessions) {
        socket->disconnect(this);
        if (entry->session) end(std::move(entry->session));
        entry.reset();
        delete socket;
    }
    // Their answers are posted to this host and dropped with it.
    for (std::thread& ending : ending_) ending.join();
}

void SessionHost::open(QWebSocket* socket, QIODevice* connection) {
    connect(socket, &QObject::destroyed, this, &returnFreedMemory);
    if (!hasRoom()) {
        socket->sendTextMessage(QString::fromStdString(closedEvent(fullReason(maxSessions_))));
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(limits_.heartbeatMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return;
    }
    setMessageLimit(socket, limits_.unauthenticatedMessageBytes);

    auto entry = std::make_unique<Entry>();
    entry->outbox = std::make_shared<SocketOutbox>(*this, socket, limits_.sessionBytes);
    entry->session = factory_(entry->outbox, socket->origin().toStdString());
    entry->sinceHeard.start();
    Entry* raw = entry.get();
    sessions_.emplace(socket, std::move(entry));

    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, raw, socket](const QString& text) { receive(socket, *raw, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, socket,
            [socket] { socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, "text messages only"); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, raw, socket] { settle(socket, *raw); });
    // Tied to the entry's timer, so that it ends with the entry.
    connect(connection, &QIODevice::readyRead, &raw->heartbeat, [raw] { raw->sinceHeard.restart(); });
    connect(&raw->heartbeat, &QTimer::timeout, this, [this, raw, socket] {
        if (!raw->session) {
            // Ended for falling behind: what the page has not read by now is dropped (after
            // this timer's own signal, as dropping the socket ends the timer too).
            QMetaObject::invokeMethod(
                this,
                [this, weak = QPointer(socket)] {
                    if (!weak) return;
                    weak->abort();
                    close(weak);
                },
                Qt::QueuedConnection);
        } else if (raw->sinceHeard.elapsed() > limits_.silenceLimitMs) {
            socket->close(QWebSocketProtocol::CloseCodeGoingAway, "no heartbeat");
        } else {
            socket->ping();
        }
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { close(socket); });
    raw->heartbeat.start(limits_.heartbeatMs);
}

void SessionHost::receive(QWebSocket* socket, Entry& entry, const QString& message) {
    if (!entry.session) return;
    const std::u16string_view text(reinterpret_cast<const char16_t*>(message.utf16()), std::size_t(message.size()));
    const std::size_t bytes = utf8Length(text);
    if (!entry.keyed) {
        // Small enough to read here (the socket refuses more); the next message of a keyed
        // session may be as large as any request.
        if (bytes <= std::size_t(limits_.unauthenticatedMessageBytes) && entry.session->carriesKey(toUtf8(text))) {
            entry.keyed = true;
            setMessageLimit(socket, 2 * limits_.messageBytes);
        }
    }
    const std::string head = toUtf8(text.substr(0, kHeadUnits));
    if (bytes > std::size_t(limits_.messageBytes))
        return entry.outbox->sendAnyway(tooLargeReply(head, limits_.messageBytes));
    // The session's one copy of the message is made once the session has counted it.
    if (auto held = entry.session->admit(bytes, head)) entry.session->receive(toUtf8(text), std::move(held));
}

void SessionHost::deliver(SocketOutbox& outbox, std::string text, std::size_t size, bool anyway) {
    QWebSocket* socket = outbox.socket();
    const auto it = socket ? sessions_.find(socket) : sessions_.end();
    if (it == sessions_.end() || it->second->outbox.get() != &outbox || !it->second->session)
        return outbox.taken(size, anyway);
    Entry& entry = *it->second;
    const QString message = QString::fromStdString(text);
    text = std::string();
    const qint64 before = socket->bytesToWrite();
    socket->sendTextMessage(message);
    const qint64 wire = socket->bytesToWrite() - before;
    entry.queued.push_back({wire, size, anyway});
    entry.queuedWire += wire;
    settle(socket, entry);
}

void SessionHost::settle(QWebSocket* socket, Entry& entry) {
    // The socket writes in order: a text has left once no more than the texts after it remain.
    const qint64 left = socket->bytesToWrite();
    while (!entry.queued.empty() && entry.queuedWire - entry.queued.front().wire >= left) {
        const Entry::Queued text = entry.queued.front();
        entry.queued.pop_front();
        entry.queuedWire -= text.wire;
        entry.outbox->taken(text.size, text.anyway);
    }
    if (!entry.session && left == 0) socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
}

void SessionHost::closeBehind(QWebSocket* socket) {
    const auto it = sessions_.find(socket);
    if (it == sessions_.end() || !it->second->session) return;
    end(std::move(it->second->session));
    // Behind whatever the page has yet to read: the socket closes once the page has read up to
    // it (closing drops what the socket still holds), or is dropped at the next heartbeat.
    socket->sendTextMessage(QString::fromStdString(closedEvent(behindReason(limits_.sessionBytes))));
    settle(socket, *it->second);
}

void SessionHost::close(QWebSocket* socket) {
    const auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    auto entry = std::move(it->second);
    sessions_.erase(it);
    if (entry->session) end(std::move(entry->session));
    entry.reset();
    socket->deleteLater();
}

void SessionHost::end(std::unique_ptr<BridgeSession> session) {
    const auto slot = ending_.emplace(ending_.end());
    *slot = std::thread([this, slot, session = std::move(session)]() mutable {
        session.reset();  // waits for the work the session has begun, then frees its data
        returnFreedMemory();
        QMetaObject::invokeMethod(
            this,
            [this, slot] {
                slot->join();
                ending_.erase(slot);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace velmora::web
