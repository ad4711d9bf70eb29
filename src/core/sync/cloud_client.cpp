/*
 * Connects this program to a hosted service over HTTP: sign-in, sign-up and sign-out through its
 * Auth endpoints, and reading and writing the `sync_changes` and `devices` tables through its REST
 * endpoints. A session (access token, refresh token, expiry, user) is kept in memory and in a
 * session file under a key derived from the project host. A single-shot timer refreshes it before
 * it expires. A request refused with 401 is retried once after a refresh. Refreshes are shared by
 * every caller waiting at the time, and a refresh still running when its client is destroyed is
 * handed to a process-wide registry, so later clients of the same storage wait for it before
 * presenting a refresh token of their own.
 */
#include "core/sync/cloud_client.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace velmora::sync {

namespace {

// The columns of a change row as the pull applies it.
constexpr const char* CHANGE_COLUMNS = "id,change_uuid,device_uuid,entity_table,entity_id,op,payload,changed_at";

using nlohmann::json;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The message a refusal of the service carries: Auth answers in msg or error_description,
// REST and older Auth versions in message or error.
std::string serviceMessage(const json& body, int status) {
    // Only an object body is searched, and the first non-empty string in the listed order wins:
    // `{"error":"a","msg":"b"}` gives "b".
    if (body.is_object()) {
        for (const char* field : {"msg", "error_description", "message", "error"}) {
            const auto member = body.find(field);
            if (member != body.end() && member->is_string() && !member->get_ref<const std::string&>().empty())
                return member->get<std::string>();
        }
    }
    // Reached for a body that is not an object or has no usable field; a 503 with an HTML page
    // (its body already made null) gives "HTTP 503".
    return "HTTP " + std::to_string(status);
}

// A session as the service or the session file holds it. The expiry is taken from expires_in
// when present, by this device's clock, so a clock that differs from the service's does not
// make every token look expired.
std::optional<CloudSession> readSession(const json& value, std::int64_t now) {
    // Returns nothing unless there is a user object with a non-empty id, non-empty access and
    // refresh tokens, and a non-zero expiry; the email may be missing and then becomes empty.
    if (!value.is_object()) return std::nullopt;
    const auto text = [&](const json& object, const char* name) -> std::optional<std::string> {
        const auto member = object.find(name);
        if (member == object.end() || !member->is_string() || member->get_ref<const std::string&>().empty())
            return std::nullopt;
        return member->get<std::string>();
    };
    const auto user = value.find("user");
    const auto expiresIn = value.find("expires_in");
    const auto expiresAt = value.find("expires_at");
    std::int64_t expiry = 0;
    // `expires_in` is preferred and is relative: at now 1000 with `expires_in` 3600 the expiry is
    // 4600. The session file, written by `sessionJson`, holds only `expires_at`, which is taken as
    // stored.
    if (expiresIn != value.end() && expiresIn->is_number_integer())
        expiry = now + expiresIn->get<std::int64_t>();
    else if (expiresAt != value.end() && expiresAt->is_number_integer())
        expiry = expiresAt->get<std::int64_t>();
    // An expiry of 0 (neither field present, or `expires_at` set to 0) rejects the whole session.
    if (user == value.end() || !user->is_object() || expiry == 0) return std::nullopt;
    const auto access = text(value, "access_token");
    const auto refreshToken = text(value, "refresh_token");
    const auto userId = text(*user, "id");
    if (!access || !refreshToken || !userId) return std::nullopt;
    return CloudSession{*access, *refreshToken, expiry, *userId, text(*user, "email").value_or("")};
}

// An HTTP Date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since 1970; 0 when unreadable.
std::int64_t httpDate(const QByteArray& text) {
    const auto at = QDateTime::fromString(QString::fromLatin1(text).trimmed(), "ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    if (!at.isValid()) return 0;
    // The parse yields a local time; rebuilding it from its date and time as UTC makes the "GMT"
    // hold, so the result does not shift by this device's offset.
    return QDateTime(at.date(), at.time(), Qt::UTC).toSecsSinceEpoch();
}

// Writes `expires_at` as an absolute time, so `readSession` reads a stored session back with the
// same expiry, whatever time it is loaded at.
json sessionJson(const CloudSession& session) {
    return {{"access_token", session.accessToken},
            {"token_type", "bearer"},
            {"expires_at", session.expiresAt},
            {"refresh_token", session.refreshToken},
            {"user", {{"id", session.userId}, {"email", session.email}}}};
}

// Refreshes that go on after their client went, by session location. Clients of the same
// session storage (one engine's, one after the other, on its thread) wait for such a refresh
// before presenting a refresh token of their own: the service may have replaced it already.
struct OrphanRefresh {
    // Calls queued by later clients' `refresh`, run once the orphaned refresh's network object is
    // destroyed.
    std::vector<std::function<void()>> waiters;
};
// Guards `orphans`, which holds at most one entry per session location; a newer orphan replaces an
// older one in the map.
std::mutex orphansMutex;
std::map<std::string, std::shared_ptr<OrphanRefresh>> orphans;

}  // namespace

// Held by `shared_ptr`, so the finished handler and a resend after a refresh work on the same
// object; `retried` stops a second retry of the same request.
struct CloudClient::Request {
    std::string method;        // "GET" or "POST"
    std::string pathAndQuery;  // below the project address
    std::optional<json> body;
    std::string prefer;
    bool withSession = false;
    bool retried = false;
    std::function<void(CloudReply)> done;
};

CloudClient::CloudClient(Options options)
    : options_(std::move(options)),
      network_(std::make_unique<QNetworkAccessManager>()),
      refreshTimer_(std::make_unique<QTimer>()),
      sessionFile_(options_.configDir, options_.sessionStorage),
      alive_(std::make_shared<bool>(true)) {
    // Trailing slashes are then stripped, because every path appended below starts with '/'.
    if (!isAllowedUrl(options_.url)) throw std::invalid_argument("the project address must use https");
    while (!options_.url.empty() && options_.url.back() == '/') options_.url.pop_back();
    // Redirects could carry the key and the token elsewhere: none are followed.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    refreshTimer_->setSingleShot(true);
    // The refresh result is ignored here; a successful refresh re-arms the timer through
    // `adoptSession`.
    QObject::connect(refreshTimer_.get(), &QTimer::timeout, [this] { refresh([](auto) {}); });
    loadSession();
}

CloudClient::~CloudClient() {
    // Reset first, so the finished handlers of replies aborted by the network reset below see the
    // client gone and return without touching it.
    alive_.reset();
    refreshTimer_->stop();
    // A running refresh is handed off rather than aborted: the service may already have replaced
    // the refresh token, and aborting would lose the new one. After the handoff `network_` is
    // empty, so the reset below aborts nothing.
    if (refreshReply_ && refreshReply_->isRunning() && session_ && options_.refreshOwner) finishRefreshAlone();
    network_.reset();  // aborts what is under way; the callbacks see the client gone
}

std::string CloudClient::sessionLocation() const {
    // Two clients share a location only when they use the same storage object (or, without one,
    // the same folder) and the same project host.
    const std::string where =
        options_.sessionStorage
            ? "storage:" + std::to_string(reinterpret_cast<std::uintptr_t>(options_.sessionStorage.get()))
            : "folder:" + options_.configDir;
    return where + "|" + storageKey();
}

void CloudClient::finishRefreshAlone() {
    auto orphan = std::make_shared<OrphanRefresh>();
    const std::string location = sessionLocation();
    {
        std::lock_guard lock(orphansMutex);
        // Registered before the network is released, so any client created from here on finds it
        // in `refresh`.
        orphans[location] = orphan;
    }
    // Ownership leaves the client so the reply survives its destruction; parenting it to
    // `refreshOwner` still ends it when that owner is destroyed first.
    QNetworkAccessManager* network = network_.release();
    network->setParent(options_.refreshOwner);
    // Clients of the same session wait until the refresh's network is gone: after the refresh
    // stored its session, or with the owner when that goes first (at the program's exit).
    QObject::connect(network, &QObject::destroyed, [orphan, location] {
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard lock(orphansMutex);
            const auto found = orphans.find(location);
            // Erased only when the entry is still this orphan, since a later handoff for the same
            // location may have replaced it. The waiters are taken under the lock and run after it
            // is released.
            if (found != orphans.end() && found->second == orphan) orphans.erase(found);
            waiters = std::move(orphan->waiters);
        }
        for (auto& waiter : waiters) waiter();
    });
    // Everything the handler needs is captured by value, since the client is gone by the time it
    // runs. The `send` handler, connected earlier, runs first and only schedules the reply's
    // deletion, so the reply can still be read here.
    QNetworkReply* reply = refreshReply_;
    QObject::connect(
        reply, &QNetworkReply::finished, network,
        [network, reply, presented = session_->refreshToken, key = storageKey(), configDir = options_.configDir,
         storage = options_.sessionStorage, clock = options_.nowSeconds] {
            const auto now = clock ? clock() : QDateTime::currentSecsSinceEpoch();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray data = reply->readAll();
            qInfo().noquote() << "cloud: POST /auth/v1/token (its client gone) ->" << status;
            try {
                // Stored only over the session it replaces: a sign-in or sign-out since then stands.
                SessionFile file(configDir, storage);
                const auto stored = file.getItem(key);
                const auto current = stored ? readSession(json::parse(*stored, nullptr, false), now) : std::nullopt;
                // The session is written only when the stored refresh token is still the one
                // presented, so a later sign-in, sign-out or refresh by another client is not
                // overwritten.
                if (current && current->refreshToken == presented) {
                    const auto fresh =
                        reply->error() == QNetworkReply::NoError && status >= 200 && status < 300
                            ? readSession(json::parse(data.constBegin(), data.constEnd(), nullptr, false), now)
                            : std::nullopt;
                    // A refused refresh (4xx) clears the stored session. A network failure or 5xx
                    // leaves it for a later try.
                    if (fresh)
                        file.setItem(key, sessionJson(*fresh).dump());
                    else if (status >= 400 && status < 500)
                        file.clear();  // the session ended
                }
            } catch (const std::exception& failure) {
                qWarning().noquote() << "cloud: the refreshed session could not be stored:" << failure.what();
            }
            // Deleting the network emits `destroyed`, which releases the clients waiting on this
            // refresh.
            network->deleteLater();
        });
}

