/*
 * Shows the shell's dialogs and exposes them as bridge commands. message queues its box on the GUI
 * thread and returns at once; ask, open and save use runOnGuiThread and wait for the answer. Every
 * path open or save returns is first passed to scope_.allowPicked. registerDialogService reads the
 * page's JSON arguments, with the product name as the default title, and returns null, a string, a
 * bool or an array. pageScript routes the page's alert and confirm to the same commands.
 */
#include "shell/dialog_service.h"

#include "bridge/arguments.h"
#include "shell/app_context.h"
#include "shell/gui_thread.h"
#include "shell/services/file_scope.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QtGlobal>

#include <utility>

namespace velmora::shell {

using nlohmann::json;

namespace {

// Each filter becomes "name (patterns)" and filters are joined by ";;": {"Sheets", {"csv",
// "xlsx"}} gives "Sheets (*.csv *.xlsx)"; no filters gives an empty text.
QString filterText(const std::vector<DialogFilter>& filters) {
    QStringList parts;
    for (const DialogFilter& filter : filters) {
        QStringList patterns;
        for (const std::string& extension : filter.extensions) patterns << "*." + QString::fromStdString(extension);
        parts << QString::fromStdString(filter.name) + " (" + patterns.join(' ') + ")";
    }
    return parts.join(";;");
}

// Non-object args, or a missing or null "filters", give no filters; each filter needs a name and
// an extensions array, and a non-text extension throws ArgumentError.
std::vector<DialogFilter> filtersArg(const json& args, std::string_view command) {
    std::vector<DialogFilter> filters;
    if (!args.is_object() || !args.contains("filters") || args["filters"].is_null()) return filters;
    for (const json& filter : bridge::arrayArg(args, "filters", command)) {
        DialogFilter parsed{bridge::stringArg(filter, "name", command), {}};
        for (const json& extension : bridge::arrayArg(filter, "extensions", command)) {
            if (!extension.is_string()) throw bridge::ArgumentError("filters", command, "expected extension texts");
            parsed.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(parsed));
    }
    return filters;
}

std::string titleArg(const json& args, std::string_view command) {
    return bridge::optionalStringArg(args, "title", command).value_or(kProductName);
}

}  // namespace

// The strings become QStrings before the call is queued, so the caller's references are not needed
// once this returns.
void DialogService::message(const std::string& title, const std::string& text) const {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, title = QString::fromStdString(title), text = QString::fromStdString(text)] {
            // parent_ is a QPointer, so a destroyed window leaves the box without a parent.
            QMessageBox::information(parent_, title, text);
        },
        Qt::QueuedConnection);
}

// Capturing by reference holds because runOnGuiThread waits for the lambda or throws; No is the
// default, and only Yes gives true.
bool DialogService::ask(const std::string& title, const std::string& text) const {
    return runOnGuiThread<bool>([this, &title, &text] {
        return QMessageBox::question(parent_, QString::fromStdString(title), QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    });
}

std::optional<std::vector<std::string>> DialogService::open(const std::string& title,
                                                            const std::vector<DialogFilter>& filters,
                                                            bool multiple) const {
    const QStringList chosen = runOnGuiThread<QStringList>([&]() -> QStringList {
        // End-to-end tests cannot answer the platform's dialog; they name the file it would pick.
        const QString testAnswer = qEnvironmentVariable(kTestOpenAnswerVariable);
        // A non-empty test answer skips the dialog and is returned as the only path, even when
        // several were allowed.
        if (!testAnswer.isEmpty()) {
            qWarning("file dialog answered by %s", kTestOpenAnswerVariable);
            return QStringList{testAnswer};
        }
        const QString caption = QString::fromStdString(title);
        if (multiple) return QFileDialog::getOpenFileNames(parent_, caption, QString(), filterText(filters));
        const QString path = QFileDialog::getOpenFileName(parent_, caption, QString(), filterText(filters));
        // Cancelling returns an empty path, which becomes an empty list and so nullopt below.
        return path.isEmpty() ? QStringList() : QStringList{path};
    });
    if (chosen.isEmpty()) return std::nullopt;
    std::vector<std::string> paths;
    for (const QString& path : chosen) {
        paths.push_back(path.toStdString());
        // Each chosen path is added to the file scope as it is copied out.
        scope_.allowPicked(paths.back());
    }
    return paths;
}

void DialogService::answerNextSave(std::string path) {
    const std::lock_guard lock(answerMutex_);
    nextSaveAnswer_ = std::move(path);
}

std::optional<std::string> DialogService::save(const std::string& title, const std::string& suggestedName,
                                               const std::vector<DialogFilter>& filters) const {
    std::optional<std::string> answer;
    {
        const std::lock_guard lock(answerMutex_);
        // Taking the answer clears it, so only one save uses it; the mutex matters because save
        // can run on any thread.
        answer = std::exchange(nextSaveAnswer_, std::nullopt);
    }
    // A scripted answer never shows the dialog, ignores title and filters, and still enters the
    // file scope.
    if (answer) {
        scope_.allowPicked(*answer);
        return answer;
    }
    const QString chosen = runOnGuiThread<QString>([&] {
        return QFileDialog::getSaveFileName(parent_, QString::fromStdString(title),
                                            QString::fromStdString(suggestedName), filterText(filters));
    });
    // Cancel gives an empty name, hence nullopt and no scope change.
    if (chosen.isEmpty()) return std::nullopt;
    scope_.allowPicked(chosen.toStdString());
    return chosen.toStdString();
}

// alert ignores failures; confirm returns a Promise, not a bool, and any failure resolves to
// false; an undefined message becomes ''; nothing is replaced when the bridge object is absent.
const char* DialogService::pageScript() {
    return R"js((function () {
  const bridge = window.__VELMORA_BRIDGE__;
  if (!bridge) return;
  window.alert = function (message) {
    bridge.invoke('dialog.message', { message: String(message === undefined ? '' : message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return bridge.invoke('dialog.ask', { message: String(message === undefined ? '' : message) })
      .then(function (answer) { return answer === true; }, function () { return false; });
  };
})();)js";
}

void registerDialogService(bridge::CommandTable& table, const DialogService& dialogs) {
    table.add("dialog.message", [&dialogs](const json& args) -> json {
        dialogs.message(titleArg(args, "dialog.message"), bridge::stringArg(args, "message", "dialog.message"));
        // The box is not waited for, so the page gets null at once.
        return nullptr;
    });
    table.add("dialog.ask", [&dialogs](const json& args) -> json {
        return dialogs.ask(titleArg(args, "dialog.ask"), bridge::stringArg(args, "message", "dialog.ask"));
    });
    table.add("dialog.open", [&dialogs](const json& args) -> json {
        // multiple defaults to false when absent.
        const bool multiple = bridge::boolArg(args, "multiple", "dialog.open", false);
        const auto paths = dialogs.open(titleArg(args, "dialog.open"), filtersArg(args, "dialog.open"), multiple);
        if (!paths) return nullptr;
        // Cancel gives null; with multiple the page gets an array, otherwise the single path as a
        // string.
        return multiple ? json(*paths) : json(paths->front());
    });
    table.add("dialog.save", [&dialogs](const json& args) -> json {
        const auto path = dialogs.save(titleArg(args, "dialog.save"),
                                       bridge::optionalStringArg(args, "defaultPath", "dialog.save").value_or(""),
                                       filtersArg(args, "dialog.save"));
        return path ? json(*path) : json(nullptr);
    });
}

}  // namespace velmora::shell
