#pragma once

#include <QWebEngineUrlSchemeHandler>

#include <filesystem>

namespace velmora::shell {

// Local files shown as images: velmora-file://localhost/ followed by the file's absolute path
// percent-encoded as one segment (encodeURIComponent). Only files inside the configuration
// folder are served.
inline constexpr char kLocalFileScheme[] = "velmora-file";

// Registers the scheme; must run before the QApplication exists.
void registerLocalFileScheme();

class LocalFileSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    LocalFileSchemeHandler(std::filesystem::path configFolder, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::filesystem::path configFolder_;
};

}  // namespace velmora::shell
