#include "assets/asset_table.h"
#include "common/test_application.h"
#include "web/http_server.h"
#include "web/session_host.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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
    std::atomic<int> refusedFills{0};              // "fill" texts the outbox did not take
    std::shared_ptr<web::Outbox> lastOutbox;       // that of the session opened last
    std::vector<std::size_t> admitted;             // the bytes of each message counted, in order
    std::atomic<std::size_t> countedOnArrival{0};  // what the allowance held as the last message arrived
};

// Answers every message with "echo:" + the message; "fill:N" answers N bytes; "work" starts
// work that waits for the test's release (or gives up after a while), and the session's end
// waits for that work. A message beginning with "key" carries the session's key. A message that
// does not fit in the allowance is answered "refused:" + its head.
struct EchoSession : web::BridgeSession {
    EchoSession(std::shared_ptr<web::Outbox> outbox, Probe& probe) : outbox_(std::move(outbox)), probe_(probe) {
        ++probe_.live;
        probe_.lastOutbox = outbox_;
    }
    ~EchoSession() override {
        if (worker_.joinable()) worker_.join();
        --probe_.live;
    }
    bool carriesKey(std::string_view text) const override { return text.starts_with("key"); }
    std::shared_ptr<BudgetReservation> admit(std::size_t bytes, std::string_view head) override {
        probe_.admitted.push_back(bytes);
        auto held = std::make_shared<BudgetReservation>(&outbox_->memory());
        if (held->tryAdd(bytes)) return held;
        outbox_->sendAnyway("refused:" + std::string(head));
        return nullptr;
    }
    void receive(std::string text, std::shared_ptr<BudgetReservation>) override {
        probe_.countedOnArrival = outbox_->memory().used();
        if (text.starts_with("fill:")) {
            if (!outbox_->send(std::string(std::stoul(text.substr(5)), 'f'))) ++probe_.refusedFills;
            return;
        }
        if (text != "work") {
            outbox_->send("echo:" + text);
            return;
        }
        worker_ = std::thread([this, released = probe_.release.get_future()] {
            probe_.working = true;
            probe_.releasedByTest = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        });
    }
    std::shared_ptr<web::Outbox> outbox_;
    Probe& probe_;
    std::thread worker_;
};

// A page that does the WebSocket handshake by hand and then reads only when told to: until
// then what the server sends stays in the server's socket once the system's buffers are full.
class RawPage {
public:
    RawPage(quint16 port, const QString& origin) {
        // A small window, so that the system holds little of what is not read.
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket_.setReadBufferSize(4096);
        socket_.connectToHost("127.0.0.1", port);
        EXPECT_TRUE(socket_.waitForConnected(2000));
        socket_.write("GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                      "Origin: " +
                      origin.toUtf8() + "\r\n\r\n");
        EXPECT_TRUE(waitUntil([&] {
            received_ += socket_.readAll();
            return received_.contains("\r\n\r\n");
        }));
        received_ = received_.mid(received_.indexOf("\r\n\r\n") + 4);
    }

    // Sends one masked text frame (a zero mask leaves the payload as it is).
    void send(const QByteArray& text) {
        socket_.write(textFrame(text));
        socket_.flush();
    }

    // Sends one text frame a few bytes at a time, as a slow upload arrives, taking `ms` in all.
    void trickle(const QByteArray& text, int ms) {
        const QByteArray frame = textFrame(text);
        constexpr int kPieces = 50;
        for (int piece = 0; piece < kPieces; ++piece) {
            const qsizetype from = frame.size() * piece / kPieces;
            socket_.write(frame.mid(from, frame.size() * (piece + 1) / kPieces - from));
            socket_.flush();
            waitUntil([] { return false; }, ms / kPieces);
        }
    }

    // Reads what has come so far; answers the text messages in order.
    QStringList readSoFar() {
        received_ += socket_.readAll();
        return texts();
    }

