#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace velmora::assets {
class AssetTable;
}

namespace velmora::web {

// Serves the front end to a browser on the loopback address: GET and HEAD only, one request
// per connection. Requests whose Host header is not this server's own address are refused, so
// that a page of another site cannot reach it through a name that resolves to 127.0.0.1.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(const assets::AssetTable& assets, QString resourceDir, QObject* parent = nullptr);

    // Listens on 127.0.0.1:port (0 picks a free port); false with errorString() on failure.
    bool listen(quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }

private:
    void accept();
    void handle(class QTcpSocket* socket);
    bool hostAllowed(const QByteArray& host) const;

    const assets::AssetTable& assets_;
    QString resourceDir_;
    QTcpServer server_;
};

}  // namespace velmora::web
