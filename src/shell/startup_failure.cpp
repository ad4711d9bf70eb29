/*
 * Prints a start-up failure to stderr and, when a graphical display seems available, also shows it
 * in a modal error box, creating a temporary QApplication if none exists yet.
 */
#include "shell/startup_failure.h"

#include "shell/app_context.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

namespace velmora::shell {

namespace {

bool displayExists() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Offscreen and minimal platforms draw nothing, so no box is tried even when DISPLAY is set.
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

}  // namespace

void reportStartupFailure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    // Flushed before any box, so the text is already out while the box waits for the user.
    std::fflush(stderr);
    if (!displayExists()) return;
    // Before the application exists, a short-lived one shows the box.
    static int argc = 1;
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static char name[] = "velmora-finance";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> own;
    // An existing application is reused; one made here is destroyed when the function returns.
    if (!QApplication::instance()) own = std::make_unique<QApplication>(argc, argv);
    QMessageBox::critical(nullptr, kProductName, QString::fromStdString(message));
}

}  // namespace velmora::shell
