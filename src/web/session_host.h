#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QWebSocket;
class QTimer;

namespace velmora::web {

// What serves one page: it receives the page's text messages and answers through the sender it
// was made with (from any thread). It is destroyed when the page's socket closes.
class BridgeSession {
public:
    virtual ~BridgeSession() = default;
    virtual void receive(const std::string& text) = 0;
};

using Sender = std::function<void(std::string text)>;
// Makes the session of a page, given how to answer it and the page's origin.
using SessionFactory = std::function<std::unique_ptr<BridgeSession>(Sender send, std::string origin)>;

// Keeps one session per open bridge socket, at most `maxSessions` at a time. A message beyond the
// size limit is answered with an error and the session goes on; one beyond twice the limit, or a
// binary frame, closes the socket (the message is not held in memory). A socket that stays silent
// (no message, no answer to the heartbeat ping) is closed.
class SessionHost : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 messageBytes = 96 * 1024 * 1024;  // base64 of a large import fits
        int heartbeatMs = 15'000;
        int silenceLimitMs = 45'000;
    };

    SessionHost(SessionFactory factory, std::size_t maxSessions, QObject* parent = nullptr)
        : SessionHost(std::move(factory), maxSessions, Limits{}, parent) {}
    SessionHost(SessionFactory factory, std::size_t maxSessions, Limits limits, QObject* parent = nullptr);
    ~SessionHost() override;

    bool hasRoom() const { return sessions_.size() < maxSessions_; }
    std::size_t sessionCount() const { return sessions_.size(); }

    // Takes ownership of a newly opened socket and starts its session.
    void open(QWebSocket* socket);

private:
    struct Entry;
    void close(QWebSocket* socket);

    SessionFactory factory_;
    std::size_t maxSessions_;
    Limits limits_;
    std::map<QWebSocket*, std::unique_ptr<Entry>> sessions_;
};

}  // namespace velmora::web
