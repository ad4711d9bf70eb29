/*
 * Tests the bridge dispatcher over a Policy of key, allowed source and granted names, a command
 * table, a work queue and a handler for the program's own commands. The fixture queues work
 * instead of running it, and send and sendText pass raw text to handle, then run the queue.
 * Replies therefore arrive whether the dispatcher answers at once or from queued work. Cases cover
 * key, source and grant checks, unknown names, malformed and deeply nested text, invalid UTF-8,
 * lone surrogates and byte-budget accounting.
 */
#include "bridge/dispatcher.h"
#include "bridge/envelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace velmora::bridge;
using nlohmann::json;

namespace {

// A 20-character key. Tests change its last character or its length to get wrong keys.
constexpr char kKey[] = "0123456789abcdefghij";

// A dispatcher over one granted operation, one granted but missing operation and one own
// command; work is queued so that a test can see what ran and when.
class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest()
        : dispatcher_(
              Policy{kKey, {"main", "velmora://localhost"}, {"fs.readFile", "fs.exists"}}, table_,
              [this](std::function<void()> work) { queued_.push_back(std::move(work)); },
              [this](const Request& request, const Responder& responder) {
                  // Returning false declines the request, which the dispatcher then answers as not
                  // found.
                  if (request.cmd != "own_command" && request.cmd != "repository.listProducts") return false;
                  responder.resolve(json{{"own", request.args}});
                  return true;
              }) {
        table_.add("fs.readFile", [this](const json& args) -> json {
            ++calls_;
            // "/broken" throws, so the exception text can be seen as the reply's error.
            if (args.value("path", "") == "/broken") throw std::runtime_error("failed to read file /broken");
            return "content of " + args.value("path", "");
        });
        table_.add("fs.writeFile", [this](const json&) -> json {
            ++calls_;
            return nullptr;
        });
    }

    // Sends one request and runs the queued work; returns the parsed replies.
    std::vector<json> send(const json& request, const Source& source = {"main", "velmora://localhost"}) {
        return sendText(request.dump(), source);
    }
    std::vector<json> sendText(const std::string& text, const Source& source = {"main", "velmora://localhost"}) {
        std::vector<json> replies;
        dispatcher_.handle(text, source, [&replies](std::string reply) { replies.push_back(json::parse(reply)); });
        // Runs the queued work in the order it was queued, then empties the queue for the next
        // request.
        for (auto& work : queued_) work();
        queued_.clear();
        return replies;
    }

    // table_ and queued_ are declared before dispatcher_, so they already exist when dispatcher_
    // is built from them.
    CommandTable table_;
    std::vector<std::function<void()>> queued_;
    Dispatcher dispatcher_;
    int calls_ = 0;
};

json request(json cmd, json args, json key = kKey, json id = 7) {
    // The id defaults to 7 and the key to kKey. Any field can be given a wrong type.
    return {{"id", id}, {"key", key}, {"cmd", cmd}, {"args", args}};
}

}  // namespace

TEST_F(DispatcherTest, RunsAGrantedOperationOffTheCallerAndRepliesWithItsId) {
    std::vector<json> replies;
    // Calls handle directly so the test can check that no reply appears before the queued work
    // runs. The string id "r-1" must come back as given.
    dispatcher_.handle(request("fs.readFile", {{"path", "/a"}}, kKey, "r-1").dump(), {"main", "velmora://localhost"},
                       [&replies](std::string reply) { replies.push_back(json::parse(reply)); });
    EXPECT_TRUE(replies.empty()) << "the operation must not run on the calling thread";
    ASSERT_EQ(queued_.size(), 1u);
    queued_.front()();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (json{{"id", "r-1"}, {"ok", true}, {"result", "content of /a"}}));
}

