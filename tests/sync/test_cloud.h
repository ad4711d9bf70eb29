#pragma once

#include <functional>
#include <string>

#include <QProcess>
#include <nlohmann/json.hpp>

namespace velmora::sync::testing {

// The test cloud of one test program: a private PostgreSQL cluster holding the shipped cloud
// schema, behind the loopback gateway of test_cloud.py. Started once, stopped at the end.
class TestCloud {
public:
    static TestCloud& instance();

    // Starts the cluster and the gateway; false (with the reason on stderr) when it could not.
    bool start();
    void stop();

    const std::string& url() const { return url_; }
    const std::string& anonKey() const { return anonKey_; }
    // Switches gateway faults on or off (see test_cloud.py); answers its counters.
    nlohmann::json faults(const nlohmann::json& settings);
    // One raw request to the gateway: {status, body}.
    nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json& body,
                           const std::string& bearer = "");

private:
    QProcess process_;
    std::string url_;
    const std::string anonKey_ = "test-anon-key-0123456789abcdefghij";
};

// Runs the Qt event loop until `done` holds or 30 s have passed; false on time-out.
bool waitUntil(const std::function<bool()>& done);

// Starts an asynchronous operation whose callback takes one value and waits for that value.
template <class T>
T await(const std::function<void(std::function<void(T)>)>& start) {
    std::optional<T> result;
    start([&result](T value) { result = std::move(value); });
    if (!waitUntil([&] { return result.has_value(); })) throw std::runtime_error("timed out waiting for the cloud");
    return std::move(*result);
}

}  // namespace velmora::sync::testing
