#pragma once

#include "bridge/dispatcher.h"

#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::shell {

class DatabaseService;
class DialogService;
class FileService;
class PathService;
class ProcessService;

// The desktop program's application core: one core over the real database, whose platform is
// the shell's own services (so every scope check holds for it too). Its commands run on a thread
// of its own, never on the GUI thread (long file work on one more, beside the reads); what it
// announces goes to the page.
class DesktopCore {
public:
    DesktopCore(DatabaseService& databases, const FileService& files, const PathService& paths,
                const DialogService& dialogs, ProcessService& process);
    ~DesktopCore();

    // Runs one of the core's commands for the page; false when the core has no such command.
    bool handle(const bridge::Request& request, const bridge::Responder& responder);

    // Starts reading the data on the core's thread, so that the page's first refresh finds it
    // read. Called once the application exists: the thread's events run only from then on.
    void readAhead();

    // Where the core's events ({event, data} texts) go; until set, they are dropped.
    void setEventSink(std::function<void(std::string)> sink);

private:
    struct State;
    std::mutex sinkMutex_;
    std::function<void(std::string)> sink_;
    QThread thread_;
    QObject* context_;  // lives on the core's thread
    std::unique_ptr<State> state_;
};

}  // namespace velmora::shell
