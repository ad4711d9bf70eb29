#pragma once

#include <QMainWindow>
#include <QStringList>

#include <string>

class QWebEngineView;

namespace velmora::bridge {
class Dispatcher;
}

namespace velmora::shell {

struct AppContext;
class PageBridge;

// The window "main": one web view showing the embedded front end, with the bridge and the page
// scripts installed before the page loads.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `pageScripts` run in order at the creation of every document of the view.
    MainWindow(const AppContext& context, const bridge::Dispatcher& dispatcher, const QStringList& pageScripts,
               QWidget* parent = nullptr);

    // The page's end of the bridge (owned by the window).
    PageBridge& pageBridge() const { return *bridge_; }

    // Shows the window, restored if minimised, above the others and with the focus.
    void bringToFront();

private:
    QWebEngineView* view_;
    PageBridge* bridge_;
};

}  // namespace velmora::shell