    // Reads everything until the server closes; answers the text messages in order.
    QStringList readToTheEnd() {
        socket_.setReadBufferSize(0);
        const auto closeFrameRead = [this] {
            for (const Frame& frame : frames())
                if (frame.opcode == 0x8) return true;
            return false;
        };
        waitUntil(
            [&] {
                received_ += socket_.readAll();
                return socket_.state() != QAbstractSocket::ConnectedState || closeFrameRead();
            },
            20000);
        received_ += socket_.readAll();
        return texts();
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

private:
    struct Frame {
        int opcode;
        bool fin;
        QByteArray payload;
    };

    static QByteArray textFrame(const QByteArray& text) {
        QByteArray frame("\x81", 1);
        if (text.size() < 126) {
            frame += char(0x80 | text.size());
        } else {
            frame += char(0x80 | 126);
            frame += char(text.size() >> 8);
            frame += char(text.size() & 0xff);
        }
        return frame + QByteArray(4, '\0') + text;
    }

    // The text messages received whole so far, up to a close frame; the server's pings are skipped.
    QStringList texts() const {
        QStringList whole;
        QByteArray current;
        for (const Frame& frame : frames()) {
            if (frame.opcode == 0x8) break;
            if (frame.opcode & 0x8) continue;
            current += frame.payload;
            if (frame.fin) {
                whole << QString::fromUtf8(current);
                current.clear();
            }
        }
        return whole;
    }

    // The frames (unmasked, as a server sends them) received whole so far.
    std::vector<Frame> frames() const {
        std::vector<Frame> whole;
        for (qsizetype at = 0; at + 2 <= received_.size();) {
            qint64 length = received_[at + 1] & 0x7f;
            qsizetype header = 2;
            if (length == 126 || length == 127) {
                const int bytes = length == 126 ? 2 : 8;
                if (at + 2 + bytes > received_.size()) break;
                length = 0;
                for (int i = 0; i < bytes; ++i) length = (length << 8) | quint8(received_[at + 2 + i]);
                header += bytes;
            }
            if (at + header + length > received_.size()) break;
            whole.push_back({received_[at] & 0x0f, (received_[at] & 0x80) != 0, received_.mid(at + header, length)});
            at += header + length;
        }
        return whole;
    }

    QTcpSocket socket_;
    QByteArray received_;
};

class BridgeTransport : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        server = std::make_unique<web::HttpServer>(assets, QString());
        // Small message limits so that the tests can exceed them.
        host = std::make_unique<web::SessionHost>(
            [this](std::shared_ptr<web::Outbox> outbox, std::string) {
                return std::make_unique<EchoSession>(std::move(outbox), probe);
            },
            2, limits());
        QObject::connect(server.get(), &web::HttpServer::bridgeOpened, host.get(), &web::SessionHost::open);
        ASSERT_TRUE(server->listen(0));
        origin = QString("http://127.0.0.1:%1").arg(server->port());
    }

    virtual web::SessionHost::Limits limits() const {
        return {.messageBytes = 1024, .unauthenticatedMessageBytes = 256};
    }

    std::unique_ptr<QWebSocket> connectBridge() {
        auto socket = std::make_unique<QWebSocket>(origin);
        socket->open(QUrl(origin.replace("http:", "ws:") + "/bridge"));
        origin.replace("ws:", "http:");
        waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 2000);
        return socket;
    }

    // Opens the only page, whose first message carries the key; what it hears is collected in
    // `replies`, the echo of the key first.
    std::unique_ptr<QWebSocket> keyedPage(QStringList& replies) {
        auto socket = connectBridge();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [&replies](const QString& t) { replies << t; });
        EXPECT_TRUE(waitUntil([&] { return live == 1; }));
        socket->sendTextMessage("key");
        EXPECT_TRUE(waitUntil([&] { return replies.size() == 1; }));
        return socket;
    }

    // Opens a page the host has no room for: what it hears before its socket closes.
    QStringList refusedPage() {
        QWebSocket socket(origin);
        QStringList heard;
        bool opened = false;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& t) { heard << t; });
        QObject::connect(&socket, &QWebSocket::connected, [&] { opened = true; });
        socket.open(QUrl(QString(origin).replace("http:", "ws:") + "/bridge"));
        EXPECT_TRUE(waitUntil([&] { return opened && socket.state() == QAbstractSocket::UnconnectedState; }));
        return heard;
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
    // The reason told to a page beyond two sessions, as the page reads it.
    const std::string expectedFull =
        R"({"data":{"reason":"ブラウザーモードで同時に開けるページは2までです。ほかのタブを閉じてから再読み込みしてください"},"event":"session.closed"})";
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