TEST_F(DispatcherTest, ReportsAFailingOperationAsTheErrorText) {
    const auto replies = send(request("fs.readFile", {{"path", "/broken"}}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (json{{"id", 7}, {"ok", false}, {"error", "failed to read file /broken"}}));
}

TEST_F(DispatcherTest, RefusesRequestsWithoutTheRightKeyOrFromAnotherPage) {
    struct Case {
        const char* name;
        json request;
        Source source;
    };
    json withoutKey = request("fs.readFile", {{"path", "/a"}});
    withoutKey.erase("key");
    // Covers a missing key, a wrong last character, a shorter key, a number as key and an empty
    // key even for an own command. It also covers a second window and a remote origin.
    const std::vector<Case> cases{
        {"no key", withoutKey, {"main", "velmora://localhost"}},
        {"wrong key",
         request("fs.readFile", {{"path", "/a"}}, "0123456789abcdefghiJ"),
         {"main", "velmora://localhost"}},
        {"key of another length",
         request("fs.readFile", {{"path", "/a"}}, "0123456789"),
         {"main", "velmora://localhost"}},
        {"key not a text", request("fs.readFile", {{"path", "/a"}}, 12), {"main", "velmora://localhost"}},
        {"own command without key", request("own_command", {}, ""), {"main", "velmora://localhost"}},
        {"other window", request("fs.readFile", {{"path", "/a"}}), {"second", "velmora://localhost"}},
        {"remote page", request("fs.readFile", {{"path", "/a"}}), {"main", "https://example.com"}},
        {"own command from a remote page", request("own_command", {}), {"main", "https://example.com"}},
    };
    for (const Case& c : cases) {
        const auto replies = send(c.request, c.source);
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_EQ(replies[0]["ok"], false) << c.name;
        EXPECT_TRUE(replies[0]["error"].get<std::string>().starts_with("request refused: ")) << c.name;
    }
    // No call ran, so every refusal came before the command table.
    EXPECT_EQ(calls_, 0);
}

TEST_F(DispatcherTest, RefusesAnOperationOutsideTheGrantsAndNamesIt) {
    const auto replies = send(request("fs.writeFile", {{"path", "/a"}}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["ok"], false);
    // The error names both the operation and the window that lacks the grant.
    EXPECT_EQ(replies[0]["error"], "fs.writeFile not allowed: the window \"main\" holds no grant for this operation");
    EXPECT_EQ(calls_, 0) << "a refused request runs nothing";
}

TEST_F(DispatcherTest, AnswersCommandNotFoundForUnknownNames) {
    // fs.exists is granted but missing from the table, and window.close is in neither. Own_Command
    // shows that names are matched case-sensitively.
    EXPECT_EQ(send(request("fs.exists", {}))[0]["error"], "command fs.exists not found");
    EXPECT_EQ(send(request("window.close", {}))[0]["error"], "command window.close not found");
    EXPECT_EQ(send(request("Own_Command", {}))[0]["error"], "command Own_Command not found");
}

TEST_F(DispatcherTest, HandsOtherNamesToTheOwnCommands) {
    // Names outside the service table go to the program's own commands, dotted ones too.
    for (const char* cmd : {"own_command", "repository.listProducts"}) {
        const auto replies = send(request(cmd, {{"x", 1}}));
        ASSERT_EQ(replies.size(), 1u) << cmd;
        EXPECT_EQ(replies[0], (json{{"id", 7}, {"ok", true}, {"result", {{"own", {{"x", 1}}}}}})) << cmd;
    }
}

TEST_F(DispatcherTest, AnswersAMalformedRequestWithAnError) {
    // Text that is not JSON, an array, and an object without cmd or args. The last one still
    // echoes its readable id.
    for (const std::string text : {"not json", "[1,2]", R"({"id":3,"key":"0123456789abcdefghij"})"}) {
        const auto replies = sendText(text);
        ASSERT_EQ(replies.size(), 1u) << text;
        EXPECT_EQ(replies[0]["ok"], false) << text;
        EXPECT_EQ(replies[0]["error"], "malformed bridge request") << text;
    }
    EXPECT_EQ(sendText(R"({"id":3,"key":"0123456789abcdefghij"})")[0]["id"], 3);
}

TEST_F(DispatcherTest, RepliesEvenWhenAResultHoldsInvalidUtf8) {
    // A result holding byte 0xFF comes back with the replacement character, so the reply still
    // serializes.
    table_.add("fs.exists", [](const json&) -> json { return std::string("name-\xFF"); });
    const auto replies = send(request("fs.exists", {{"path", "/a"}}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["result"], "name-\xEF\xBF\xBD");
}

namespace {

// A request whose arguments nest `levels` arrays deep (the envelope itself is one level more).
std::string nestedRequest(std::size_t levels, bool withKey, const std::string& cmd = "own_command") {
    // Built by hand so any depth can be written without first building a parsed value. For
    // example, nestedRequest(2, true) gives {"id":9,"key":"…","cmd":"own_command","args":[[]]}.
    std::string text = R"({"id":9,)";
    if (withKey) text += std::string(R"("key":")") + kKey + R"(",)";
    text += R"("cmd":")" + cmd + R"(","args":)";
    text += std::string(levels, '[') + std::string(levels, ']') + "}";
    return text;
}

}  // namespace

TEST_F(DispatcherTest, RefusesRequestsNestedBeyondTheLimitAndGoesOn) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Requests 100,000 levels deep with or without key, aimed at a service, exactly one level past
    // kMaxRequestDepth, and with a deep id. All are answered only as malformed.
    const Case cases[] = {
        {"100,000 levels without key", nestedRequest(100'000, false), "malformed bridge request"},
        {"100,000 levels with key", nestedRequest(100'000, true), "malformed bridge request"},
        {"100,000 levels of a service", nestedRequest(100'000, true, "fs.readFile"), "malformed bridge request"},
        {"one level beyond", nestedRequest(kMaxRequestDepth, true), "malformed bridge request"},
        {"deep id", R"({"id":)" + std::string(100'000, '{') + std::string(100'000, '}') + "}",
         "malformed bridge request"},
    };
    for (const Case& c : cases) {
        const auto replies = sendText(c.text);
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_EQ(replies[0]["ok"], false) << c.name;
        EXPECT_EQ(replies[0]["error"], c.error) << c.name;
    }
    EXPECT_EQ(calls_, 0);

    // At the limit the request runs, and the dispatcher still answers ordinary requests.
    const auto deepest = sendText(nestedRequest(kMaxRequestDepth - 1, true));
    ASSERT_EQ(deepest.size(), 1u);
    EXPECT_EQ(deepest[0]["ok"], true);
    EXPECT_EQ(deepest[0]["id"], 9);
    EXPECT_EQ(send(request("fs.readFile", {{"path", "/a"}}))[0]["result"], "content of /a");
}

TEST_F(DispatcherTest, ChecksTheKeyBeforeTheArgumentsAreRead) {
    // Without the key, arguments that could not even be held as parsed values are never built.
    const std::string keyless = R"({"id":4,"cmd":"own_command","args":)" + std::string(kMaxRequestDepth - 1, '[') +
                                std::string(kMaxRequestDepth - 1, ']') + "}";
    const auto replies = sendText(keyless);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (json{{"id", 4}, {"ok", false}, {"error", "request refused: missing or wrong bridge key"}}));

    // carriesKey works on raw text. It is false without the key, for a wrong key, and for text
    // nested past the limit even when it carries the right key.
    EXPECT_TRUE(dispatcher_.carriesKey(request("own_command", {}).dump()));
    EXPECT_FALSE(dispatcher_.carriesKey(keyless));
    EXPECT_FALSE(dispatcher_.carriesKey(nestedRequest(100'000, true)));
    EXPECT_FALSE(dispatcher_.carriesKey(request("own_command", {}, "0123456789abcdefghiJ").dump()));
}

TEST_F(DispatcherTest, AnswersRequestsHoldingLoneSurrogatesUnderTheirId) {
    // The texts as JSON.stringify writes them; the note reaches the command as UTF-8.
    struct Case {
        const char* name;
        std::string note;  // JSON string body
        std::string received;
    };
    // Lone or misordered surrogates each become one replacement character, and a valid pair
    // becomes one four-byte character. An escaped backslash leaves the following text literal.
    const Case cases[] = {
        {"lone high", R"(a\ud800b)",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low", R"(\udc00)", "\xEF\xBF\xBD"},
        {"high at the end", R"(x\uD800)", "x\xEF\xBF\xBD"},
        {"low before high", R"(\udc00\ud800)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high before a pair", R"(\ud800\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"pair kept", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {"escaped backslash is text", R"(\\ud800)", R"(\ud800)"},
        {"other escapes", R"(\u00e9\n\"\\)", "\xC3\xA9\n\"\\"},
    };
    for (const Case& c : cases) {
        // Built as text so the escapes reach the parser exactly as written.
        const std::string text =
            std::string(R"({"id":5,"key":")") + kKey + R"(","cmd":"own_command","args":{"note":")" + c.note + R"("}})";
        const auto replies = sendText(text);
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_EQ(replies[0], (json{{"id", 5}, {"ok", true}, {"result", {{"own", {{"note", c.received}}}}}})) << c.name;
    }
}

// Uses no services and runs work inline. The own-command handler records how much of the budget is
// in use while the request runs.
TEST(DispatcherBudget, TheParsedRequestIsCountedBeforeItIsBuiltAndTheTextGivenBackBeforeItRuns) {
    const Source source{"main", "velmora://localhost"};
    velmora::ByteBudget budget(1024 * 1024);
    std::optional<std::size_t> usedWhileRunning;
    json argsSeen;
    const CommandTable noServices;
    const Dispatcher dispatcher(
        Policy{kKey, source, {}}, noServices, [](std::function<void()> work) { work(); },
        [&](const Request& request, const Responder& responder) {
            usedWhileRunning = budget.used();
            argsSeen = request.args;
            responder.resolve(nullptr);
            return true;
        });
    const auto handle = [&](const json& args) {
        const std::string text = json{{"id", 1}, {"key", kKey}, {"cmd", "own_command"}, {"args", args}}.dump();
        // The reservation covers the raw request text and is handed to handle. It is released when
        // the lambda returns.
        velmora::BudgetReservation held(&budget);
        EXPECT_TRUE(held.tryAdd(text.size()));
        json reply;
        dispatcher.handle(
            text, source, [&](std::string text) { reply = json::parse(text); }, &held);
        return reply;
    };

    const std::string value(200'000, 'v');
    EXPECT_EQ(handle({{"text", value}})["ok"], true);
    EXPECT_EQ(argsSeen["text"], value);
    ASSERT_TRUE(usedWhileRunning);
    // For the 200,000-byte value, usage while running is at least 200,000 and under 400,000. So
    // the parsed value is counted, and the raw text's share was released before the command ran.
    EXPECT_GE(*usedWhileRunning, value.size()) << "the parsed text counts while the request runs";
    EXPECT_LT(*usedWhileRunning, 2 * value.size()) << "the request's own text went before it ran";

    // 200 kB of text that would parse into 100,000 values: refused unbuilt, never run.
    usedWhileRunning.reset();
    // About 200 kB of "0," text that would parse into 100,000 values. It is refused with the
    // budget's own message, the handler never runs, and nothing stays counted afterwards.
    const json refused = handle({{"zeros", std::vector<int>(100'000, 0)}});
    EXPECT_EQ(refused, (json{{"id", 1}, {"ok", false}, {"error", budget.refusal()}}));
    EXPECT_FALSE(usedWhileRunning);
    EXPECT_EQ(budget.used(), 0u);
}
