/*
 * Builds the main window as one web view centred on the primary screen. It installs the page's
 * bridge object through a QWebChannel and adds the given scripts at document creation, all before
 * the start URL loads. bringToFront restores it from minimised and gives it the focus.
 */
#include "shell/main_window.h"

#include "shell/app_context.h"
#include "shell/page_bridge.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace velmora::shell {

MainWindow::MainWindow(const AppContext& context, const bridge::Dispatcher& dispatcher, const QStringList& pageScripts,
                       QWidget* parent)
    : QMainWindow(parent), view_(new QWebEngineView(this)) {
    setObjectName(kWindowLabel);
    setWindowTitle(kProductName);
    // QImage wraps the bytes without copying them, so windowIcon must hold at least
    // kIconSize*kIconSize*4 bytes of RGBA.
    const QImage icon(context.windowIcon.data(), kIconSize, kIconSize, QImage::Format_RGBA8888);
    setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    const QSize size(kWindowWidth, kWindowHeight);
    // Centres the default size on the primary screen's available area.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size,
                                    QGuiApplication::primaryScreen()->availableGeometry()));
    setCentralWidget(view_);

    QWebEnginePage* page = view_->page();
    // The channel is a child of the page and the bridge a child of the channel, so both are
    // destroyed with the view.
    auto* channel = new QWebChannel(page);
    bridge_ = new PageBridge(dispatcher, kWindowLabel, page, channel);
    channel->registerObject(PageBridge::kChannelName, bridge_);
    // MainWorld is the world the page scripts run in, so their code can reach
    // qt.webChannelTransport.
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    for (qsizetype i = 0; i < pageScripts.size(); ++i) {
        QWebEngineScript script;
        // Each script gets a distinct name from its index.
        script.setName(QStringLiteral("velmora-page-script-%1").arg(i));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(pageScripts[i]);
        page->scripts().insert(script);
    }
    // Loading comes last, so the channel and scripts are in place for the first document.
    view_->load(QUrl(kStartUrl));
}

void MainWindow::bringToFront() {
    // Only the minimised bit is cleared, so a maximised state survives the restore.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

}  // namespace velmora::shell
