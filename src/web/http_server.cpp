/*
 * Serves one HTTP request per loopback connection and hands bridge upgrades to the WebSocket
 * server. Each connection's bytes are peeked until a blank line ends the request head; the head is
 * then parsed and its Host checked. An upgrade of kBridgePath with an allowed Origin goes to
 * bridges_, and the raw socket waits in upgrading_ until takeUpgraded pairs it with the opened
 * WebSocket. Every other request is answered from the two named fonts in the resource folder or
 * from the asset table, and the connection then closes. The "answered" property marks a socket as
 * handled, so later readyRead signals and the head timer leave it alone.
 */
#include "web/http_server.h"

#include "assets/asset_table.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <array>
#include <optional>

namespace velmora::web {
namespace {

// A head whose blank line does not appear within these bytes is refused with 431, since peek never
// looks further.
constexpr qint64 kMaxHeadBytes = 16 * 1024;
// A connection still unanswered after this long is aborted.
constexpr int kHeadTimeoutMs = 10'000;

// The fonts are not embedded: both programs read them from their resource folder.
constexpr std::array<std::string_view, 2> kFontNames = {"NotoSansCJKjp-Regular.otf", "NotoSansCJKjp-Bold.otf"};

struct RequestHead {
    QByteArray method;
    QByteArray path;  // without query or fragment, still percent-encoded
    QByteArray host;
    QByteArray origin;
    bool upgradeToWebSocket = false;
};

// Lines are split on '\n' and trimmed, which also drops each '\r'. The request line must have
// exactly three space-separated parts with an HTTP/1.x version. For a repeated header, the last
// value wins.
std::optional<RequestHead> parseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) return std::nullopt;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return std::nullopt;
    RequestHead request;
    request.method = requestLine[0];
    request.path = requestLine[1];
    const qsizetype cut = request.path.indexOf('?');
    // The query is cut first, then the fragment: "/a?b#c" becomes "/a", and "/a#b" becomes "/a".
    if (cut >= 0) request.path.truncate(cut);
    const qsizetype hash = request.path.indexOf('#');
    if (hash >= 0) request.path.truncate(hash);
    if (!request.path.startsWith('/')) return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no name before the colon, including the empty line that ends the head.
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host") request.host = value;
        if (name == "origin") request.origin = value;
        if (name == "upgrade") request.upgradeToWebSocket = value.toLower() == "websocket";
    }
    return request;
}

QByteArray statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        default:
            // Any status not listed above is sent with this text.
            return "Internal Server Error";
    }
}

// For HEAD, Content-Length still gives the full body size while the body itself is left out. Each
// response closes the connection.
void respond(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
             bool withBody = true) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (withBody) socket->write(body);
    socket->disconnectFromHost();
}

}  // namespace

HttpServer::HttpServer(const assets::AssetTable& assets, QString resourceDir, QObject* parent)
    : QObject(parent),
      assets_(assets),
      resourceDir_(std::move(resourceDir)),
      bridges_(QStringLiteral("velmora-web"), QWebSocketServer::NonSecureMode) {
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::accept);
    connect(&bridges_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = bridges_.nextPendingConnection()) emit bridgeOpened(socket, takeUpgraded(*socket));
    });
}

// Binds to the IPv4 loopback address only.
bool HttpServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

// Returns null when no pending connection matches the socket, for example when its handshake has
// already failed.
QTcpSocket* HttpServer::takeUpgraded(const QWebSocket& socket) {
    // A connection whose handshake failed is gone or closed by now.
    upgrading_.removeIf([](const QPointer<QTcpSocket>& connection) {
        return !connection || connection->state() == QAbstractSocket::UnconnectedState;
    });
    // Both ends of a connection name it: the page's address and port are its own while it is open.
    const auto it = std::find_if(upgrading_.begin(), upgrading_.end(), [&](const QPointer<QTcpSocket>& connection) {
        return connection->peerPort() == socket.peerPort() && connection->peerAddress() == socket.peerAddress();
    });
    if (it == upgrading_.end()) return nullptr;
    QTcpSocket* connection = *it;
    upgrading_.erase(it);
    return connection;
}

