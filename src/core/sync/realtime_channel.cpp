/*
 * Keeps one subscription to the service's realtime socket going for as long as subscribe() is in
 * force. open() builds a fresh socket and starts the join timer. The connected signal leads to
 * join(), which gets a usable token from the CloudClient before it sends phx_join. onFrame() turns
 * the join reply into SUBSCRIBED and insert notices into onInsert_ calls. Every failure goes
 * through fail(), which drops the socket, reports the status and lets scheduleRejoin() arm the
 * timer that calls open() again.
 */
#include "core/sync/realtime_channel.h"

#include <algorithm>

#include <QDebug>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "core/sync/cloud_client.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

std::unique_ptr<QTimer> makeTimer(bool singleShot) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(singleShot);
    return timer;
}

// Whether a refusal names the access token as its reason ("Token has expired …", "invalid
// JWT", "InvalidJWTToken: …"), in its reason or message.
bool refusesToken(const json& response) {
    // Only the string members reason and message are read, with a case-insensitive substring test;
    // any other response is no token refusal, so the next join does not refresh first.
    if (!response.is_object()) return false;
    for (const char* field : {"reason", "message"}) {
        const auto member = response.find(field);
        if (member == response.end() || !member->is_string()) continue;
        const QString text = QString::fromStdString(member->get<std::string>());
        if (text.contains("token", Qt::CaseInsensitive) || text.contains("jwt", Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace

RealtimeChannel::RealtimeChannel(CloudClient& client, std::string name, InsertHandler onInsert, StatusHandler onStatus,
                                 Options options)
    : client_(client),
      topic_("realtime:" + name),
      onInsert_(std::move(onInsert)),
      onStatus_(std::move(onStatus)),
      options_(std::move(options)),
      heartbeat_(makeTimer(false)),
      joinTimer_(makeTimer(true)),
      rejoinTimer_(makeTimer(true)),
      alive_(std::make_shared<bool>(true)) {
    // The timer repeats every heartbeatMs. Each tick sends one heartbeat, and onFrame() must clear
    // heartbeatPending_ on its reply before the next tick.
    QObject::connect(heartbeat_.get(), &QTimer::timeout, [this] {
        // No answer to the last heartbeat: the connection is dead though the socket is open.
        if (heartbeatPending_) return fail("CHANNEL_ERROR");
        heartbeatPending_ = true;
        sendFrame("phoenix", "heartbeat", json::object());
    });
    // The join timer runs from open() until the join reply, so it covers connecting, any session
    // refresh and the reply together.
    QObject::connect(joinTimer_.get(), &QTimer::timeout, [this] { fail("TIMED_OUT"); });
    QObject::connect(rejoinTimer_.get(), &QTimer::timeout, [this] { open(); });
}

RealtimeChannel::~RealtimeChannel() {
    // Expiring the alive token makes pending session callbacks in join() return without touching
    // this object.
    alive_.reset();
    wanted_ = false;
    if (socket_) {
        // Disconnecting first keeps abort() from emitting disconnected into fail() on a channel
        // being destroyed.
        socket_->disconnect();
        socket_->abort();
    }
}

void RealtimeChannel::subscribe() {
    if (wanted_) return;
    wanted_ = true;
    failures_ = 0;
    open();
}

void RealtimeChannel::unsubscribe() {
    wanted_ = false;
    joined_ = false;
    heartbeat_->stop();
    joinTimer_->stop();
    rejoinTimer_->stop();
    if (socket_) {
        socket_->disconnect();
        socket_->close();
        // The socket is deleted later from the event loop because unsubscribe() may run inside one
        // of its signals, for example from onInsert_ during textMessageReceived.
        socket_.release()->deleteLater();
    }
    onStatus_("CLOSED");
}

void RealtimeChannel::open() {
    if (!wanted_) return;
    if (socket_) {
        socket_->disconnect();
        socket_->abort();
        socket_.release()->deleteLater();
    }
    joined_ = false;
    heartbeatPending_ = false;
    socket_ = std::make_unique<QWebSocket>();
    socket_->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxFrameBytes));
    QObject::connect(socket_.get(), &QWebSocket::connected, [this] { join(); });
    QObject::connect(socket_.get(), &QWebSocket::disconnected, [this] { fail("CHANNEL_ERROR"); });
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString& text) { onFrame(text); });
    joinTimer_->start(options_.joinTimeoutMs);
    socket_->open(QUrl(QString::fromStdString(client_.realtimeUrl())));
}

