#include "assets/asset_table.h"
#include "web/http_server.h"
#include "web/session_host.h"
#include "web/test_application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace velmora;

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// What the sessions of a test share with it.
struct Probe {
    std::atomic<int> live{0};          // sessions alive
    std::atomic<bool> working{false};  // a session's work has begun
    std::promise<void> release;        // lets that work end
    std::atomic<bool> releasedByTest{false};
};

// Answers every message with "echo:" + the message; "work" starts work that waits for the
// test's release (or gives up after a while), and the session's end waits for that work.
// A message beginning with "key" carries the session's key.
struct EchoSession : web::BridgeSession {
    EchoSession(web::Sender send, Probe& probe) : send_(std::move(send)), probe_(probe) { ++probe_.live; }
    ~EchoSession() override {
        if (worker_.joinable()) worker_.join();
        --probe_.live;
    }
    bool carriesKey(std::string_view text) const override { return text.starts_with("key"); }
    void receive(std::string text) override {
        if (text != "work") return send_("echo:" + text);
        worker_ = std::thread([this, released = probe_.release.get_future()] {
            probe_.working = true;
            probe_.releasedByTest = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        });
    }
    web::Sender send_;
    Probe& probe_;
    std::thread worker_;
};

class BridgeTransport : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        server = std::make_unique<web::HttpServer>(assets, QString());
        // Small message limits so that the tests can exceed them.
        host = std::make_unique<web::SessionHost>(
            [this](web::Sender send, std::string) { return std::make_unique<EchoSession>(std::move(send), probe); }, 2,
            web::SessionHost::Limits{.messageBytes = 1024, .unauthenticatedMessageBytes = 256});
        server->setBridgeAdmission([this] { return host->hasRoom(); });
        QObject::connect(server.get(), &web::HttpServer::bridgeOpened, host.get(), &web::SessionHost::open);
        ASSERT_TRUE(server->listen(0));
        origin = QString("http://127.0.0.1:%1").arg(server->port());
    }

    std::unique_ptr<QWebSocket> connectBridge() {
        auto socket = std::make_unique<QWebSocket>(origin);
        socket->open(QUrl(origin.replace("http:", "ws:") + "/bridge"));
        origin.replace("ws:", "http:");
        waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 2000);
        return socket;
    }

    // Sends a raw upgrade request and answers the status code of the reply.
    int rawUpgradeStatus(const QByteArray& hostHeader, const QByteArray& originHeader) {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", server->port());
        EXPECT_TRUE(socket.waitForConnected(2000));
        QByteArray request = "GET /bridge HTTP/1.1\r\nHost: " + hostHeader +
                             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!originHeader.isEmpty()) request += "Origin: " + originHeader + "\r\n";
        socket.write(request + "\r\n");
        QByteArray reply;
        waitUntil([&] {
            reply += socket.readAll();
            return reply.contains("\r\n");
        });
        return reply.mid(9, 3).toInt();
    }

    Probe probe;  // outlives the host, whose sessions use it
    const std::atomic<int>& live = probe.live;
    assets::AssetTable assets{{}};
    std::unique_ptr<web::HttpServer> server;
    std::unique_ptr<web::SessionHost> host;
    QString origin;
};

TEST_F(BridgeTransport, EachSocketIsASessionThatEndsWhenItCloses) {
    auto first = connectBridge();
    auto second = connectBridge();
    QStringList firstReplies, secondReplies;
    QObject::connect(first.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { firstReplies << t; });
    QObject::connect(second.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { secondReplies << t; });
    ASSERT_TRUE(waitUntil([&] { return live == 2; }));

    first->sendTextMessage("one");
    second->sendTextMessage("two");
    ASSERT_TRUE(waitUntil([&] { return firstReplies.size() == 1 && secondReplies.size() == 1; }));
    EXPECT_EQ(firstReplies, QStringList{"echo:one"});
    EXPECT_EQ(secondReplies, QStringList{"echo:two"});

    first->close();
    EXPECT_TRUE(waitUntil([&] { return live == 1 && host->sessionCount() == 1; }));
}

TEST_F(BridgeTransport, UpgradesFromOtherPagesOrHostsOrBeyondTheLimitAreRefused) {
    const QByteArray port = QByteArray::number(server->port());
    const QByteArray ownHost = "127.0.0.1:" + port;
    const QByteArray ownOrigin = "http://127.0.0.1:" + port;
    struct Case {
        const char* name;
        QByteArray host;
        QByteArray origin;
        int status;
    };
    const Case refusals[] = {
        {"foreign origin", ownHost, "http://attacker.example", 403},
        {"other port", ownHost, "http://127.0.0.1:1", 403},
        {"no origin", ownHost, "", 403},
        {"foreign host", "attacker.example:" + port, ownOrigin, 403},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawUpgradeStatus(c.host, c.origin), c.status);
    }
    EXPECT_EQ(live, 0);

    auto first = connectBridge();
    auto second = connectBridge();
    ASSERT_TRUE(waitUntil([&] { return live == 2; }));
    EXPECT_EQ(rawUpgradeStatus(ownHost, ownOrigin), 503);
    EXPECT_EQ(live, 2);
}

