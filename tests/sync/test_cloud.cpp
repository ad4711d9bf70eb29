/*
 * Runs one shared test cloud as a child process: a Python gateway that starts a database cluster
 * in a temporary folder and answers HTTP on the loopback address. start launches it and blocks
 * until the gateway prints a "READY <port>" line, which gives url_; request, and through it faults
 * and sentTo, need that url and so must come after start. stop ends the gateway, then its process
 * group, then removes the folder. waitUntil and spin pump the Qt event loop, which is how request
 * waits for its reply without blocking it.
 */
#include "test_cloud.h"

#include <csignal>
#include <cstdio>

#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace velmora::sync::testing {

using nlohmann::json;

// A function-local static, created on the first call, so every test in the program shares one
// cloud.
TestCloud& TestCloud::instance() {
    static TestCloud cloud;
    return cloud;
}

bool TestCloud::start() {
    // Only stderr is forwarded to the test's own stderr; stdout stays readable for the READY line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A group of its own, which the database server and its backends join, so that a stop can
    // reach them all even when the gateway cannot end them.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    folder_ = std::make_unique<QTemporaryDir>();
    // The database server may run as its own account, which must reach its folder inside.
    QFile::setPermissions(folder_->path(), QFile::permissions(folder_->path()) | QFile::ExeGroup | QFile::ExeOther);
    process_.start("/usr/bin/python3", {VELMORA_TEST_CLOUD_DIR "/test_cloud.py", "--schema", VELMORA_CLOUD_SCHEMA,
                                        "--standin", VELMORA_TEST_CLOUD_DIR "/auth_standin.sql", "--anon-key",
                                        QString::fromStdString(anonKey_), "--folder", folder_->path()});
    // One 120-second budget covers every read; each wait gets only what remains of it.
    QDeadlineTimer deadline(120000);
    QByteArray output;
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            std::fprintf(stderr, "the test cloud did not start\n");
            ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
            process_.waitForFinished(-1);
            return false;
        }
        output += process_.readAllStandardOutput();
    }
    const auto line = QString::fromUtf8(output).trimmed();
    if (!line.startsWith("READY ")) return false;
    url_ = "http://127.0.0.1:" + line.mid(6).toStdString();
    return true;
}

void TestCloud::stop(std::chrono::milliseconds grace) {
    if (process_.state() == QProcess::NotRunning) return;
    const auto group = static_cast<pid_t>(process_.processId());
    const int wait = static_cast<int>(grace.count());
    // Closing the gateway's stdin is the first, polite request to stop.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(wait)) {
        std::fprintf(stderr, "the test cloud did not stop; asking its database server to shut down\n");
        ::kill(-group, SIGINT);
        if (!process_.waitForFinished(wait))
            std::fprintf(stderr, "the test cloud did not stop; killing its processes\n");
        // Whatever of the group is left (the gateway stuck, or a server it could not wait for).
        ::kill(-group, SIGKILL);
        process_.waitForFinished(-1);
    }
    // The folder goes only after every process is gone, so nothing is still writing into it.
    folder_.reset();
}

json TestCloud::request(const std::string& method, const std::string& path, const json& body,
                        const std::string& bearer) {
    // The manager lives only for this call; the reply is deleted before the manager is destroyed.
    QNetworkAccessManager network;
    QNetworkRequest http(QUrl(QString::fromStdString(url_ + path)));
    http.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    http.setRawHeader("apikey", QByteArray::fromStdString(anonKey_));
    if (!bearer.empty()) http.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + bearer));
    // Any method other than "GET" is sent as a POST carrying the dumped body.
    QNetworkReply* reply =
        method == "GET" ? network.get(http) : network.post(http, QByteArray::fromStdString(body.dump()));
    waitUntil([reply] { return reply->isFinished(); });
    const QByteArray data = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    // Parsing with exceptions off yields a discarded value for a body that is not JSON, instead of
    // throwing.
    return {{"status", status}, {"body", json::parse(data.constBegin(), data.constEnd(), nullptr, false)}};
}

json TestCloud::faults(const json& settings) { return request("POST", "/_test/faults", settings)["body"]; }

json TestCloud::sentTo(const std::string& accessToken) {
    // The access token must have three dot-separated parts; the middle one holds the
    // base64url-encoded claims, whose session_id keys the gateway's counters.
    const auto parts = QByteArray::fromStdString(accessToken).split('.');
    if (parts.size() != 3) throw std::invalid_argument("not an access token");
    const auto claims = json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString());
    const json clients = faults(json::object())["clients"];
    const auto found = clients.find(claims.at("session_id").get<std::string>());
    // A session the gateway has never served reads as zero rows and zero bytes.
    return found != clients.end() ? *found : json{{"rows", 0}, {"bytes", 0}};
}

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Waits up to 50 ms for events, then checks done again.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void spin(int ms) {
    bool over = false;
    // waitUntil stops after 30 seconds, so a longer spin returns early.
    QTimer::singleShot(ms, [&] { over = true; });
    waitUntil([&] { return over; });
}

}  // namespace velmora::sync::testing
