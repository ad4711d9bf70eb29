#include "web/browser_session.h"
#include "bridge/base64.h"
#include "common/byte_budget.h"
#include "common/test_application.h"
#include "core/platform/platform.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace {

using namespace velmora;
using nlohmann::json;

// The page's end of a session's outbox: a page that reads every text as it comes.
class ReadingPage final : public web::Outbox {
public:
    ReadingPage(std::size_t allowance, std::function<void(std::string)> read)
        : memory_(allowance), read_(std::move(read)) {}
    ByteBudget& memory() override { return memory_; }
    bool send(std::string text) override {
        largestOffered = std::max(largestOffered.load(), text.size());
        if (!memory_.tryReserve(text.size())) return false;
        memory_.release(text.size());
        read_(std::move(text));
        return true;
    }
    void sendAnyway(std::string text) override { read_(std::move(text)); }

    std::atomic<std::size_t> largestOffered{0};  // the longest text the session has tried to send

private:
    ByteBudget memory_;
    std::function<void(std::string)> read_;
};

constexpr std::size_t kAllowance = 256 * 1024 * 1024;

// A browser session over its own in-memory data, driven the way its socket drives it.
class BrowserSessionTest : public ::testing::Test {
protected:
    void SetUp() override { testApplication(); }

    void start(std::size_t memoryBytes = kAllowance) {
        outbox = std::make_shared<ReadingPage>(memoryBytes, [this](std::string text) {
            const std::lock_guard lock(mutex);
            messages.push_back(json::parse(text));
            arrived.notify_all();
        });
        session = std::make_unique<web::BrowserSession>(outbox, "http://127.0.0.1:8790", "");
        const json ready = next();
        ASSERT_EQ(ready["event"], "bridge.ready");
        key = ready["data"]["key"].get<std::string>();
    }

    // The next message of the session (a null one if none comes for a long while).
    json next() {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(30), [this] { return !messages.empty(); })) return json();
        json message = std::move(messages.front());
        messages.pop_front();
        return message;
    }

    // Hands a message to the session as its socket does: counted first, then passed on.
    void deliver(std::string text) {
        if (auto held = session->admit(text.size(), text)) session->receive(std::move(text), std::move(held));
    }

    void request(int id, const std::string& cmd, const json& args) {
        deliver(json{{"id", id}, {"key", key}, {"cmd", cmd}, {"args", args}}.dump());
    }

    json call(const std::string& cmd, const json& args, int id = 1) {
        request(id, cmd, args);
        return next();
    }

    // The reply to a request, with the events that came before it.
    std::pair<json, std::vector<json>> callWithEvents(const std::string& cmd, const json& args, int id) {
        request(id, cmd, args);
        std::vector<json> events;
        for (json message = next(); !message.is_null(); message = next()) {
            if (message.contains("id")) return {message, events};
            events.push_back(std::move(message));
        }
        return {json(), events};
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<json> messages;
    std::string key;
    std::shared_ptr<ReadingPage> outbox;
    std::unique_ptr<web::BrowserSession> session;
};

json refusal(int id, const std::string& error) { return {{"id", id}, {"ok", false}, {"error", error}}; }

}  // namespace

