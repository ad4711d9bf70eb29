/*
 * Connects the page's JavaScript to the dispatcher. The page sends request texts through invoke,
 * and the dispatcher answers through a callback that may run on any thread. Outbox carries each
 * reply back to the GUI thread as a message signal. Outbox is shared by the bridge and every
 * pending callback, and the destructor clears its mutex-guarded pointer, so a late reply is
 * dropped instead of reaching a deleted object. clientScript builds the page side, which numbers
 * calls, matches replies by id and passes events to the listeners.
 */
#include "shell/page_bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>
#include <QWebEnginePage>

#include <mutex>

namespace velmora::shell {

// bridge is read and cleared only under mutex, so posting threads and the destructor never race on
// it.
struct PageBridge::Outbox {
    explicit Outbox(PageBridge* owner) : bridge(owner) {}
    std::mutex mutex;
    PageBridge* bridge;

    void post(std::string text) {
        // The lock covers both the check and the queueing, so a post either queues before the
        // destructor clears bridge or sees null.
        std::lock_guard lock(mutex);
        if (!bridge) return;  // the page is gone; nobody waits for the reply
        QMetaObject::invokeMethod(
            bridge, [bridge = bridge, text = QString::fromStdString(text)] { emit bridge->message(text); },
            Qt::QueuedConnection);
    }
};

PageBridge::PageBridge(const bridge::Dispatcher& dispatcher, QString windowLabel, QWebEnginePage* page, QObject* parent)
    : QObject(parent),
      dispatcher_(dispatcher),
      windowLabel_(std::move(windowLabel)),
      page_(page),
      outbox_(std::make_shared<Outbox>(this)) {}

PageBridge::~PageBridge() {
    std::lock_guard lock(outbox_->mutex);
    outbox_->bridge = nullptr;
}

void PageBridge::invoke(const QString& request) {
    // The origin of the page as it is now: a page navigated elsewhere loses the bridge.
    const QUrl url = page_->url();
    QString origin = url.scheme() + "://" + url.host();
    if (url.port() != -1) origin += ":" + QString::number(url.port());
    dispatcher_.handle(request.toStdString(), {windowLabel_.toStdString(), origin.toStdString()},
                       [outbox = outbox_](std::string reply) { outbox->post(std::move(reply)); });
}

std::function<void(std::string)> PageBridge::poster() const {
    // Same path as replies: callable from any thread, and it does nothing once the bridge is gone.
    return [outbox = outbox_](std::string text) { outbox->post(std::move(text)); };
}

QString PageBridge::clientScript(const std::string& key) {
    // The key is a JSON string literal here, so no character of it can end the script's text.
    const QString keyLiteral =
        QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromStdString(key)}).toJson(QJsonDocument::Compact));
    return QStringLiteral(R"js((function () {
  if (location.protocol !== 'velmora:' || location.host !== 'localhost' || window.__VELMORA_BRIDGE__) return;
  const key = %1[0];
  const pending = new Map();
  const listeners = [];
  let nextId = 1;
  let connection = null;
  function onMessage(text) {
    const reply = JSON.parse(text);
    if (typeof reply.event === 'string') {
      listeners.forEach(function (listener) { listener(reply.event, reply.data); });
      return;
    }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.result);
    else call.reject(reply.error);
  }
  function connect() {
    if (!connection) {
      connection = new Promise(function (resolve, reject) {
        function start() {
          new QWebChannel(qt.webChannelTransport, function (channel) {
            const object = channel.objects.%2;
            object.message.connect(onMessage);
            resolve(object);
          });
        }
        if (typeof QWebChannel === 'function') return start();
        const script = document.createElement('script');
        script.src = 'velmora://localhost/qwebchannel.js';
        script.onload = start;
        script.onerror = function () { reject('the bridge script could not be loaded'); };
        (document.head || document.documentElement).appendChild(script);
      });
    }
    return connection;
  }
  Object.defineProperty(window, '__VELMORA_BRIDGE__', {
    value: Object.freeze({
      invoke: function (cmd, args) {
        return connect().then(function (object) {
          return new Promise(function (resolve, reject) {
            const id = nextId++;
            pending.set(id, { resolve: resolve, reject: reject });
            object.invoke(JSON.stringify({ id: id, key: key, cmd: cmd, args: args === undefined ? {} : args }));
          });
        });
      },
      listen: function (listener) {
        listeners.push(listener);
        connect();
      },
    }),
  });
})();)js")
        .arg(keyLiteral, QString::fromLatin1(kChannelName));
}

}  // namespace velmora::shell
