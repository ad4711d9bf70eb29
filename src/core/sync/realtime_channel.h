#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QTimer;
class QWebSocket;
class QString;

namespace velmora::sync {

class CloudClient;

// One realtime channel of the cloud service: the inserts into public.sync_changes that the
// signed-in user may see, over the service's Phoenix WebSocket protocol. It joins with the
// current access token, sends heartbeats, hands a refreshed token to the service, and after an
// error, a refused join, a time-out or a lost socket reports it and joins again with growing
// delays; after a refusal of its token it refreshes the session before it joins again. Frames
// it cannot read, or larger than the limit, are dropped with a log line.
class RealtimeChannel {
public:
    struct Options {
        int heartbeatMs = 25000;
        int joinTimeoutMs = 10000;
        std::vector<int> rejoinDelaysMs{1000, 2000, 5000, 10000, 30000};
        std::int64_t maxFrameBytes = 1 << 20;
    };
    // "SUBSCRIBED", "CHANNEL_ERROR", "TIMED_OUT" or "CLOSED".
    using StatusHandler = std::function<void(const std::string& status)>;
    using InsertHandler = std::function<void(const nlohmann::json& record)>;

    RealtimeChannel(CloudClient& client, std::string name, InsertHandler onInsert, StatusHandler onStatus,
                    Options options);
    RealtimeChannel(CloudClient& client, std::string name, InsertHandler onInsert, StatusHandler onStatus)
        : RealtimeChannel(client, std::move(name), std::move(onInsert), std::move(onStatus), Options{}) {}
    ~RealtimeChannel();
    RealtimeChannel(const RealtimeChannel&) = delete;
    RealtimeChannel& operator=(const RealtimeChannel&) = delete;

    void subscribe();
    void unsubscribe();
    // The client calls this after its session changed, so the channel goes on with the new token.
    void updateAccessToken();

private:
    void open();
    void join();
    void sendFrame(const std::string& topic, const std::string& event, nlohmann::json payload);
    void onFrame(const QString& text);
    void fail(const std::string& status);
    void scheduleRejoin();

    CloudClient& client_;
    const std::string topic_;
    InsertHandler onInsert_;
    StatusHandler onStatus_;
    const Options options_;
    std::unique_ptr<QWebSocket> socket_;
    std::unique_ptr<QTimer> heartbeat_;
    std::unique_ptr<QTimer> joinTimer_;
    std::unique_ptr<QTimer> rejoinTimer_;
    bool wanted_ = false;
    bool joined_ = false;
    bool heartbeatPending_ = false;
    // The service refused the access token: the next join refreshes the session first.
    bool tokenRefused_ = false;
    std::string joinRef_;
    std::uint64_t nextRef_ = 1;
    std::size_t failures_ = 0;
    std::shared_ptr<bool> alive_;
};

}  // namespace velmora::sync