bool CloudClient::isAllowedUrl(const std::string& url) {
    const QUrl parsed(qs(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) return false;
    if (parsed.scheme() == "https") return true;
    if (parsed.scheme() != "http") return false;
    const QString host = parsed.host();
    return host == "localhost" || QHostAddress(host).isLoopback();
}

std::int64_t CloudClient::now() const {
    // `nowSeconds`, when set, replaces the system clock for every expiry decision.
    return options_.nowSeconds ? options_.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

std::string CloudClient::storageKey() const {
    const auto host = QUrl(qs(options_.url)).host().section('.', 0, 0);
    return "sb-" + host.toStdString() + "-auth-token";
}

std::string CloudClient::realtimeUrl() const {
    QUrl url(qs(options_.url + "/realtime/v1/websocket"));
    // The socket scheme follows the project address: https becomes wss and loopback http becomes
    // ws.
    url.setScheme(url.scheme() == "https" ? "wss" : "ws");
    QUrlQuery query;
    query.addQueryItem("apikey", qs(options_.anonKey));
    query.addQueryItem("vsn", "1.0.0");
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

void CloudClient::loadSession() {
    const auto stored = sessionFile_.getItem(storageKey());
    if (!stored) return;
    // Text that does not parse comes back discarded, which `readSession` rejects as not an object,
    // so a damaged file simply leaves the client signed out.
    session_ = readSession(json::parse(*stored, nullptr, false), now());
    if (session_) armRefreshTimer();
}

void CloudClient::armRefreshTimer() {
    // Requires a session. With `expiresAt` 10000, a margin of 60 and now 9000, `due` is 940 s and
    // the timer fires after 940000 ms. An overdue session is clamped to 1 s, and the upper bound
    // fits QTimer's `int` milliseconds.
    const auto due = session_->expiresAt - options_.refreshMarginSeconds - now();
    // At least a second apart, so a service handing out very short tokens is not flooded.
    const auto ms = std::clamp<std::int64_t>(due * 1000, 1000, std::numeric_limits<int>::max());
    refreshTimer_->start(static_cast<int>(ms));
}

void CloudClient::adoptSession(const json& reply) {
    // A session that cannot be read throws before anything is stored or changed. Otherwise it is
    // stored first, then held, then the timer is re-armed and the listener told.
    auto session = readSession(reply, now());
    if (!session) throw std::runtime_error("the cloud service sent an unreadable session");
    sessionFile_.setItem(storageKey(), sessionJson(*session).dump());
    session_ = std::move(session);
    armRefreshTimer();
    if (sessionListener_) sessionListener_();
}

void CloudClient::dropSession() {
    session_.reset();
    refreshTimer_->stop();
    sessionFile_.clear();
    if (sessionListener_) sessionListener_();
}

QNetworkReply* CloudClient::send(const std::shared_ptr<Request>& request) {
    QNetworkRequest http(QUrl(qs(options_.url + request->pathAndQuery)));
    // The access token is sent only for requests marked `withSession` while a session is held;
    // otherwise the anonymous key serves as the bearer.
    const std::string bearer = request->withSession && session_ ? session_->accessToken : options_.anonKey;
    http.setRawHeader("apikey", QByteArray::fromStdString(options_.anonKey));
    http.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + bearer));
    http.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!request->prefer.empty()) http.setRawHeader("Prefer", QByteArray::fromStdString(request->prefer));
    http.setTransferTimeout(options_.timeoutMs);

    QNetworkReply* reply = request->method == "GET"
                               ? network_->get(http)
                               : network_->post(http, QByteArray::fromStdString(request->body.value_or(json()).dump()));
    // Shared by the progress and finished handlers, so an oversized reply is aborted once and its
    // partial body is never parsed.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this, reply, tooLarge](qint64 received, qint64) {
        if (received > options_.maxReplyBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, request, tooLarge, alive] {
        // Deletion is scheduled before the liveness check, so the reply is freed even when its
        // client is gone.
        reply->deleteLater();
        if (alive.expired()) return;
        CloudReply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.serverTime = httpDate(reply->rawHeader("Date"));
        const QByteArray data = *tooLarge ? QByteArray() : reply->readAll();
        const std::string path = request->pathAndQuery.substr(0, request->pathAndQuery.find('?'));
        // Only the method, path and status are logged: bodies and headers carry tokens.
        qInfo().noquote() << "cloud:" << qs(request->method) << qs(path) << "->" << result.status;
        if (*tooLarge) {
            result.error = "the cloud service's reply is too large";
        } else if (!data.isEmpty()) {
            result.body = json::parse(data.constBegin(), data.constEnd(), nullptr, false);
            if (result.body.is_discarded()) {
                result.body = nullptr;
                // A body that is not JSON is an error only for a status below 400; for a refusal,
                // `serviceMessage` falls back to "HTTP n".
                if (result.status < 400) result.error = "the cloud service's reply is not JSON";
            }
        }
        // The first matching error wins: oversized, unreadable success, HTTP refusal, transport
        // failure (where the status is 0), then any other non-2xx status such as a 304.
        if (result.error.empty()) {
            if (result.status >= 400)
                result.error = serviceMessage(result.body, result.status);
            else if (reply->error() != QNetworkReply::NoError)
                result.error = reply->errorString().toStdString();
            else if (result.status < 200 || result.status >= 300)
                result.error = "unexpected reply from the cloud service (HTTP " + std::to_string(result.status) + ")";
        }
        result.ok = result.error.empty();
        // An access token the service no longer takes is refreshed, and the request sent once more.
        if (result.status == 401 && request->withSession && !request->retried && session_) {
            request->retried = true;
            refresh([this, request, result](std::optional<std::string> error) {
                if (error) return request->done(result);
                send(request);
            });
            return;
        }
        request->done(std::move(result));
    });
    return reply;
}

