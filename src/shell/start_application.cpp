#include "shell/start_application.h"

#include "bridge/bridge_key.h"
#include "bridge/dispatcher.h"
#include "shell/app_context.h"
#include "shell/asset_scheme_handler.h"
#include "shell/browser_arguments.h"
#include "shell/commands.h"
#include "shell/desktop_core.h"
#include "shell/dialog_service.h"
#include "shell/local_file_scheme_handler.h"
#include "shell/main_window.h"
#include "shell/page_bridge.h"
#include "shell/process_service.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/file_service.h"
#include "shell/services/path_service.h"
#include "shell/services/scripted_save.h"
#include "shell/services/service_commands.h"
#include "shell/single_instance.h"
#include "shell/startup_failure.h"

#include <QApplication>
#include <QNetworkInformation>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineProfile>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

namespace velmora::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kFailureExitCode = 101;
constexpr int kNoAnswerExitCode = 1;
// How long a second start waits for the running program's window to answer.
constexpr std::chrono::seconds kHandOverPatience{5};
constexpr char kNoAnswerMessage[] =
    "VELMORA Finance はすでに起動していますが、応答がありません。しばらく待ってからもう一度お試しください。";

[[noreturn]] void fail(const std::string& message, int exitCode) {
    reportStartupFailure(message);
    std::exit(exitCode);
}

fs::path standardFolder(QStandardPaths::StandardLocation location) {
    return fs::path(QStandardPaths::writableLocation(location).toStdString());
}

AppFolders appFolders() {
    const fs::path localData = standardFolder(QStandardPaths::AppLocalDataLocation);
    // The folder of the running executable, which holds fonts/.
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot find the program's own folder: " + error.message());
    return {standardFolder(QStandardPaths::AppConfigLocation),
            standardFolder(QStandardPaths::AppDataLocation),
            localData,
            standardFolder(QStandardPaths::CacheLocation),
            localData / "logs",
            executable.parent_path()};
}

// The context is built on a thread of its own with an 8 MiB stack; the caller waits for it.
AppContext buildContextOnItsThread() {
    struct Work {
        std::optional<AppContext> context;
        std::string error;
    } work;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* work = static_cast<Work*>(data);
            try {
                work->context = build_app_context();
            } catch (const std::exception& error) {
                work->error = error.what();
            }
            return nullptr;
        },
        &work);
    pthread_attr_destroy(&attributes);
    if (created != 0) fail("unable to create thread with 8MiB stack", kFailureExitCode);
    pthread_join(thread, nullptr);
    if (!work.context) fail("context creation failed: " + work.error, kFailureExitCode);
    return std::move(*work.context);
}

}  // namespace

void setup_hook(DialogService* dialogs, MainWindow& window) {
    if (!dialogs) throw std::runtime_error("the dialog service is not registered");
    dialogs->setParentWindow(&window);
}

int start_application(int argc, char** argv) {
    // 1. Browser arguments, before any web engine exists.
    prepareBrowserArguments();
    // 2. The per-run key.
    const std::string key = bridge::makeBridgeKey();

    // The identity decides the per-user folders.
    QCoreApplication::setApplicationName(kAppIdentifier);
    QCoreApplication::setApplicationVersion(kVersion);

    // One program per configuration folder: before anything touches the folder, this start either
    // holds it for its whole life or hands over to the program that does and leaves.
    std::optional<AppFolders> folders;
    std::optional<FileScope> scope;
    InstanceLock instanceLock;
    try {
        folders = appFolders();
        auto claim = claimConfigFolder(folders->config, kHandOverPatience);
        if (const auto* running = std::get_if<RunningInstance>(&claim)) {
            if (*running == RunningInstance::Raised) return 0;
            reportStartupFailure(kNoAnswerMessage);
            return kNoAnswerExitCode;
        }
        instanceLock = std::move(std::get<InstanceLock>(claim));
        scope.emplace(*folders);
    } catch (const std::exception& error) {
        fail(std::string("error while running VELMORA Finance: ") + error.what(), kFailureExitCode);
    }

    // The schemes must exist before the application.
    registerAssetScheme();
    registerLocalFileScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // 3. The services, in order: process, dialog, file (with paths), database.
    bridge::CommandTable services;
    ProcessService process;
    registerProcessService(services, process);
    DialogService dialogs(*scope);
    if (auto answer = scriptedSaveAnswer(std::getenv(kScriptedSaveVariable), folders->config)) {
        dialogs.answerNextSave(std::move(*answer));
    }
    registerDialogService(services, dialogs);
    const FileService files(*scope);
    registerFileService(services, files);
    const PathService paths(*folders);
    registerPathService(services, paths);
    DatabaseService databases(folders->config, registeredMigrations());
    registerDatabaseService(services, databases);

    // 4. The program's own commands (the batch transaction, then the application core's) and the
    // set-up hook. The worker pool and the core outlive the application, so that work still
    // waiting for the GUI thread at exit ends rather than hangs.
    QThreadPool workers;
    const OwnCommands own{databases, [&workers](std::function<void()> work) { workers.start(std::move(work)); }};
    DesktopCore core(databases, files, paths, dialogs, process);
    const bridge::Dispatcher::FallbackHandler ownCommands = [&own, &core](const bridge::Request& request,
                                                                          const bridge::Responder& responder) {
        return invoke_handler(own, request, responder) || core.handle(request, responder);
    };
    const auto setUp = [&dialogs](MainWindow& window) { setup_hook(&dialogs, window); };

    // 5. The application context.
    const AppContext context = buildContextOnItsThread();

    // 6. The application and its event loop.
    int exitCode = 0;
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName(kProductName);
        std::unique_ptr<MainWindow> window;
        const RaiseRequests raiseRequests(folders->config, [&window] {
            std::fprintf(stderr, "another start on this configuration folder: bringing the window to the front\n");
            if (window) window->bringToFront();
        });
        // The data is read while the web engine starts.
        core.readAhead();
        // The cloud sync listens for the network's return; where no backend exists it polls alone.
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        const bridge::Dispatcher dispatcher(bridge::Policy{key, {kWindowLabel, kOrigin}, context.grants}, services,
                                            own.executor, ownCommands);
        AssetSchemeHandler assetScheme(*context.assets);
        LocalFileSchemeHandler localFileScheme(folders->config);
        QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
        profile->installUrlSchemeHandler(kScheme, &assetScheme);
        profile->installUrlSchemeHandler(kLocalFileScheme, &localFileScheme);

        // 7. The exit event closes every database.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&databases] { databases.close(std::nullopt); });

        QTimer::singleShot(0, &app, [&] {
            try {
                window = std::make_unique<MainWindow>(
                    context, dispatcher, QStringList{PageBridge::clientScript(key), DialogService::pageScript()});
                core.setEventSink(window->pageBridge().poster());
                window->show();
                setUp(*window);
            } catch (const std::exception& error) {
                reportStartupFailure(std::string("Failed to setup app: ") + error.what());
                QCoreApplication::exit(1);
            }
        });
        exitCode = app.exec();
    } catch (const std::exception& error) {
        fail(std::string("error while running VELMORA Finance: ") + error.what(), kFailureExitCode);
    }
    // Only now that the web engine is gone may the next instance start, and it finds the folder free.
    instanceLock.reset();
    if (process.restartRequested() && !ProcessService::launchAgain())
        std::fprintf(stderr, "the program could not be started again\n");
    return exitCode;
}

}  // namespace velmora::shell