void RealtimeChannel::join() {
    std::weak_ptr<bool> alive = alive_;
    // Runs when the session callback answers; the socket may have gone meanwhile through fail() or
    // unsubscribe(), and then nothing is sent.
    const auto send = [this, alive](std::optional<std::string> error) {
        if (alive.expired() || !socket_) return;
        if (error) {
            qWarning().noquote() << "realtime: no session to join with:" << QString::fromStdString(*error);
            return fail("CHANNEL_ERROR");
        }
        // sendFrame() uses this same number as the frame's ref before it increments. With nextRef_
        // at 7, the join goes out with ref and join_ref "7", nextRef_ becomes 8, and onFrame()
        // knows the reply by ref "7".
        joinRef_ = std::to_string(nextRef_);
        sendFrame(topic_, "phx_join",
                  {{"config",
                    {{"broadcast", {{"self", false}}},
                     {"presence", {{"key", ""}}},
                     {"postgres_changes",
                      json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "sync_changes"}}})}}},
                   {"access_token", client_.accessToken()}});
    };
    // The service refused the token it was given last: joining with it again is refused again.
    if (!tokenRefused_) return client_.ensureFreshSession(send);
    // This refresh ignores the expiry. tokenRefused_ is cleared only on success, so after a failed
    // refresh every later rejoin refreshes again.
    client_.refreshSession([this, alive, send](std::optional<std::string> error) {
        if (alive.expired()) return;
        if (!error) tokenRefused_ = false;
        send(std::move(error));
    });
}

void RealtimeChannel::updateAccessToken() {
    // Before the join is answered nothing is sent, since the next phx_join carries the current
    // token anyway.
    if (joined_ && client_.hasValidSession())
        sendFrame(topic_, "access_token", {{"access_token", client_.accessToken()}});
}

void RealtimeChannel::sendFrame(const std::string& topic, const std::string& event, json payload) {
    if (!socket_) return;
    const json frame = {{"topic", topic},
                        {"event", event},
                        {"payload", std::move(payload)},
                        {"ref", std::to_string(nextRef_++)},
                        {"join_ref", joinRef_}};
    socket_->sendTextMessage(QString::fromStdString(frame.dump()));
}

void RealtimeChannel::onFrame(const QString& text) {
    const auto frame = json::parse(text.toStdString(), nullptr, false);
    if (!frame.is_object() || !frame.contains("event") || !frame["event"].is_string()) {
        qWarning() << "realtime: unreadable frame dropped";
        return;
    }
    const std::string event = frame["event"];
    const json payload = frame.value("payload", json::object());
    const std::string ref = frame.contains("ref") && frame["ref"].is_string() ? frame["ref"].get<std::string>() : "";
    if (event == "phx_reply" && payload.is_object()) {
        const bool ok = payload.value("status", std::string()) == "ok";
        if (frame.value("topic", std::string()) == "phoenix") {
            heartbeatPending_ = false;
        } else if (ref == joinRef_ && !joined_) {
            joinTimer_->stop();
            if (!ok) {
                tokenRefused_ = refusesToken(payload.value("response", json()));
                qWarning() << "realtime: join refused" << (tokenRefused_ ? "for its token" : "");
                return fail("CHANNEL_ERROR");
            }
            joined_ = true;
            failures_ = 0;
            heartbeatPending_ = false;
            heartbeat_->start(options_.heartbeatMs);
            onStatus_("SUBSCRIBED");
        }
        return;
    }
    if (frame.value("topic", std::string()) != topic_) return;
    if (event == "phx_error" || event == "phx_close") return fail("CHANNEL_ERROR");
    if (event == "system" && payload.is_object() && payload.value("status", std::string()) == "error") {
        // A system error can name the token too, so the next join refreshes the session first.
        tokenRefused_ = refusesToken(payload);
        return fail("CHANNEL_ERROR");
    }
    if (event != "postgres_changes" || !joined_) return;
    const auto data = payload.is_object() ? payload.value("data", json()) : json();
    if (!data.is_object() || data.value("type", std::string()) != "INSERT" || !data.contains("record") ||
        !data["record"].is_object()) {
        qWarning() << "realtime: unreadable change notice dropped";
        return;
    }
    onInsert_(data["record"]);
}

void RealtimeChannel::fail(const std::string& status) {
    if (!wanted_) return;
    joined_ = false;
    heartbeat_->stop();
    joinTimer_->stop();
    if (socket_) {
        socket_->disconnect();
        socket_->abort();
        // Deleted later because fail() often runs inside the socket's own disconnected or
        // textMessageReceived handler.
        socket_.release()->deleteLater();
    }
    onStatus_(status);
    scheduleRejoin();
}

void RealtimeChannel::scheduleRejoin() {
    // A rejoin already armed keeps its delay, so failures in a row schedule one rejoin; an empty
    // delay list means no rejoin at all.
    if (!wanted_ || rejoinTimer_->isActive() || options_.rejoinDelaysMs.empty()) return;
    // The delay sticks at the last entry. With the default list the first rejoin waits 1000 ms,
    // the fifth and every later one 30000 ms, until a successful join or subscribe() resets
    // failures_ to 0.
    const auto index = std::min(failures_, options_.rejoinDelaysMs.size() - 1);
    ++failures_;
    rejoinTimer_->start(options_.rejoinDelaysMs[index]);
}

}  // namespace velmora::sync
