#pragma once

#include "core/api/command_registry.h"
#include "core/platform/memory_platform.h"

namespace velmora::web {

// The browser-mode test hook's operations on the session's in-memory files:
// "test.setMockOpenPath" {path | null}, "test.setMockFile" {path, text} and "test.getMemoryFs"
// (every path with its bytes in base64, a copy taken at the call).
void registerTestHookCommands(api::CommandRegistry& registry, platform::MemoryPlatform& platform);

}  // namespace velmora::web
