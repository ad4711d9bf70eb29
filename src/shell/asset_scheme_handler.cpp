#include "shell/asset_scheme_handler.h"

#include "assets/asset_table.h"
#include "shell/app_context.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <cstdio>

namespace velmora::shell {

namespace {

constexpr char kWebChannelScriptPath[] = "/qwebchannel.js";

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
    const auto answer = table_.serve(std::string_view(path.constData(), std::size_t(path.size())));
    if (const auto* error = std::get_if<assets::AssetError>(&answer)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const auto& asset = std::get<assets::Asset>(answer);
    auto* buffer = new QBuffer(job);
    buffer->setData(asset.body.data(), qsizetype(asset.body.size()));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(asset.contentType), buffer);
}

}  // namespace velmora::shell
