#include "shell/asset_scheme_handler.h"

#include "assets/asset_table.h"
#include "shell/app_context.h"

#include <QFile>
#include <QIODevice>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <string>

namespace velmora::shell {

namespace {

constexpr char kWebChannelScriptPath[] = "/qwebchannel.js";

// An asset's content as the web view reads it: decompressed piece by piece as it asks, so that the
// page's first bytes go out at once and the asset is never held whole. Qt 6.4's web view read a
// sequential device to its end and never finished the response, so the device reads forward as a
// random-access one of unknown size, and refuses to move elsewhere.
class AssetDevice : public QIODevice {
public:
    AssetDevice(assets::OpenAsset asset, QObject* parent)
        : QIODevice(parent), reader_(std::move(asset.reader)), key_(std::move(asset.key)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool atEnd() const override { return reader_.atEnd(); }
    bool seek(qint64 to) override { return to == pos(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const auto read = reader_.read(data, std::size_t(maxSize));
        if (!read) {
            // Found only now that the asset is read: the web view fails the request without a word.
            std::fprintf(stderr, "asset is corrupt: %s\n", key_.c_str());
            setErrorString("asset is corrupt");
            return -1;
        }
        return qint64(*read);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    assets::AssetReader reader_;
    std::string key_;
};

}  // namespace

void registerAssetScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so that the page is a secure context; CORS-enabled so that module scripts load.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const assets::AssetTable& table, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // The raw (still percent-encoded) path: the table decodes it itself.
    const QByteArray path = job->requestUrl().path(QUrl::FullyEncoded).toUtf8();
    if (path == kWebChannelScriptPath) {
        // The page's bridge client loads Qt's channel script from here.
        auto* script = new QFile(":/qtwebchannel/qwebchannel.js", job);
        if (!script->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply("text/javascript", script);
        return;
    }
    auto answer = table_.open(std::string_view(path.constData(), std::size_t(path.size())));
    if (const auto* error = std::get_if<assets::AssetError>(&answer)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto& asset = std::get<assets::OpenAsset>(answer);
    const QByteArray contentType = QByteArray::fromStdString(asset.contentType);
    job->reply(contentType, new AssetDevice(std::move(asset), job));
}

}  // namespace velmora::shell
