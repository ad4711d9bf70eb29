#include "assets/embedded_assets.h"
#include "shell/app_context.h"
#include "shell/asset_scheme_handler.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QWebEngineProfile>

int main(int argc, char** argv) {
    using namespace velmora;
    shell::registerAssetScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(shell::kAppIdentifier);
    QApplication::setApplicationDisplayName(shell::kProductName);
    QApplication::setApplicationVersion(shell::kVersion);

    shell::AssetSchemeHandler schemeHandler(assets::embeddedAssets());
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(shell::kScheme, &schemeHandler);

    shell::MainWindow window;
    window.show();
    return app.exec();
}
