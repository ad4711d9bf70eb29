#pragma once

#include "core/api/command_registry.h"
#include "core/api/sync_commands.h"
#include "core/platform/memory_platform.h"

namespace velmora::web {

// The browser-mode test hook's operations on the session's in-memory files:
// "test.setMockOpenPath" {path | null}, "test.setMockFile" {path, text} and "test.getMemoryFs"
// (every path with its bytes in base64, a copy taken at the call); "test.setSyncPollInterval" {ms}
// sets the session's sync poll interval (1 s to 1 day), so a test can tell what realtime brings.
void registerTestHookCommands(api::CommandRegistry& registry, platform::MemoryPlatform& platform,
                              api::SyncHost& sync);

}  // namespace velmora::web