TEST_F(BrowserSessionTest, AnswersDeepAndUnreadableRequestsAndGoesOn) {
    start();
    const std::string deep(100'000, '[');
    const std::string deepEnd(100'000, ']');
    deliver(R"({"id":1,"cmd":"repository.listProducts","args":)" + deep + deepEnd + "}");
    EXPECT_EQ(next(), refusal(1, "malformed bridge request"));
    deliver(R"({"id":2,"key":")" + key + R"(","cmd":"repository.listProducts","args":)" + deep + deepEnd + "}");
    EXPECT_EQ(next(), refusal(2, "malformed bridge request"));

    // A lone surrogate as JSON.stringify writes it is kept as U+FFFD, under the request's own id.
    deliver(R"({"id":3,"key":")" + key + R"(","cmd":"test.setMockFile","args":{"path":"note.txt","text":"a\ud800"}})");
    EXPECT_EQ(next(), (json{{"id", 3}, {"ok", true}, {"result", nullptr}}));
    const json files = call("test.getMemoryFs", json::object(), 4);
    ASSERT_EQ(files["ok"], true);
    EXPECT_EQ(files["result"]["/mock/appdata/note.txt"], bridge::base64Encode(platform::Bytes{'a', 0xEF, 0xBF, 0xBD}));
}

TEST_F(BrowserSessionTest, RequestsAndFilesStayWithinTheSessionsMemory) {
    start(1024 * 1024);
    const std::string third(300'000, 'x');
    // A request's memory is given back just after its reply leaves; a small request behind it
    // is answered only once that has happened.
    const auto setFile = [&](const std::string& path, const std::string& text, int id) {
        const json reply = call("test.setMockFile", {{"path", path}, {"text", text}}, id);
        EXPECT_EQ(call("test.setMockOpenPath", {{"path", nullptr}}, 100)["ok"], true);
        return reply;
    };
    const auto accepted = [](int id) { return json{{"id", id}, {"ok", true}, {"result", nullptr}}; };
    const std::string full = "ブラウザーモードの1つのページで扱えるのは、データ・要求・ファイルを合わせて1 MBまでです";

    EXPECT_EQ(setFile("a.txt", third, 1), accepted(1));
    EXPECT_EQ(setFile("b.txt", third, 2), accepted(2));
    // The request is held while it runs: with it, a third file would pass the limit.
    EXPECT_EQ(setFile("c.txt", third, 3), refusal(3, full));
    // A request that does not fit beside the files is refused before it is queued.
    EXPECT_EQ(setFile("d.txt", std::string(500'000, 'y'), 4), refusal(4, full));

    // Replacing a file gives back what the old bytes held.
    EXPECT_EQ(setFile("a.txt", "small", 5), accepted(5));
    EXPECT_EQ(setFile("c.txt", third, 6), accepted(6));
    // A reply holds its share until the page has read it: the three files again, as base64
    // beside themselves, do not fit; with one file emptied they do.
    EXPECT_EQ(call("test.getMemoryFs", json::object(), 7), refusal(7, full));
    EXPECT_EQ(setFile("c.txt", "", 8), accepted(8));
    const json files = call("test.getMemoryFs", json::object(), 9);
    ASSERT_EQ(files["ok"], true);
    EXPECT_EQ(files["result"].size(), 3u);
    EXPECT_EQ(files["result"]["/mock/appdata/a.txt"], bridge::base64Encode(platform::Bytes{'s', 'm', 'a', 'l', 'l'}));
}

TEST_F(BrowserSessionTest, ARequestIsCountedAsItWillBeParsedBeforeItIsBuilt) {
    start(1024 * 1024);
    const std::string full = "ブラウザーモードの1つのページで扱えるのは、データ・要求・ファイルを合わせて1 MBまでです";
    // 200 kB of text, but 100,000 values once parsed: far more than the allowance.
    const json zeros(std::vector<int>(100'000, 0));
    EXPECT_EQ(call("test.setMockFile", {{"path", "a.txt"}, {"text", "x"}, {"unused", zeros}}, 1), refusal(1, full));
    // A long text parses into about its own size and fits.
    const std::string text(300'000, 'x');
    EXPECT_EQ(call("test.setMockFile", {{"path", "a.txt"}, {"text", text}}, 2),
              (json{{"id", 2}, {"ok", true}, {"result", nullptr}}));
    const json files = call("test.getMemoryFs", json::object(), 3);
    EXPECT_EQ(files["result"]["/mock/appdata/a.txt"], bridge::base64Encode(platform::Bytes(text.begin(), text.end())));
}

TEST_F(BrowserSessionTest, ASnapshotThatWouldNotFitIsRefusedBeforeItIsMade) {
    start();
    ASSERT_EQ(call("test.setMockFile",
                   {{"path", "/mock/in/a.csv"}, {"text", "Name,Lineitem quantity,Lineitem sku\n#1,1,A\n"}}, 1)["ok"],
              true);
    ASSERT_EQ(callWithEvents("import.shopifyFile", {{"path", "/mock/in/a.csv"}}, 2).first["ok"], true);
    const json image = call("database.exportDbSnapshot", json::object(), 3);
    ASSERT_EQ(image["ok"], true);
    const std::size_t imageBytes = image["result"].get<std::string>().size() / 4 * 3;

    // Room for the image, not for its base64 beside it.
    ByteBudget& memory = outbox->memory();
    const std::size_t room = imageBytes;
    memory.reserve(memory.capacity() - memory.used() - room);
    outbox->largestOffered = 0;
    const json refused = call("database.exportDbSnapshot", json::object(), 4);
    EXPECT_EQ(refused, refusal(4, memory.refusal()));
    EXPECT_LT(outbox->largestOffered, imageBytes) << "refused before the image was made";
}

TEST_F(BrowserSessionTest, WhenThePageLeavesTheRunningWorkEndsAndThoseWaitingAreDropped) {
    start();
    const auto importOf = [](int first) {
        return "Name,Lineitem quantity,Lineitem sku\n#" + std::to_string(first) + ",1,A\n#" +
               std::to_string(first + 1) + ",2,B\n";
    };
    ASSERT_EQ(call("test.setMockFile", {{"path", "/mock/in/a.csv"}, {"text", importOf(1)}}, 1)["ok"], true);
    ASSERT_EQ(call("test.setMockFile", {{"path", "/mock/in/b.csv"}, {"text", importOf(10)}}, 2)["ok"], true);
    ASSERT_EQ(call("test.setProgressPause", {{"ms", 50}}, 3)["ok"], true);
    // Everything asked for while the first import runs waits behind it together: the second
    // import and the snapshots after it.
    const auto waitFor = [&](const std::function<bool(const json&)>& matches) {
        for (json message = next(); !message.is_null(); message = next())
            if (matches(message)) return true;
        return false;
    };
    const auto progress = [](const json& message) { return message.value("event", "") == "progress"; };
    request(4, "import.shopifyFile", {{"path", "/mock/in/a.csv"}});
    ASSERT_TRUE(waitFor(progress));
    request(5, "import.shopifyFile", {{"path", "/mock/in/b.csv"}});
    for (int id = 6; id <= 10; ++id) request(id, "database.exportDbSnapshot", json::object());
    ASSERT_TRUE(waitFor([](const json& message) { return message.value("id", 0) == 4; }));
    ASSERT_TRUE(waitFor(progress)) << "the second import is under way";

    session.reset();
    // Whatever the session was to send, it has sent by the end of its destruction: the running
    // import ends, but no one is left to answer, and the snapshots waiting behind it never run.
    std::vector<int> answered;
    for (const json& message : messages)
        if (message.contains("id")) answered.push_back(message["id"].get<int>());
    EXPECT_EQ(answered, std::vector<int>{}) << "nothing is answered once the page has left";
    EXPECT_EQ(outbox->memory().used(), 0u) << "the dropped requests give back what they held";
}

TEST_F(BrowserSessionTest, AFilePickedInThePageAnswersTheCommandsOpenDialog) {
    start();
    const std::string csv = "Name,Lineitem sku\n#1001,TEE\n";
    const json kept = call(
        "session.keepPickedFile",
        {{"fileName", "orders.csv"}, {"base64", bridge::base64Encode(platform::Bytes(csv.begin(), csv.end()))}}, 1);
    EXPECT_EQ(kept, (json{{"id", 1}, {"ok", true}, {"result", "/mock/picked/orders.csv"}}));
    EXPECT_EQ(call("backup.chooseFile", {{"kind", "csv"}}, 2)["result"], "/mock/picked/orders.csv");
    // The next dialog has nothing to answer with: it is cancelled.
    EXPECT_EQ(call("backup.chooseFile", {{"kind", "csv"}}, 3)["result"], nullptr);
    const json files = call("test.getMemoryFs", json::object(), 4);
    EXPECT_EQ(files["result"]["/mock/picked/orders.csv"],
              bridge::base64Encode(platform::Bytes(csv.begin(), csv.end())));

    const std::string badText = "invalid args `base64` for command `session.keepPickedFile`: expected base64 text";
    EXPECT_EQ(call("session.keepPickedFile", {{"fileName", "x.csv"}, {"base64", "not base64!"}}, 5),
              refusal(5, badText));
    EXPECT_EQ(call("session.keepPickedFile", {{"fileName", "x.csv"}, {"base64", 12}}, 6), refusal(6, badText));
    EXPECT_EQ(call("backup.chooseFile", {{"kind", "csv"}}, 7)["result"], nullptr) << "a refused pick answers no dialog";
}

TEST_F(BrowserSessionTest, ABackupTheUserMakesArrivesAsADownload) {
    start();
    // A scheduled backup runs by itself and stays in the session.
    ASSERT_EQ(call("repository.saveSettings", {{"patch", {{"backupSchedule", "daily"}}}}, 1)["ok"], true);
    const auto [scheduled, scheduledEvents] = callWithEvents("backup.runScheduledBackup", json::object(), 1);
    ASSERT_EQ(scheduled["result"], true) << scheduled.dump();
    for (const json& event : scheduledEvents) EXPECT_NE(event["event"], "download");

    for (const std::string command : {"backup.createJson", "backup.createDb"}) {
        const auto [reply, events] = callWithEvents(command, json::object(), 2);
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        const std::string path = reply["result"]["path"].get<std::string>();
        std::vector<json> downloads;
        for (const json& event : events)
            if (event["event"] == "download") downloads.push_back(event["data"]);
        ASSERT_EQ(downloads.size(), 1u) << command;
        EXPECT_EQ(downloads[0]["fileName"], path.substr(path.rfind('/') + 1));
        const json files = call("test.getMemoryFs", json::object(), 3);
        EXPECT_EQ(downloads[0]["base64"], files["result"][path]) << command << ": the download carries the kept bytes";
    }
}

TEST_F(BrowserSessionTest, TheDataTheSessionKeepsCountsUntilItStopsTheSessionsGrowth) {
    constexpr std::size_t allowance = 4 * 1024 * 1024;
    start(allowance);
    // Each batch writes 1,000 orders of one line into the in-memory database; the file is
    // replaced by the next batch's.
    int id = 10;
    const auto importBatch = [&](int batch) {
        std::string csv = "Name,Lineitem quantity,Lineitem sku\n";
        for (int order = 0; order < 1000; ++order)
            csv += "#" + std::to_string(batch * 1000 + order) + ",1,SKU-" + std::to_string(order % 7) + "\n";
        const json kept = call("test.setMockFile", {{"path", "/mock/in/orders.csv"}, {"text", csv}}, ++id);
        if (kept["ok"] != true) return kept;
        return callWithEvents("import.shopifyFile", {{"path", "/mock/in/orders.csv"}}, ++id).first;
    };

    ASSERT_EQ(importBatch(0)["ok"], true);
    const json image = call("database.exportDbSnapshot", json::object(), ++id);
    ASSERT_EQ(image["ok"], true);
    const std::size_t imageBytes = image["result"].get<std::string>().size() / 4 * 3;
    EXPECT_GE(outbox->memory().used(), imageBytes) << "the database's pages count while the session keeps them";

    json refused;
    int batch = 1;
    for (; batch < 80 && refused.is_null(); ++batch) {
        const json reply = importBatch(batch);
        if (reply["ok"] != true) refused = reply;
    }
    EXPECT_EQ(refused["error"],
              "ブラウザーモードの1つのページで扱えるのは、データ・要求・ファイルを合わせて4 MBまでです")
        << "after " << batch << " batches";
    EXPECT_LT(outbox->memory().used(), allowance + allowance / 4) << "growth stops about the allowance";

    session.reset();
    EXPECT_EQ(outbox->memory().used(), 0u) << "everything the session held goes back with it";
}
