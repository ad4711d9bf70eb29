/*
 * Routes the page's own "run_transaction" command to the worker pool: invoke_handler claims only
 * that exact name, and dispatch_run_transaction answers through the responder once run_transaction
 * ends.
 */
#include "shell/commands.h"

#include "shell/services/run_transaction.h"

namespace velmora::shell {

bool invoke_handler(const OwnCommands& commands, const bridge::Request& request, const bridge::Responder& responder) {
    if (request.cmd != kRunTransaction) return false;
    dispatch_run_transaction(commands, request, responder);
    return true;
}

void dispatch_run_transaction(const OwnCommands& commands, const bridge::Request& request,
                              const bridge::Responder& responder) {
    // The args and responder are copied into the job because it runs after this call returns; any
    // std::exception becomes the rejection's text.
    commands.executor([&databases = commands.databases, args = request.args, responder] {
        try {
            responder.resolve(run_transaction(databases, args));
        } catch (const std::exception& error) {
            responder.reject(error.what());
        }
    });
}

}  // namespace velmora::shell