TEST_F(BridgeTransport, UpgradesFromOtherPagesOrHostsAreRefused) {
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
}

TEST_F(BridgeTransport, APageBeyondTheNumberOfSessionsIsToldWhyAndClosed) {
    auto first = connectBridge();
    auto second = connectBridge();
    ASSERT_TRUE(waitUntil([&] { return live == 2; }));
    EXPECT_EQ(refusedPage(), QStringList{QString::fromStdString(expectedFull)});
    EXPECT_EQ(live, 2);

    // Once a session has ended, the next page gets one.
    first->close();
    ASSERT_TRUE(waitUntil([&] { return live == 1 && host->hasRoom(); }));
    auto third = connectBridge();
    EXPECT_TRUE(waitUntil([&] { return live == 2; }));
}

TEST_F(BridgeTransport, AnOversizeRequestIsAnsweredWithAnErrorAndTheSessionGoesOn) {
    QStringList replies;
    auto socket = keyedPage(replies);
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
    EXPECT_EQ(refusedPage(), QStringList{QString::fromStdString(expectedFull)});

    probe.release.set_value();
    EXPECT_TRUE(waitUntil([&] { return live == 1 && host->hasRoom(); }));
    EXPECT_TRUE(probe.releasedByTest) << "the closed session's end held up the host until its work gave up";
}

// Sessions of 1 MB each, with a heartbeat quick enough for a test to wait out.
class SessionAllowance : public BridgeTransport {
protected:
    static constexpr std::size_t kAllowance = 1024 * 1024;
    web::SessionHost::Limits limits() const override {
        return {
            .messageBytes = 1024, .unauthenticatedMessageBytes = 256, .heartbeatMs = 3000, .sessionBytes = kAllowance};
    }

    // Lets the event loop run for `ms`.
    static void pump(int ms) {
        waitUntil([] { return false; }, ms);
    }
};

TEST_F(SessionAllowance, APageThatReadsIsRefusedOnlyATextLargerThanTheAllowanceAndGoesOn) {
    auto socket = connectBridge();
    QStringList replies;
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { replies << t; });
    ASSERT_TRUE(waitUntil([&] { return live == 1; }));
    socket->sendTextMessage("key");
    // Texts of most of the allowance, each read before the next is asked for, all arrive.
    for (int i = 1; i <= 6; ++i) {
        socket->sendTextMessage("fill:" + QString::number(kAllowance * 3 / 4));
        ASSERT_TRUE(waitUntil([&] { return replies.size() == 1 + i; }));
        EXPECT_EQ(replies.back().size(), qsizetype(kAllowance * 3 / 4));
    }
    socket->sendTextMessage("fill:" + QString::number(kAllowance + 1));
    socket->sendTextMessage("after");
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 8; }));
    EXPECT_EQ(replies.back(), "echo:after");
    EXPECT_EQ(probe.refusedFills, 1);
    EXPECT_EQ(live, 1);
    EXPECT_TRUE(waitUntil([&] { return probe.lastOutbox->memory().used() == 0; }))
        << "what the page read is given back";
}

