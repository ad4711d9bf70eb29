#pragma once

#include "common/byte_budget.h"

#include <QObject>

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

class QIODevice;
class QWebSocket;

namespace velmora::web {

// How a session answers its page, from any thread. Every text handed over draws on the
// session's allowance until the page's connection has taken it.
class Outbox {
public:
    virtual ~Outbox() = default;
    // The allowance that the session's requests, files and data share with its unread messages.
    virtual ByteBudget& memory() = 0;
    // Queues `text` when it fits in the allowance; false (nothing queued) when it does not. When
    // it would fit but for the messages the page has yet to take, the page is not keeping up and
    // its session is closed with the reason.
    virtual bool send(std::string text) = 0;
    // Queues a short text (an event, or the refusal in place of a reply that did not fit) even
    // beyond the allowance, unless the page has left more than a little of such texts unread:
    // then it is not reading, and its session is closed with the reason.
    virtual void sendAnyway(std::string text) = 0;
};

// What serves one page: it receives the page's text messages and answers through its outbox.
// When the page's socket closes it is destroyed on a thread of its own, so its destructor may
// wait for the work it has begun.
class BridgeSession {
public:
    virtual ~BridgeSession() = default;
    // True when a message carries the session's key; asked on the receiving thread, for small
    // messages only, until one does.
    virtual bool carriesKey(std::string_view text) const = 0;
    // Counts a message of `bytes` bytes against the session's allowance before its text is made;
    // null when it does not fit, and then the session has answered it. `head` is the start of
    // the message, where the page's client writes a request's id.
    virtual std::shared_ptr<BudgetReservation> admit(std::size_t bytes, std::string_view head) = 0;
    // Takes a message that `admit` has counted; `held` holds its bytes until the session is done.
    virtual void receive(std::string text, std::shared_ptr<BudgetReservation> held) = 0;
};

// Makes the session of a page, given how to answer it and the page's origin.
using SessionFactory =
    std::function<std::unique_ptr<BridgeSession>(std::shared_ptr<Outbox> outbox, std::string origin)>;

// Keeps one session per open bridge socket, at most `maxSessions` at a time, counting those still
// ending; a page beyond them is told why and its socket closed. Until a message has carried the
// session's key, a message beyond a small size closes the socket unread. After that, a message
// beyond the size limit is answered with an error and the session goes on; one beyond twice the
// limit, or a binary frame, closes the socket (the message is not held in memory). A message is
// made into the session's one copy of it only once the session has counted it. A socket whose
// connection stays silent (no byte of a message, no answer to the heartbeat ping) is closed; a
// page still uploading a large message is heard, as its answers to the ping wait behind it. A
// closed socket's session ends off this thread, so it never holds up the others.
//
// What a session sends waits in its socket until the page reads it, counted against the
// session's allowance. A page that falls behind by more than the allowance has its session
// ended at once and is told why, behind what it has not read; its socket closes once the page has
// read that far, or is dropped with all it holds at the next heartbeat.
class SessionHost : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 messageBytes = 96 * 1024 * 1024;          // base64 of a large import fits
        qint64 unauthenticatedMessageBytes = 64 * 1024;  // the page's first requests are small
        int heartbeatMs = 15'000;
        int silenceLimitMs = 45'000;
        std::size_t sessionBytes = 256 * 1024 * 1024;  // each session's allowance
    };

    // Told to a page whose session was closed, and to one beyond the number of sessions.
    static std::string behindReason(std::size_t sessionBytes);
    static std::string fullReason(std::size_t maxSessions);
    // The last message a page hears before its socket closes.
    static std::string closedEvent(std::string_view reason);

    SessionHost(SessionFactory factory, std::size_t maxSessions, QObject* parent = nullptr)
        : SessionHost(std::move(factory), maxSessions, Limits{}, parent) {}
    SessionHost(SessionFactory factory, std::size_t maxSessions, Limits limits, QObject* parent = nullptr);
    ~SessionHost() override;

    // Sockets whose session is live or closing for falling behind, and sessions still ending.
    bool hasRoom() const { return sessions_.size() + ending_.size() < maxSessions_; }
    std::size_t sessionCount() const { return sessions_.size(); }

    // Takes ownership of a newly opened socket and starts its session. `connection` is the device
    // the socket reads from: the page is heard whenever bytes arrive on it.
    void open(QWebSocket* socket, QIODevice* connection);

private:
    struct Entry;
    class SocketOutbox;
    void close(QWebSocket* socket);
    void receive(QWebSocket* socket, Entry& entry, const QString& text);
    // Hands a text queued by a session to its socket, if that is still open and serving it.
    void deliver(SocketOutbox& outbox, std::string text, std::size_t size, bool anyway);
    // Gives back the allowance of every message the socket has written.
    void settle(QWebSocket* socket, Entry& entry);
    // The page is not reading: its session ends now, its socket once read or at the next heartbeat.
    void closeBehind(QWebSocket* socket);
    // Destroys a session on a thread of its own; the thread is joined once it is done.
    void end(std::unique_ptr<BridgeSession> session);

    SessionFactory factory_;
    std::size_t maxSessions_;
    Limits limits_;
    std::map<QWebSocket*, std::unique_ptr<Entry>> sessions_;
    std::list<std::thread> ending_;
};

}  // namespace velmora::web
