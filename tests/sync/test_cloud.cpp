#include "test_cloud.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace velmora::sync::testing {

using nlohmann::json;

TestCloud& TestCloud::instance() {
    static TestCloud cloud;
    return cloud;
}

bool TestCloud::start() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("/usr/bin/python3", {VELMORA_TEST_CLOUD_DIR "/test_cloud.py", "--schema", VELMORA_CLOUD_SCHEMA,
                                        "--standin", VELMORA_TEST_CLOUD_DIR "/auth_standin.sql", "--anon-key",
                                        QString::fromStdString(anonKey_)});
    QDeadlineTimer deadline(120000);
    QByteArray output;
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            std::fprintf(stderr, "the test cloud did not start\n");
            process_.kill();
            return false;
        }
        output += process_.readAllStandardOutput();
    }
    const auto line = QString::fromUtf8(output).trimmed();
    if (!line.startsWith("READY ")) return false;
    url_ = "http://127.0.0.1:" + line.mid(6).toStdString();
    return true;
}

void TestCloud::stop() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(30000)) process_.kill();
}

json TestCloud::request(const std::string& method, const std::string& path, const json& body,
                        const std::string& bearer) {
    QNetworkAccessManager network;
    QNetworkRequest http(QUrl(QString::fromStdString(url_ + path)));
    http.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    http.setRawHeader("apikey", QByteArray::fromStdString(anonKey_));
    if (!bearer.empty()) http.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + bearer));
    QNetworkReply* reply = method == "GET" ? network.get(http)
                                           : network.post(http, QByteArray::fromStdString(body.dump()));
    waitUntil([reply] { return reply->isFinished(); });
    const QByteArray data = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return {{"status", status}, {"body", json::parse(data.constBegin(), data.constEnd(), nullptr, false)}};
}

json TestCloud::faults(const json& settings) { return request("POST", "/_test/faults", settings)["body"]; }

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

}  // namespace velmora::sync::testing
