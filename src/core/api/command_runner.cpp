/*
 * Decides for each request whether to run it now, beside long work that is running, or later.
 * Store reads always run now. Database reads run beside long work only when the reader obtained as
 * that work started accepts them, and all other commands queue in arrival order. Long work runs on
 * a worker thread, and its completion or failure is posted back to the core's thread through a Qt
 * context object. There, finish joins the worker, answers the page and drains the queue.
 */
#include "core/api/command_runner.h"

#include <QObject>

#include <set>
#include <string_view>

namespace velmora::api {

namespace {

// Reads answered from the data store alone.
const std::set<std::string, std::less<>> kStoreReads = {
    "store.list",
    "store.get",
    "store.snapshot",
    "reports.preview",
    "analytics.periodPresets",
    "analytics.resolvePeriod",
    "analytics.periodStats",
    "analytics.productProfitRanking",
    "analytics.timeSeries",
    "analytics.expenseBreakdown",
    "analytics.monthOverMonth",
    "analytics.monthlySummary",
    "analytics.productDetailMetrics",
    "analytics.productCards",
    "sync.status",
};

// Reads that ask the database.
const std::set<std::string, std::less<>> kDatabaseReads = {
    "repository.getSettings",     "repository.listSharedSettings",
    "repository.listProducts",    "repository.listCostItems",
    "repository.listBatches",     "repository.listOrders",
    "repository.listSaleLines",   "repository.listExpenseCategories",
    "repository.listExpenses",    "repository.listInventoryEntries",
    "repository.listDraws",       "repository.listBackups",
    "analytics.fiscalYearToDate", "analytics.drawPlan",
    "analytics.dashboard",        "sync.readConfig",
};

}  // namespace

CommandRunner::CommandRunner(const CommandRegistry& commands, std::function<ReadBeside()> readsBesideWork)
    : commands_(commands), readsBesideWork_(std::move(readsBesideWork)) {}

CommandRunner::~CommandRunner() {
    if (worker_.joinable()) worker_.join();
}

bool CommandRunner::run(const bridge::Request& request, const bridge::Responder& responder) {
    if (!commands_.has(request.cmd)) return false;
    // When nothing long is running, any command starts; while long work runs, only store reads
    // start at once.
    if (!working_ || kStoreReads.contains(request.cmd)) {
        start(request, responder);
    } else if (!kDatabaseReads.contains(request.cmd) || !readBeside_([&] { start(request, responder); })) {
        waiting_.push_back([this, request, responder] { start(request, responder); });
    }
    return true;
}

void CommandRunner::whenIdle(std::function<void()> work) {
    if (working_) {
        waiting_.push_back(std::move(work));
    } else {
        work();
    }
}

void CommandRunner::start(const bridge::Request& request, const bridge::Responder& responder) {
    const CommandTable::LongCommand* work = commands_.findLong(request.cmd);
    if (!work) {
        // Commands without a long form are answered right away on this thread.
        bridge::runCommand(commands_, request, responder);
        return;
    }
    // The context is made on the core's thread, so the functors posted to it from the worker run
    // on this thread's event loop.
    if (!context_) context_ = std::make_unique<QObject>();
    // A new reader is taken for each work, because it answers from the database as it stood when
    // that work started.
    readBeside_ = readsBesideWork_();
    working_ = true;
    // The arguments are copied into the thread, so the worker does not depend on the request
    // outliving this call.
    worker_ = std::thread([this, work, args = request.args, responder] {
        CommandTable::Finish completion;
        std::string failure;
        try {
            completion = (*work)(args);
        } catch (const std::exception& error) {
            // On an exception the completion stays empty, so finish rejects with this message.
            failure = error.what();
        }
        QMetaObject::invokeMethod(context_.get(), [this, completion = std::move(completion), failure, responder] {
            finish(completion, failure, responder);
        });
    });
}

void CommandRunner::finish(const CommandTable::Finish& completion, const std::string& failure,
                           const bridge::Responder& responder) {
    // The worker has already posted this call and only ends after that, so this join returns
    // promptly.
    worker_.join();
    if (completion) {
        // The completion may change the store: no one reads it from another thread now.
        try {
            // An exception from the completion itself is turned into a rejection as well.
            responder.resolve(completion());
        } catch (const std::exception& error) {
            responder.reject(error.what());
        }
    } else {
        responder.reject(failure);
    }
    // Both are cleared before the queue is drained, so each waiting command is treated as arriving
    // with no long work running.
    working_ = false;
    readBeside_ = nullptr;
    // What waited runs in order until it ends or starts long work of its own.
    while (!working_ && !waiting_.empty()) {
        const auto next = std::move(waiting_.front());
        waiting_.pop_front();
        // An item that starts long work sets working_, which stops this loop; the rest wait for
        // that work's finish.
        next();
    }
}

}  // namespace velmora::api
