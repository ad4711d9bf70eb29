#include "shell/process_service.h"

#include <QCoreApplication>
#include <QProcess>

namespace velmora::shell {

void ProcessService::restart() {
    restartRequested_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool ProcessService::launchAgain() {
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
}

void registerProcessService(bridge::CommandTable& table, ProcessService& process) {
    table.add("process.restart", [&process](const nlohmann::json&) -> nlohmann::json {
        process.restart();
        return nullptr;
    });
}

}  // namespace velmora::shell
