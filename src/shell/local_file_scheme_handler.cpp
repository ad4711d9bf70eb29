/*
 * Serves files from the configuration folder to the page under a second scheme, registered like
 * the asset scheme as secure and CORS-enabled. Each request path is percent-decoded and resolved,
 * and is read only when the host is "localhost" and the resolved path lies beneath the resolved
 * configuration folder. The whole file goes into a buffer owned by the job, sent with a type found
 * from its name and bytes.
 */
#include "shell/local_file_scheme_handler.h"

#include "assets/asset_table.h"
#include "shell/services/file_scope.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <cstdio>

namespace velmora::shell {

void registerLocalFileScheme() {
    QWebEngineUrlScheme scheme(kLocalFileScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// The folder is resolved once here, keeping the given path when resolvePath gives nothing, so the
// check below compares resolved paths.
LocalFileSchemeHandler::LocalFileSchemeHandler(std::filesystem::path configFolder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), configFolder_(resolvePath(configFolder).value_or(configFolder)) {}

void LocalFileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QByteArray encoded = job->requestUrl().path(QUrl::FullyEncoded).toUtf8();
    std::string path = assets::percentDecodePath(std::string_view(encoded.constData(), std::size_t(encoded.size())));
    // "/%2Fhome%2F…" decodes to "//home/…"; a path written out unencoded arrives as "/home/…".
    if (path.starts_with("//")) path.erase(0, 1);

    const auto resolved = resolvePath(path);
    // A path that cannot be resolved is refused with the same message as one outside the folder.
    if (job->requestUrl().host() != "localhost" || !resolved || !liesBeneath(*resolved, configFolder_)) {
        std::fprintf(stderr, "refused to show a local file outside the configuration folder: %s\n", path.c_str());
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QFile file(QString::fromStdString(resolved->string()));
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer is parented to the job so that it lives as long as the reply reads it.
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    const QByteArray& bytes = buffer->data();
    const std::string type =
        assets::contentTypeFor(resolved->string(), std::string_view(bytes.constData(), std::size_t(bytes.size())));
    job->reply(QByteArray::fromStdString(type), buffer);
}

}  // namespace velmora::shell
