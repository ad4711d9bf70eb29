#pragma once

#include "bridge/dispatcher.h"

#include <QPointer>
#include <QWidget>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::shell {

class FileScope;

// One file-type filter of the open and save dialogs: a label and extensions without the dot.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// Set, it answers every open dialog with its path instead of showing the dialog (end-to-end tests
// of the window, which cannot reach the platform's dialog).
inline constexpr const char* kTestOpenAnswerVariable = "VELMORA_E2E_OPEN_FILE";

// Message boxes, the yes/no question and the file dialogs, shown by the GUI thread whichever
// thread asks. Each file the user picks or names is added to the file scope for the rest of the run.
class DialogService {
public:
    explicit DialogService(FileScope& scope) : scope_(scope) {}

    // The window the dialogs belong to.
    void setParentWindow(QWidget* window) { parent_ = window; }

    // The next save dialog answers with `path` instead of asking (a test of the desktop window
    // sets it at start, see scriptedSaveAnswer); later ones ask again.
    void answerNextSave(std::string path);

    // Shows the box without waiting for it to be closed.
    void message(const std::string& title, const std::string& text) const;
    bool ask(const std::string& title, const std::string& text) const;
    // The chosen paths, or nullopt when cancelled.
    std::optional<std::vector<std::string>> open(const std::string& title, const std::vector<DialogFilter>& filters,
                                                 bool multiple) const;
    std::optional<std::string> save(const std::string& title, const std::string& suggestedName,
                                    const std::vector<DialogFilter>& filters) const;

    // The script installed in every page: the page's alert shows the message box; its confirm
    // asks the yes/no question and resolves with the answer (a refused question counts as no).
    static const char* pageScript();

private:
    FileScope& scope_;
    QPointer<QWidget> parent_;
    mutable std::mutex answerMutex_;
    mutable std::optional<std::string> nextSaveAnswer_;
};

// "dialog.message", "dialog.ask", "dialog.open" and "dialog.save".
void registerDialogService(bridge::CommandTable& table, const DialogService& dialogs);

}  // namespace velmora::shell