void CloudClient::refresh(std::function<void(std::optional<std::string>)> done) {
    if (!session_) return done("not signed in");
    refreshWaiters_.push_back(std::move(done));
    // Every caller joins the pending list; only the first starts the refresh, and `finishRefresh`
    // answers all of them with one result.
    if (refreshWaiters_.size() > 1) return;  // one refresh at a time; later callers share it
    {
        std::lock_guard lock(orphansMutex);
        const auto orphan = orphans.find(sessionLocation());
        // While an orphaned refresh for the same location is running, the refresh waits for it;
        // `sendRefresh` then adopts the session it stored instead of presenting a token that may
        // have been replaced.
        if (orphan != orphans.end()) {
            std::weak_ptr<bool> alive = alive_;
            orphan->second->waiters.push_back([this, alive] {
                if (!alive.expired()) sendRefresh();
            });
            return;
        }
    }
    sendRefresh();
}

bool CloudClient::adoptStoredSession() {
    // Read again from storage, so a session stored by another client of the same storage is seen.
    // It is taken only while this client holds a session and only when its refresh token differs.
    const auto stored = SessionFile(options_.configDir, options_.sessionStorage).getItem(storageKey());
    auto fresh = stored ? readSession(json::parse(*stored, nullptr, false), now()) : std::nullopt;
    if (!fresh || !session_ || fresh->refreshToken == session_->refreshToken) return false;
    session_ = std::move(fresh);
    armRefreshTimer();
    if (sessionListener_) sessionListener_();
    return true;
}

