#pragma once

#include "bridge/dispatcher.h"

#include <atomic>

namespace velmora::shell {

// Restarting the program: the event loop ends (the exit event closes the databases) and the
// start-up then launches the program anew.
class ProcessService {
public:
    void restart();
    bool restartRequested() const { return restartRequested_; }
    // Starts a new instance of the program in a session of its own, with none of this process's
    // files or sockets open (the web engine's helpers wait for those to close). False when it
    // cannot be started.
    static bool launchAgain();

private:
    std::atomic<bool> restartRequested_ = false;
};

// "process.restart".
void registerProcessService(bridge::CommandTable& table, ProcessService& process);

}  // namespace velmora::shell
