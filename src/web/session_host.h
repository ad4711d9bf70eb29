#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

class QWebSocket;
class QTimer;

namespace velmora::web {

// What serves one page: it receives the page's text messages and answers through the sender it
// was made with (from any thread). When the page's socket closes it is destroyed on a thread of
// its own, so its destructor may wait for the work it has begun.
class BridgeSession {
public:
    virtual ~BridgeSession() = default;
    // True when a message carries the session's key; asked on the receiving thread, for small
    // messages only, until one does.
    virtual bool carriesKey(std::string_view text) const = 0;
    virtual void receive(std::string text) = 0;
};

using Sender = std::function<void(std::string text)>;
// Makes the session of a page, given how to answer it and the page's origin.
using SessionFactory = std::function<std::unique_ptr<BridgeSession>(Sender send, std::string origin)>;

// Keeps one session per open bridge socket, at most `maxSessions` at a time, counting those still
// ending. Until a message has carried the session's key, a message beyond a small size closes
// the socket unread. After that, a message beyond the size limit is answered with an error and the
// session goes on; one beyond twice the limit, or a binary frame, closes the socket (the message is
// not held in memory). A socket that stays silent (no message, no answer to the heartbeat ping) is
// closed. A closed socket's session ends off this thread, so it never holds up the others.
class SessionHost : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 messageBytes = 96 * 1024 * 1024;  // base64 of a large import fits
        qint64 unauthenticatedMessageBytes = 64 * 1024;  // the page's first requests are small
        int heartbeatMs = 15'000;
        int silenceLimitMs = 45'000;
    };

    SessionHost(SessionFactory factory, std::size_t maxSessions, QObject* parent = nullptr)
        : SessionHost(std::move(factory), maxSessions, Limits{}, parent) {}
    SessionHost(SessionFactory factory, std::size_t maxSessions, Limits limits, QObject* parent = nullptr);
    ~SessionHost() override;

    bool hasRoom() const { return sessions_.size() + ending_.size() < maxSessions_; }
    std::size_t sessionCount() const { return sessions_.size(); }

    // Takes ownership of a newly opened socket and starts its session.
    void open(QWebSocket* socket);

private:
    struct Entry;
    void close(QWebSocket* socket);
    void receive(QWebSocket* socket, Entry& entry, const QString& text);
    // Destroys a session on a thread of its own; the thread is joined once it is done.
    void end(std::unique_ptr<BridgeSession> session);

    SessionFactory factory_;
    std::size_t maxSessions_;
    Limits limits_;
    std::map<QWebSocket*, std::unique_ptr<Entry>> sessions_;
    std::list<std::thread> ending_;
};

}  // namespace velmora::web
