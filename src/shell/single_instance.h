#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>

// One program per configuration folder: the first start holds a lock file in the folder for its
// whole life and listens on a local socket named after the folder; a later start on the same
// folder asks that program to bring its window to the front and leaves.
namespace velmora::shell {

inline constexpr char kInstanceLockFile[] = "velmora-finance.lock";

// The local socket of the program running on `folder` (a resolved path), in the user's runtime
// folder (private to the user, emptied at logout): named by a digest of the folder's path, so that
// the socket's path stays within the system's limit however deep the folder.
QString instanceServerName(const std::filesystem::path& folder);

// The lock file held by the running program; released (and removed) when destroyed.
using InstanceLock = std::unique_ptr<QLockFile>;

// What a later start heard from the running program.
enum class RunningInstance {
    Raised,    // its window came to the front
    NoAnswer,  // it holds the folder but did not answer in time
};

// Takes the folder's lock, creating the folder when it is missing (and nothing else). A lock left
// by a program that no longer runs is taken over at once. When a running program holds it, asks
// that program to come to the front and waits at most `patience` for its answer, taking the lock
// after all if the program ends meanwhile. Writes nothing in the folder unless it takes the lock.
// Throws when the folder cannot be created or the lock file cannot be written.
std::variant<InstanceLock, RunningInstance> claimConfigFolder(const std::filesystem::path& folder,
                                                              std::chrono::milliseconds patience);

// Answers later starts on the folder, each after `raise` has run. Needs a running event loop;
// listening failures are logged, and the program goes on without it.
class RaiseRequests {
public:
    RaiseRequests(const std::filesystem::path& folder, std::function<void()> raise);

private:
    void serve();

    QLocalServer server_;
    std::function<void()> raise_;
};

}  // namespace velmora::shell
