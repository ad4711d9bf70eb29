/*
 * Restarting takes two calls. restart records the request and queues a quit, so the event loop
 * ends normally. launchAgain forks a child that runs this process's own executable in a new
 * session.
 */
#include "shell/process_service.h"

#include <QCoreApplication>

#include <unistd.h>
#include <filesystem>
#include <string>

namespace velmora::shell {

void ProcessService::restart() {
    restartRequested_ = true;
    // Queued, so quit runs from the event loop after the current handler returns.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool ProcessService::launchAgain() {
    std::error_code error;
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        setsid();
        // Closes every descriptor from 3 up, keeping only stdin, stdout and stderr open.
        close_range(3, ~0U, 0);
        char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        execv(executable.c_str(), argv);
        // Reached only if execv fails; 127 is the exit status.
        _exit(127);
    }
    return true;
}

void registerProcessService(bridge::CommandTable& table, ProcessService& process) {
    table.add("process.restart", [&process](const nlohmann::json&) -> nlohmann::json {
        process.restart();
        return nullptr;
    });
}

}  // namespace velmora::shell
