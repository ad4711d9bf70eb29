#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace velmora::shell {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaisedAnswer[] = "raised\n";
constexpr qint64 kLongestLine = 64;
// Between two looks at a folder whose holder does not listen yet (it is starting) or any more
// (it is ending).
constexpr auto kRetryPause = 100ms;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Asks the program listening under `name` to come to the front; nullopt when nothing listens.
std::optional<RunningInstance> askToRaise(const QString& name, Clock::time_point deadline) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(millisecondsLeft(deadline))) return std::nullopt;
    socket.write(kRaiseRequest);
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(millisecondsLeft(deadline))) return RunningInstance::NoAnswer;
    }
    return socket.readLine(kLongestLine) == kRaisedAnswer ? RunningInstance::Raised : RunningInstance::NoAnswer;
}

}  // namespace

QString instanceServerName(const fs::path& folder) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(folder.string()), QCryptographicHash::Sha256);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/velmora-finance-") +
           QString::fromLatin1(digest.toHex().left(32));
}

std::variant<InstanceLock, RunningInstance> claimConfigFolder(const fs::path& folder,
                                                              std::chrono::milliseconds patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw std::runtime_error("cannot create the configuration folder: " + error.message());
    auto lock = std::make_unique<QLockFile>(QString::fromStdString((folder / kInstanceLockFile).string()));
    // The lock is held for the program's whole life, so its age says nothing: only a holder that
    // no longer runs (checked by process id) makes it stale, and then it is taken over at once.
    lock->setStaleLockTime(0);
    const QString name = instanceServerName(fs::canonical(folder));
    for (;;) {
        if (lock->tryLock(0)) return lock;
        if (lock->error() != QLockFile::LockFailedError)
            throw std::runtime_error("cannot write the lock file in the configuration folder");
        if (const auto answer = askToRaise(name, deadline)) return *answer;
        if (Clock::now() >= deadline) return RunningInstance::NoAnswer;
        std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
    }
}

RaiseRequests::RaiseRequests(const fs::path& folder, std::function<void()> raise) : raise_(std::move(raise)) {
    const QString name = instanceServerName(fs::canonical(folder));
    // Only the lock's holder listens, so a socket file under the name is a killed program's.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name)) {
        std::cerr << "cannot listen for later starts on " << name.toStdString() << ": "
                  << server_.errorString().toStdString() << '\n';
        return;
    }
    QObject::connect(&server_, &QLocalServer::newConnection, [this] { serve(); });
}

void RaiseRequests::serve() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() >= kLongestLine) peer->abort();
                return;
            }
            if (peer->readLine(kLongestLine) == kRaiseRequest) {
                raise_();
                peer->write(kRaisedAnswer);
            }
            peer->disconnectFromServer();
        });
    }
}

}  // namespace velmora::shell
