#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sync/session_file.h"

class QNetworkAccessManager;
class QObject;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

namespace velmora::sync {

struct AuthResult {
    std::optional<std::string> error;   // the service's message when it refused
    bool confirmationRequired = false;  // sign-up only: the address must be confirmed first
    std::optional<std::string> notice;  // for the user when it worked (another account: the pull starts over)
};

// The signed-in session as the service issued it.
struct CloudSession {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresAt = 0;  // seconds since 1970
    std::string userId;
    std::string email;
};

struct CloudReply {
    bool ok = false;
    int status = 0;               // HTTP status, 0 when no reply came
    nlohmann::json body;          // the reply's JSON, null when it had none
    std::string error;            // when not ok: the service's message, or what went wrong on the way
    std::int64_t serverTime = 0;  // the reply's Date (seconds since 1970), 0 when it had none
};

// The program's client of the cloud service (a Supabase project): e-mail sign-in over its Auth
// API, the REST calls the sync needs, and the session kept in the session file. Everything is
// asynchronous on the calling thread's Qt event loop; callbacks never run after the client is
// destroyed. Certificate errors are never ignored; every request times out.
class CloudClient {
public:
    struct Options {
        std::string url;      // project address: https, or http on a loopback host
        std::string anonKey;  // the project's public client key
        std::string configDir;
        std::shared_ptr<SessionStorage> sessionStorage;  // in place of the file, when set
        std::function<std::int64_t()> nowSeconds;        // the clock; the system's when empty
        int timeoutMs = 30000;
        std::int64_t maxReplyBytes = 16 << 20;
        int refreshMarginSeconds = 60;  // refresh this long before the access token expires
        // Keeps a token refresh under way when the client goes: the service may already have
        // replaced the refresh token, so the refresh runs to its end and stores what it brings.
        // Its network then lives as a child of this object, freed when the refresh ends or with
        // the owner, whichever comes first. Without an owner the refresh ends with the client.
        QObject* refreshOwner = nullptr;
    };

    // Throws std::invalid_argument for an address that is neither https nor loopback http.
    explicit CloudClient(Options options);
    ~CloudClient();
    CloudClient(const CloudClient&) = delete;
    CloudClient& operator=(const CloudClient&) = delete;

    // Plain http is allowed for loopback hosts only (a local test service); everything else
    // must be https.
    static bool isAllowedUrl(const std::string& url);

    void signUp(const std::string& email, const std::string& password, const std::string& displayName,
                std::function<void(AuthResult)> done);
    void signIn(const std::string& email, const std::string& password, std::function<void(AuthResult)> done);
    // Ends this device's session at the service (other devices stay signed in) and empties
    // the session file, also when the service cannot be reached.
    void signOut(std::function<void()> done);

    bool hasValidSession() const { return session_.has_value(); }
    std::string currentUserEmail() const { return session_ ? session_->email : std::string(); }
    std::string currentUserId() const { return session_ ? session_->userId : std::string(); }
    std::string accessToken() const { return session_ ? session_->accessToken : std::string(); }

    // Makes sure the access token is not about to expire, refreshing it when it is. Answers
    // the failure's message, or nullopt.
    void ensureFreshSession(std::function<void(std::optional<std::string> error)> done);
    // Refreshes the access token now, whatever its expiry says (the service refused it).
    void refreshSession(std::function<void(std::optional<std::string> error)> done) { refresh(std::move(done)); }

    // Inserts change rows into sync_changes; a change_uuid already stored is ignored. The body
    // of the reply holds the new rows' ids.
    void insertChanges(const nlohmann::json& rows, std::function<void(CloudReply)> done);
    // Change rows with an id above `afterId`, ascending, at most `limit`.
    void selectChanges(std::int64_t afterId, int limit, std::function<void(CloudReply)> done);
    // The id and change_uuid alone of the change rows with an id above `afterId`, ascending, at
    // most `limit`.
    void selectChangeIds(std::int64_t afterId, int limit, std::function<void(CloudReply)> done);
    // The change rows of these ids, ascending.
    void selectChangesWithIds(const std::vector<std::int64_t>& ids, std::function<void(CloudReply)> done);
    // Change rows that match `anyOf` (the value of a REST `or` filter), ascending, at most `limit`.
    void selectChangesMatching(const std::string& anyOf, int limit, std::function<void(CloudReply)> done);
    // Inserts or updates this device's row of devices (conflict target user_id, device_uuid).
    void upsertDevice(const nlohmann::json& row, std::function<void(CloudReply)> done);

    // The realtime socket address (ws:// or wss://) with the public key.
    std::string realtimeUrl() const;
    // Called after every change of the session (sign-in, refresh, sign-out).
    void setSessionListener(std::function<void()> listener) { sessionListener_ = std::move(listener); }

private:
    struct Request;

    QNetworkReply* send(const std::shared_ptr<Request>& request);
    // Sign-in and sign-up: a reply with a session signs this device in.
    void authenticate(const std::string& path, nlohmann::json body, bool mayAwaitConfirmation,
                      std::function<void(AuthResult)> done);
    void authorised(std::string method, std::string pathAndQuery, nlohmann::json body, std::string prefer,
                    std::function<void(CloudReply)> done);
    void refresh(std::function<void(std::optional<std::string>)> done);
    void selectChangeRows(const std::string& columns, const std::string& filter, int limit,
                          std::function<void(CloudReply)> done);
    void sendRefresh();
    void finishRefresh(std::optional<std::string> error);
    // Takes the session stored by another client of the same storage when it holds another
    // refresh token than this one's (that client refreshed since this one loaded it).
    bool adoptStoredSession();
    // The client goes while its refresh is under way: the service may already have replaced the
    // refresh token, so the reply is still awaited and its session stored.
    void finishRefreshAlone();
    std::string sessionLocation() const;
    void adoptSession(const nlohmann::json& reply);
    void dropSession();
    void loadSession();
    void armRefreshTimer();
    std::int64_t now() const;
    std::string storageKey() const;

    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<QTimer> refreshTimer_;
    SessionFile sessionFile_;
    std::optional<CloudSession> session_;
    std::vector<std::function<void(std::optional<std::string>)>> refreshWaiters_;
    QNetworkReply* refreshReply_ = nullptr;  // the refresh on the way, if any
    std::function<void()> sessionListener_;
    std::shared_ptr<bool> alive_;
};

}  // namespace velmora::sync