void CloudClient::finishRefresh(std::optional<std::string> error) {
    // Waiters are moved out before being called, so a waiter that calls `refresh` starts a new
    // round rather than joining the one that is ending.
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    for (auto& waiter : waiters) waiter(error);
}

void CloudClient::sendRefresh() {
    if (adoptStoredSession()) return finishRefresh(std::nullopt);
    if (!session_) return finishRefresh("not signed in");
    auto request = std::make_shared<Request>();
    request->method = "POST";
    request->pathAndQuery = "/auth/v1/token?grant_type=refresh_token";
    request->body = json{{"refresh_token", session_->refreshToken}};
    // The refresh request is sent without the session, so a 401 here ends in `dropSession` and
    // never triggers a nested refresh.
    request->done = [this](CloudReply reply) {
        refreshReply_ = nullptr;
        std::optional<std::string> error;
        if (reply.ok) {
            try {
                adoptSession(reply.body);
            } catch (const std::exception& failure) {
                error = failure.what();
            }
        } else {
            error = reply.error;
            // A refused refresh token means the session has ended (signed out elsewhere or
            // revoked); a network failure leaves it for the next try.
            if (reply.status >= 400 && reply.status < 500) dropSession();
        }
        finishRefresh(error);
    };
    // Kept so the destructor can tell that a refresh is in flight and hand it off.
    refreshReply_ = send(request);
}

