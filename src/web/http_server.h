#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocketServer>

namespace velmora::assets {
class AssetTable;
}

namespace velmora::web {

// Serves the front end to a browser on the loopback address: GET and HEAD only, one request
// per connection, and the bridge as a WebSocket upgrade of "/bridge". Requests whose Host
// header is not this server's own address are refused, so that a page of another site cannot
// reach it through a name that resolves to 127.0.0.1; an upgrade must also come from a page of
// this server (its Origin).
class HttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr char kBridgePath[] = "/bridge";

    HttpServer(const assets::AssetTable& assets, QString resourceDir, QObject* parent = nullptr);

    // Listens on 127.0.0.1:port (0 picks a free port); false with errorString() on failure.
    bool listen(quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }

signals:
    // A page opened the bridge; the receiver owns the socket. `connection` is the TCP connection
    // under it, which goes with the socket: its bytes arrive while a message is still incomplete.
    void bridgeOpened(QWebSocket* socket, QTcpSocket* connection);

private:
    void accept();
    void handle(QTcpSocket* socket);
    // Takes the connection that `socket` was upgraded from out of those being upgraded.
    QTcpSocket* takeUpgraded(const QWebSocket& socket);
    bool hostAllowed(const QByteArray& host) const;
    bool originAllowed(const QByteArray& origin) const;

    const assets::AssetTable& assets_;
    QString resourceDir_;
    QTcpServer server_;
    QWebSocketServer bridges_;
    QList<QPointer<QTcpSocket>> upgrading_;  // handed to the WebSocket server, not yet opened
};

}  // namespace velmora::web
