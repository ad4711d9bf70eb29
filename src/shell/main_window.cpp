#include "shell/main_window.h"

#include "shell/app_context.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QWebEngineView>

namespace velmora::shell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), view_(new QWebEngineView(this)) {
    setObjectName(kWindowLabel);
    setWindowTitle(kProductName);
    setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    const QSize size(kWindowWidth, kWindowHeight);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size,
                                    QGuiApplication::primaryScreen()->availableGeometry()));
    setCentralWidget(view_);
    view_->load(QUrl(kStartUrl));
}

}  // namespace velmora::shell