void CloudClient::ensureFreshSession(std::function<void(std::optional<std::string>)> done) {
    if (!session_) return done("not signed in");
    // With a margin of 60, a token expiring in 120 s is used as it is, while one expiring in 30 s
    // is refreshed first.
    if (session_->expiresAt - now() > options_.refreshMarginSeconds) return done(std::nullopt);
    refresh(std::move(done));
}

void CloudClient::signIn(const std::string& email, const std::string& password, std::function<void(AuthResult)> done) {
    authenticate("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}}, false,
                 std::move(done));
}

void CloudClient::signUp(const std::string& email, const std::string& password, const std::string& displayName,
                         std::function<void(AuthResult)> done) {
    // The display name travels as user data in the sign-up body.
    authenticate("/auth/v1/signup",
                 {{"email", email}, {"password", password}, {"data", {{"display_name", displayName}}}}, true,
                 std::move(done));
}

void CloudClient::authenticate(const std::string& path, json body, bool mayAwaitConfirmation,
                               std::function<void(AuthResult)> done) {
    auto request = std::make_shared<Request>();
    request->method = "POST";
    request->pathAndQuery = path;
    request->body = std::move(body);
    request->done = [this, mayAwaitConfirmation, done = std::move(done)](CloudReply reply) {
        // A failed reply reports its error. Only a sign-up may succeed without a session, and then
        // it reports that it is awaiting confirmation.
        if (!reply.ok) return done({reply.error, false, std::nullopt});
        // A sign-up answered without a session waits for the address to be confirmed.
        if (mayAwaitConfirmation && (!reply.body.is_object() || !reply.body.contains("access_token")))
            return done({std::nullopt, true, std::nullopt});
        try {
            adoptSession(reply.body);
        } catch (const std::exception& failure) {
            return done({failure.what(), false, std::nullopt});
        }
        done({});
    };
    send(request);
}

