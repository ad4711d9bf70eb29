#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

namespace velmora::sync::testing {

// The test cloud of one test program: a private PostgreSQL cluster holding the shipped cloud
// schema, behind the loopback gateway of test_cloud.py. Started once, stopped at the end.
class TestCloud {
public:
    static TestCloud& instance();

    // Starts the cluster and the gateway; false (with the reason on stderr) when it could not.
    bool start();
    // Ends the gateway and its database server in every case: it asks the gateway to stop (it
    // stops its cluster and removes its folder), then after `grace` asks the database server of
    // its process group for a fast shutdown, and after a second `grace` kills the whole group.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(30));
    // The gateway's process, which leads the process group of the cloud's processes; 0 when stopped.
    qint64 processId() const { return process_.processId(); }

    const std::string& url() const { return url_; }
    const std::string& anonKey() const { return anonKey_; }
    // Switches gateway faults on or off (see test_cloud.py); answers its counters.
    nlohmann::json faults(const nlohmann::json& settings);
    // One raw request to the gateway: {status, body}.
    nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json& body,
                           const std::string& bearer = "");
    // What the cloud has sent so far to the client of this access token's session (its token
    // refreshes keep the session): {rows, payloads, bytes}, the change rows, those of them sent
    // with their payload, and the bytes on the wire.
    nlohmann::json sentTo(const std::string& accessToken);

private:
    QProcess process_;
    // Holds the cluster's folder, so that nothing is left behind when the gateway cannot remove it.
    std::unique_ptr<QTemporaryDir> folder_;
    std::string url_;
    const std::string anonKey_ = "test-anon-key-0123456789abcdefghij";
};

// Runs the Qt event loop until `done` holds or 30 s have passed; false on time-out.
bool waitUntil(const std::function<bool()>& done);

// Lets the event loop run for a while: for checks that something did NOT happen.
void spin(int ms);

// Starts an asynchronous operation whose callback takes one value and waits for that value.
template <class T>
T await(const std::function<void(std::function<void(T)>)>& start) {
    std::optional<T> result;
    start([&result](T value) { result = std::move(value); });
    if (!waitUntil([&] { return result.has_value(); })) throw std::runtime_error("timed out waiting for the cloud");
    return std::move(*result);
}

}  // namespace velmora::sync::testing