bool HttpServer::hostAllowed(const QByteArray& host) const {
    const QByteArray port = QByteArray::number(server_.serverPort());
    return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool HttpServer::originAllowed(const QByteArray& origin) const {
    const QByteArray port = QByteArray::number(server_.serverPort());
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

// Each socket deletes itself once it disconnects. Its head timer is parented to the socket, so the
// timer goes with it.
void HttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
        QTimer::singleShot(kHeadTimeoutMs, socket, [socket] {
            if (socket->property("answered").isNull()) socket->abort();
        });
    }
}

void HttpServer::handle(QTcpSocket* socket) {
    if (!socket->property("answered").isNull()) return;
    // Peek rather than read: the head stays in the socket until the whole of it has arrived.
    const QByteArray buffered = socket->peek(kMaxHeadBytes);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        // A full buffer with no blank line can never complete, so the request is refused now. A
        // shorter buffer waits for the next readyRead.
        if (buffered.size() >= kMaxHeadBytes) {
            socket->setProperty("answered", true);
            respond(socket, 431, "text/plain", "request head too large");
        }
        return;
    }
    // The socket is marked before parsing. This keeps a second readyRead from answering twice and
    // keeps the head timer from aborting an upgraded socket.
    socket->setProperty("answered", true);
    const auto head = parseHead(buffered.left(end + 4));
    if (!head) return respond(socket, 400, "text/plain", "bad request");
    if (!hostAllowed(head->host)) return respond(socket, 403, "text/plain", "forbidden host");
    if (head->upgradeToWebSocket && head->path == kBridgePath) {
        if (!originAllowed(head->origin)) return respond(socket, 403, "text/plain", "forbidden origin");
        // The WebSocket server reads the handshake itself (the head is still in the socket) and
        // owns the socket from here on.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        QObject::disconnect(socket, &QTcpSocket::disconnected, nullptr, nullptr);
        upgrading_.append(socket);
        bridges_.handleConnection(socket);
        return;
    }
    // Only the head is consumed; any request body is left unread, and the connection closes after
    // the response.
    socket->read(end + 4);
    const bool isHead = head->method == "HEAD";
    if (head->method != "GET" && !isHead) return respond(socket, 405, "text/plain", "method not allowed");

    const QByteArray fontPrefix = "/fonts/";
    // The requested name must equal one of kFontNames byte for byte, so the path opened is always
    // one of those two files. Percent-encoded names never match and fall through to the asset
    // table.
    if (head->path.startsWith(fontPrefix)) {
        const QByteArray name = head->path.mid(fontPrefix.size());
        for (const auto font : kFontNames) {
            if (name != QByteArray(font.data(), qsizetype(font.size()))) continue;
            QFile file(resourceDir_ + "/fonts/" + QString::fromUtf8(name));
            if (!file.open(QIODevice::ReadOnly))
                return respond(socket, 404, "text/plain", "resource not found: fonts/" + name);
            return respond(socket, 200, "application/font-sfnt", file.readAll(), !isHead);
        }
    }

    // The path is passed to the asset table still percent-encoded.
    const auto answer = assets_.serve(std::string_view(head->path.constData(), std::size_t(head->path.size())));
    if (const auto* error = std::get_if<assets::AssetError>(&answer)) {
        // The status is chosen from the error text: a message starting with "asset not found"
        // gives 404, and any other gives 500.
        const int status = error->message.starts_with("asset not found") ? 404 : 500;
        return respond(socket, status, "text/plain", QByteArray::fromStdString(error->message));
    }
    const auto& asset = std::get<assets::Asset>(answer);
    respond(socket, 200, QByteArray::fromStdString(asset.contentType),
            QByteArray(asset.body.data(), qsizetype(asset.body.size())), !isHead);
}

}  // namespace velmora::web
