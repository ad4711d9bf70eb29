#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace velmora::assets {
class AssetTable;
}

namespace velmora::shell {

// Registers the program's scheme; must run before the QApplication exists.
void registerAssetScheme();

// Answers velmora://localhost/… from the embedded asset table.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const assets::AssetTable& table, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const assets::AssetTable& table_;
};

}  // namespace velmora::shell