TEST_F(BridgeTransport, AnOversizeRequestIsAnsweredWithAnErrorAndTheSessionGoesOn) {
    auto socket = connectBridge();
    QStringList replies;
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { replies << t; });
    ASSERT_TRUE(waitUntil([&] { return live == 1; }));
    socket->sendTextMessage("key");
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
    replies.clear();

    const QString padding(1100, 'x');
    socket->sendTextMessage(R"({"id":42,"key":"k","cmd":"fs.writeFile","args":{"data":")" + padding + R"("}})");
    socket->sendTextMessage("[" + padding + "]");  // no readable id
    socket->sendTextMessage("small");
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 3; }));
    EXPECT_EQ(replies[0], R"({"id":42,"ok":false,"error":"request too large: at most 1024 bytes"})");
    EXPECT_EQ(replies[1], R"({"id":null,"ok":false,"error":"request too large: at most 1024 bytes"})");
    EXPECT_EQ(replies[2], "echo:small");
    EXPECT_EQ(live, 1);

    // Beyond twice the limit the message is not even received: the socket closes.
    socket->sendTextMessage(QString(2100, 'y'));
    EXPECT_TRUE(waitUntil([&] { return live == 0; }));
}

TEST_F(BridgeTransport, BinaryFramesCloseTheSession) {
    auto socket = connectBridge();
    ASSERT_TRUE(waitUntil([&] { return live == 1; }));
    socket->sendBinaryMessage("\x01\x02");
    EXPECT_TRUE(waitUntil([&] { return live == 0; }));
}

TEST_F(BridgeTransport, BeforeTheKeyALargeMessageClosesTheSocketUnread) {
    struct Case {
        const char* name;
        QString first;
        bool echoed;
    };
    const Case cases[] = {
        {"small without key", QString(200, 'x'), true},
        {"large without key", QString(300, 'x'), false},
        {"large, the key only after", "xx" + QString(298, 'x') + "key", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = connectBridge();
        QStringList replies;
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { replies << t; });
        ASSERT_TRUE(waitUntil([&] { return live == 1; }));
        socket->sendTextMessage(c.first);
        if (c.echoed) {
            ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
            EXPECT_EQ(replies[0], "echo:" + c.first);
            socket->close();
        }
        EXPECT_TRUE(waitUntil([&] { return live == 0; }));
        if (!c.echoed) {
            EXPECT_TRUE(replies.isEmpty());
        }
    }

    // Once a message has carried the key, the session takes messages up to the full limit.
    auto socket = connectBridge();
    QStringList replies;
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { replies << t; });
    ASSERT_TRUE(waitUntil([&] { return live == 1; }));
    socket->sendTextMessage("key");
    socket->sendTextMessage(QString(1000, 'z'));
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies[1], "echo:" + QString(1000, 'z'));
    EXPECT_EQ(live, 1);
}

TEST_F(BridgeTransport, AClosingSessionThatStillWorksHoldsUpNoOtherSession) {
    auto busy = connectBridge();
    auto other = connectBridge();
    QStringList otherReplies;
    QObject::connect(other.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { otherReplies << t; });
    ASSERT_TRUE(waitUntil([&] { return live == 2; }));

    busy->sendTextMessage("work");
    ASSERT_TRUE(waitUntil([&] { return probe.working.load(); }));
    busy->close();
    ASSERT_TRUE(waitUntil([&] { return host->sessionCount() == 1; }));

    // The other session is answered while the closed one's work still waits for its release.
    other->sendTextMessage("ping");
    ASSERT_TRUE(waitUntil([&] { return otherReplies.size() == 1; }));
    EXPECT_EQ(otherReplies[0], "echo:ping");
    // A session still ending counts against the limit of sessions.
    const QByteArray port = QByteArray::number(server->port());
    EXPECT_EQ(rawUpgradeStatus("127.0.0.1:" + port, "http://127.0.0.1:" + port), 503);

    probe.release.set_value();
    EXPECT_TRUE(waitUntil([&] { return live == 1 && host->hasRoom(); }));
    EXPECT_TRUE(probe.releasedByTest) << "the closed session's end held up the host until its work gave up";
}

}  // namespace
