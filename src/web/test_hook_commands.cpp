/*
 * Registers the browser-mode test hook's commands on the registry. Each lambda keeps a reference
 * to the platform, sync host or pause object it changes, so those objects must outlive every later
 * call of these commands. Arguments are read through the bridge argument helpers, and the two
 * integer commands check their range and throw ArgumentError before changing anything.
 */
#include "web/test_hook_commands.h"

#include "bridge/arguments.h"
#include "bridge/base64.h"

#include <chrono>
#include <thread>

namespace velmora::web {

using nlohmann::json;

void ProgressPause::wait() const {
    // Reads the atomic once into a local, so the check and the sleep use the same value even if
    // set runs meanwhile. A value of zero or below sleeps not at all.
    if (const std::int64_t ms = ms_; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void registerTestHookCommands(api::CommandRegistry& registry, platform::MemoryPlatform& platform, api::SyncHost& sync,
                              ProgressPause& progressPause) {
    registry.add("test.setMockOpenPath", [&platform](const json& args) {
        // Whatever optionalStringArg gives for "path" is passed on unchanged.
        platform.setMockOpenPath(bridge::optionalStringArg(args, "path", "test.setMockOpenPath"));
        return json();
    });
    registry.add("test.setMockFile", [&platform](const json& args) {
        constexpr std::string_view command = "test.setMockFile";
        platform.setMockFile(bridge::stringArg(args, "path", command), bridge::stringArg(args, "text", command));
        return json();
    });
    registry.add("test.getMemoryFs", [&platform](const json&) {
        json files = json::object();
        // Each file's bytes are base64-encoded because a JSON string cannot carry arbitrary bytes.
        for (const auto& [path, bytes] : platform.getMemoryFs()) files[path] = bridge::base64Encode(bytes);
        return files;
    });
    registry.add("test.setSyncPollInterval", [&sync](const json& args) {
        constexpr std::int64_t second = 1000;
        const std::int64_t ms = bridge::integerArg(args, "ms", "test.setSyncPollInterval");
        // The accepted range is 1000 to 86,400,000 ms, so 500 throws and 60000 is kept. The upper
        // bound also keeps the value within int for the cast below.
        if (ms < second || ms > 24 * 3600 * second)
            throw bridge::ArgumentError("ms", "test.setSyncPollInterval", "expected 1000 to 86400000");
        sync.setPollInterval(static_cast<int>(ms));
        return json();
    });
    registry.add("test.setProgressPause", [&progressPause](const json& args) {
        const std::int64_t ms = bridge::integerArg(args, "ms", "test.setProgressPause");
        // Zero is accepted and turns the pause off, since wait sleeps only when the value is above
        // zero.
        if (ms < 0 || ms > 10'000) throw bridge::ArgumentError("ms", "test.setProgressPause", "expected 0 to 10000");
        progressPause.set(ms);
        return json();
    });
}

}  // namespace velmora::web
