#pragma once

#include "bridge/dispatcher.h"

namespace velmora::shell {

class DatabaseService;

// What the program's own commands work with.
struct OwnCommands {
    DatabaseService& databases;
    bridge::Dispatcher::Executor executor;  // the asynchronous worker pool
};

// Takes every request that names no service operation: "run_transaction" (exactly) is handled;
// any other name is not, and the bridge answers that the command is not found.
bool invoke_handler(const OwnCommands& commands, const bridge::Request& request, const bridge::Responder& responder);

// Starts the batch transaction on the worker pool and returns at once; the reply follows when
// the work ends.
void dispatch_run_transaction(const OwnCommands& commands, const bridge::Request& request,
                              const bridge::Responder& responder);

}  // namespace velmora::shell