void CloudClient::signOut(std::function<void()> done) {
    // The local session is dropped whatever the service answers, and a failure to clear the file
    // is swallowed, so `done` always runs.
    const auto finish = [this, done = std::move(done)] {
        try {
            dropSession();
        } catch (const std::exception&) {
        }
        done();
    };
    if (!session_) return finish();
    // The session is refreshed first, so the logout presents a token the service still accepts.
    ensureFreshSession([this, finish](std::optional<std::string> error) {
        if (error || !session_) {
            qWarning().noquote() << "signOut error:" << qs(error.value_or("no session"));
            return finish();
        }
        auto request = std::make_shared<Request>();
        request->method = "POST";
        request->pathAndQuery = "/auth/v1/logout?scope=local";
        request->body = json::object();
        request->withSession = true;
        request->retried = true;  // a refused token is not refreshed only to be revoked
        request->done = [finish](CloudReply reply) {
            if (!reply.ok) qWarning().noquote() << "signOut error:" << qs(reply.error);
            finish();
        };
        send(request);
    });
}

void CloudClient::authorised(std::string method, std::string pathAndQuery, json body, std::string prefer,
                             std::function<void(CloudReply)> done) {
    auto request = std::make_shared<Request>();
    request->method = std::move(method);
    request->pathAndQuery = std::move(pathAndQuery);
    // A null body means none is sent with the request.
    if (!body.is_null()) request->body = std::move(body);
    request->prefer = std::move(prefer);
    request->withSession = true;
    request->done = std::move(done);
    // Every authorised request first ensures a fresh session. If that fails, the caller gets a
    // reply carrying only the error, and nothing is sent.
    ensureFreshSession([this, request](std::optional<std::string> error) {
        if (!error) {
            send(request);
            return;
        }
        CloudReply failed;
        failed.error = *error;
        request->done(std::move(failed));
    });
}

void CloudClient::insertChanges(const json& rows, std::function<void(CloudReply)> done) {
    // The conflict target `change_uuid` with ignore-duplicates makes resending an already-stored
    // change harmless; `select=id` asks for the id column of the returned rows.
    authorised("POST", "/rest/v1/sync_changes?on_conflict=change_uuid&select=id", rows,
               "return=representation,resolution=ignore-duplicates", std::move(done));
}

void CloudClient::selectChanges(std::int64_t afterId, int limit, std::function<void(CloudReply)> done) {
    // Reads forward from a cursor: rows with an id above `afterId`, in ascending id order, at most
    // `limit` of them.
    selectChangeRows(CHANGE_COLUMNS, "id=gt." + std::to_string(afterId), limit, std::move(done));
}

void CloudClient::selectChangeIds(std::int64_t afterId, int limit, std::function<void(CloudReply)> done) {
    // Fetches only ids and change UUIDs, for checking which changes exist without their payloads.
    selectChangeRows("id,change_uuid", "id=gt." + std::to_string(afterId), limit, std::move(done));
}

void CloudClient::selectChangesWithIds(const std::vector<std::int64_t>& ids, std::function<void(CloudReply)> done) {
    std::string list;
    // The ids become "id=in.(4,9)" for {4, 9}, with the limit set to their count.
    for (const auto id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    selectChangeRows(CHANGE_COLUMNS, "id=in.(" + list + ")", static_cast<int>(ids.size()), std::move(done));
}

void CloudClient::selectChangesMatching(const std::string& anyOf, int limit, std::function<void(CloudReply)> done) {
    // `anyOf` goes into the `or=` filter as given, so the caller must supply it already in filter
    // syntax.
    selectChangeRows(CHANGE_COLUMNS, "or=" + anyOf, limit, std::move(done));
}

void CloudClient::selectChangeRows(const std::string& columns, const std::string& filter, int limit,
                                   std::function<void(CloudReply)> done) {
    authorised(
        "GET",
        "/rest/v1/sync_changes?select=" + columns + "&" + filter + "&order=id.asc&limit=" + std::to_string(limit),
        nullptr, "", [done = std::move(done)](CloudReply reply) {
            // A successful reply must be a JSON array of rows; anything else is turned into a
            // failure here, before the caller sees it.
            if (reply.ok && !reply.body.is_array()) {
                reply.ok = false;
                reply.error = "the cloud service's reply is not a list of rows";
            }
            done(std::move(reply));
        });
}

void CloudClient::upsertDevice(const json& row, std::function<void(CloudReply)> done) {
    // Merge-duplicates on (`user_id`, `device_uuid`) updates this device's existing row instead of
    // adding a second one.
    authorised("POST", "/rest/v1/devices?on_conflict=user_id,device_uuid", row,
               "return=minimal,resolution=merge-duplicates", std::move(done));
}

}  // namespace velmora::sync
