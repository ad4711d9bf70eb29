#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bridge/dispatcher.h"
#include "core/api/command_registry.h"

class QObject;

namespace velmora::api {

// Runs the page's commands on the core's thread, one at a time, except long file work (see
// CommandTable::addLong): that runs on a thread of its own while the core's thread goes on
// answering reads from the data as it stood. Everything else that arrives meanwhile (a write,
// further long work, the cloud sync's database work) waits in order and runs once the work's
// completion has run on the core's thread. Only reads run beside the work, and the work only reads
// the data store, so no one changes the store while another thread reads it. The reads that ask
// the database run beside the work while the database can answer them from the data as it stood
// when the work started, and wait with the rest otherwise.
class CommandRunner {
public:
    using ReadBeside = std::function<bool(const std::function<void()>& read)>;
    // `readsBesideWork` is asked as each long work starts, for what runs a read that asks the
    // database beside that work, or answers false when it cannot (see
    // db::DbConnection::readsBesideWork).
    CommandRunner(const CommandRegistry& commands, std::function<ReadBeside()> readsBesideWork);
    // Waits for the work that runs; its completion and what waits are dropped.
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Runs the command for the page, or starts it, or keeps it for later; false when there is no
    // such command. Called on the core's thread, which runs the completions of long work as
    // Qt events.
    bool run(const bridge::Request& request, const bridge::Responder& responder);
    // Runs `work` on the core's thread now, or once no long work runs, in order with the commands
    // that wait. Called on the core's thread.
    void whenIdle(std::function<void()> work);
    // Whether long work is running; asked on the core's thread.
    bool working() const { return working_; }

private:
    void start(const bridge::Request& request, const bridge::Responder& responder);
    void finish(const CommandTable::Finish& completion, const std::string& failure, const bridge::Responder& responder);

    const CommandRegistry& commands_;
    const std::function<ReadBeside()> readsBesideWork_;
    ReadBeside readBeside_;             // for the work that runs
    std::unique_ptr<QObject> context_;  // on the core's thread, made by the first long work
    std::thread worker_;
    bool working_ = false;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace velmora::api
