// Browser mode: serves the front end to an ordinary browser on the loopback address.
#include "assets/embedded_assets.h"
#include "common/heap_thresholds.h"
#include "web/browser_session.h"
#include "web/http_server.h"
#include "web/session_host.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QWebSocket>

#include <cstdio>

namespace {
// Each session holds an in-memory database and a thread; a few tabs are the expected use.
constexpr std::size_t kMaxSessions = 16;
}  // namespace

int main(int argc, char** argv) {
    // Sessions come and go on threads of their own, each with its own heap.
    velmora::fixHeapThresholds();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("velmora-web");

    QCommandLineParser parser;
    parser.setApplicationDescription("VELMORA Finance in a browser");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port on 127.0.0.1 (0 picks a free one).", "port", "8790");
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "velmora-web: invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    using namespace velmora::web;
    const QString resourceDir = QCoreApplication::applicationDirPath();
    HttpServer server(velmora::assets::embeddedAssets(), resourceDir);
    // Every page load is a session of its own: its own core over an empty in-memory database.
    SessionHost sessions(
        [resourceDir](std::shared_ptr<Outbox> outbox, std::string origin) {
            return std::make_unique<BrowserSession>(std::move(outbox), std::move(origin), resourceDir.toStdString());
        },
        kMaxSessions);
    QObject::connect(&server, &HttpServer::bridgeOpened, &sessions, &SessionHost::open);
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "velmora-web: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    std::printf(
        "VELMORA Finance (browser mode): http://127.0.0.1:%u/\n"
        "Browser mode keeps nothing: the data lives in the page and is gone when the page is closed or "
        "reloaded. Backups and exports arrive as downloads.\n",
        unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
