#pragma once

#include <QMainWindow>

class QWebEngineView;

namespace velmora::shell {

// The window "main": one web view showing the embedded front end.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

private:
    QWebEngineView* view_;
};

}  // namespace velmora::shell
