#pragma once

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace velmora::shell {

// Runs `work` on the GUI thread and waits for its result (at once when already there). When the
// program ends before the work runs, the wait ends with std::future_error instead of hanging.
template <typename Result>
Result runOnGuiThread(std::function<Result()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) throw std::runtime_error("the application is not running");
    if (QThread::currentThread() == app->thread()) return work();
    auto promise = std::make_shared<std::promise<Result>>();
    auto result = promise->get_future();
    QMetaObject::invokeMethod(
        app,
        [promise, work = std::move(work)] {
            try {
                promise->set_value(work());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return result.get();
}

}  // namespace velmora::shell
