#pragma once

#include <atomic>
#include <cstdint>

#include "core/api/command_registry.h"
#include "core/api/sync_commands.h"
#include "core/platform/memory_platform.h"

namespace velmora::web {

// A pause before each progress event of a session, so that a test can make long work outlast the
// page's reply limit while its progress still arrives. None until a test asks for one.
class ProgressPause {
public:
    void set(std::int64_t ms) { ms_ = ms; }
    // Called on the thread that runs the session's commands, which it holds up.
    void wait() const;

private:
    std::atomic<std::int64_t> ms_{0};
};

// The browser-mode test hook's operations on the session's in-memory files:
// "test.setMockOpenPath" {path | null}, "test.setMockFile" {path, text} and "test.getMemoryFs"
// (every path with its bytes in base64, a copy taken at the call); "test.setSyncPollInterval" {ms}
// sets the session's sync poll interval (1 s to 1 day), so a test can tell what realtime brings;
// "test.setProgressPause" {ms} sets the pause before each progress event (0 to 10 s).
void registerTestHookCommands(api::CommandRegistry& registry, platform::MemoryPlatform& platform, api::SyncHost& sync,
                              ProgressPause& progressPause);

}  // namespace velmora::web