TEST_F(SessionAllowance, APageThatStopsReadingIsClosedWithTheReasonAndAllItHeldIsDropped) {
    const QString reason =
        QString::fromStdString(web::SessionHost::closedEvent(web::SessionHost::behindReason(kAllowance)));
    EXPECT_EQ(
        reason,
        R"({"data":{"reason":"このページが受け取っていない応答が上限の1 MBを超えたため、セッションを終了しました。ページを再読み込みしてください"},"event":"session.closed"})");
    for (const bool readsLater : {true, false}) {
        SCOPED_TRACE(readsLater ? "reads after the close" : "never reads");
        RawPage page(server->port(), origin);
        ASSERT_TRUE(waitUntil([&] { return live == 1; }));
        const std::shared_ptr<web::Outbox> outbox = probe.lastOutbox;
        page.send("key");
        // Far more than the system's buffers and the allowance together, until the session ends.
        int sent = 0;
        for (; sent < 400 && live == 1; ++sent) {
            page.send("fill:262144");
            pump(10);
        }
        ASSERT_EQ(live, 0) << "still open after " << sent << " texts of 256 kB";
        EXPECT_EQ(probe.refusedFills, 1) << "the text that did not fit ended the session";
        probe.refusedFills = 0;
        if (readsLater) {
            const QStringList texts = page.readToTheEnd();
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(texts.back(), reason);
            for (qsizetype i = 1; i + 1 < texts.size(); ++i) EXPECT_EQ(texts[i].size(), 262144) << i;
        }
        // The socket, and what it held for the page, goes at the next heartbeat at the latest.
        EXPECT_TRUE(waitUntil([&] { return host->sessionCount() == 0 && outbox->memory().used() == 0; }, 10000));
    }
}

TEST_F(SessionAllowance, AMessageIsCountedInUtf8BeforeItsCopyIsMadeAndRefusedUnmadeWhenItDoesNotFit) {
    QStringList replies;
    auto socket = keyedPage(replies);

    // Three bytes of UTF-8 for each of these characters, one unit of UTF-16.
    const QString sales = "売上" + QString(300, QChar(0x58F2));
    socket->sendTextMessage(sales);
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(probe.admitted.back(), std::size_t(sales.toUtf8().size()));
    EXPECT_GE(probe.countedOnArrival, std::size_t(sales.toUtf8().size())) << "counted while the session holds it";

    // With the allowance all but taken, the next message is answered from its head and never
    // reaches the session.
    ByteBudget& memory = probe.lastOutbox->memory();
    ASSERT_TRUE(waitUntil([&] { return memory.used() == 0; }));
    memory.reserve(kAllowance - 600);
    const QString large = "{\"id\":9," + QString(1000, 'x');
    socket->sendTextMessage(large);
    socket->sendTextMessage("tiny");
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 4; }));
    EXPECT_EQ(replies[2], "refused:" + large.left(256));
    EXPECT_EQ(replies[3], "echo:tiny");
    memory.release(kAllowance - 600);
    EXPECT_TRUE(waitUntil([&] { return memory.used() == 0; })) << "every message's count is given back";
}

// A heartbeat and a silence limit short enough for a test to wait out. The raw pages never
// answer a ping: all the host hears of them is what they send.
class PageSilence : public BridgeTransport {
protected:
    web::SessionHost::Limits limits() const override {
        return {.messageBytes = 1024, .unauthenticatedMessageBytes = 256, .heartbeatMs = 200, .silenceLimitMs = 1000};
    }
};

TEST_F(PageSilence, APageWhoseRequestIsStillArrivingStaysOpenAndOneThatSendsNothingIsClosed) {
    RawPage uploading(server->port(), origin);
    RawPage silent(server->port(), origin);
    ASSERT_TRUE(waitUntil([&] { return live == 2; }));
    uploading.send("key");
    silent.send("key");
    const QByteArray request(1000, 'u');
    // One request arriving over four times the silence limit, as a large file on a slow link.
    uploading.trickle(request, 4000);
    EXPECT_FALSE(silent.connected()) << "a page that sent nothing for longer than the limit was kept";
    EXPECT_TRUE(waitUntil([&] { return uploading.readSoFar().contains("echo:" + QString::fromLatin1(request)); }))
        << "the page was closed while its request was still arriving";
}

TEST_F(PageSilence, APageThatAnswersThePingStaysOpenWhileIdle) {
    auto socket = connectBridge();
    QStringList replies;
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { replies << t; });
    socket->sendTextMessage("key");
    waitUntil([] { return false; }, 2500);
    EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    socket->sendTextMessage("still here");
    EXPECT_TRUE(waitUntil([&] { return replies.contains("echo:still here"); }));
}

}  // namespace
