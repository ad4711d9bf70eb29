/*
 * Runs the application core on a thread of its own, behind DesktopCore. Its State holds a
 * service-backed database, a ServicePlatform that turns the core's file, dialog and restart needs
 * into shell service calls, and the core built over both. handle and readAhead post work to
 * context_, an object moved to that thread. Events the core emits are turned into JSON text and
 * handed to the sink under a mutex, so setEventSink can run while the core's thread emits.
 */
#include "shell/desktop_core.h"

#include "core/api/core.h"
#include "shell/dialog_service.h"
#include "shell/process_service.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "shell/services/file_service_platform.h"

namespace velmora::shell {

using nlohmann::json;

namespace {

std::vector<DialogFilter> dialogFilters(const std::vector<platform::DialogFilter>& filters) {
    std::vector<DialogFilter> converted;
    for (const auto& filter : filters) converted.push_back({filter.name, filter.extensions});
    return converted;
}

// The core's files, folders, dialogs and restart, each one request to a shell service.
class ServicePlatform final : public FileServicePlatform {
public:
    ServicePlatform(const FileService& files, const PathService& paths, const DialogService& dialogs,
                    ProcessService& process)
        : FileServicePlatform(files, paths), dialogs_(dialogs), process_(process) {}

    // Passes an empty title and returns only the first chosen path; a cancelled or empty pick
    // gives nullopt.
    std::optional<std::string> openFileDialog(const platform::OpenDialogOptions& options) override {
        const auto paths = dialogs_.open("", dialogFilters(options.filters), options.multiple);
        if (!paths || paths->empty()) return std::nullopt;
        return paths->front();
    }
    void relaunchApp() override { process_.restart(); }

protected:
    // An unset defaultPath becomes an empty suggested name.
    std::optional<std::string> showSaveDialog(const platform::SaveDialogOptions& options) override {
        return dialogs_.save("", options.defaultPath.value_or(""), dialogFilters(options.filters));
    }

private:
    const DialogService& dialogs_;
    ProcessService& process_;
};

}  // namespace

// The members below are built in declaration order, so the database and platform exist before the
// core that is given them.
struct DesktopCore::State {
    State(DesktopCore& owner, shell::DatabaseService& databases, const FileService& files, const PathService& paths,
          const DialogService& dialogs, ProcessService& process)
        : database(databases),
          platform(files, paths, dialogs, process),
          core(platform, db::serviceDbOpener(database), [&owner](std::string_view event, json data) {
              // Compact output with non-ASCII kept as is; invalid UTF-8 in the data is replaced
              // instead of throwing.
              const std::string text = json{{"event", event}, {"data", std::move(data)}}.dump(
                  -1, ' ', false, json::error_handler_t::replace);
              // The same mutex guards setEventSink, so a sink being replaced is never called
              // halfway.
              std::lock_guard lock(owner.sinkMutex_);
              if (owner.sink_) owner.sink_(text);
          }) {}

    ServiceDatabase database;
    ServicePlatform platform;
    api::Core core;
};

DesktopCore::DesktopCore(DatabaseService& databases, const FileService& files, const PathService& paths,
                         const DialogService& dialogs, ProcessService& process)
    : context_(new QObject), state_(std::make_unique<State>(*this, databases, files, paths, dialogs, process)) {
    thread_.setObjectName("core");
    context_->moveToThread(&thread_);
    // context_ has no parent; it is deleted on the core's thread once that thread finishes.
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

// The body runs before members are destroyed, so the core's thread has stopped before state_ and
// its State go away.
DesktopCore::~DesktopCore() {
    thread_.quit();
    thread_.wait();
}

// The command lookup happens on the caller's thread; the run is posted to context_, with the
// request and responder copied and the State reached by a raw pointer that the destructor's wait
// keeps valid.
bool DesktopCore::handle(const bridge::Request& request, const bridge::Responder& responder) {
    if (!state_->core.commands().has(request.cmd)) return false;
    QMetaObject::invokeMethod(context_,
                              [state = state_.get(), request, responder] { state->core.run(request, responder); });
    return true;
}

void DesktopCore::readAhead() {
    QMetaObject::invokeMethod(context_, [state = state_.get()] { state->core.store().refreshAhead(); });
}

void DesktopCore::setEventSink(std::function<void(std::string)> sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

}  // namespace velmora::shell
