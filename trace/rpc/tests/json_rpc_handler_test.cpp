// Dispatch, validation and framing of the JSON-RPC layer, without sockets.
#include "json_rpc_framer.h"
#include "json_rpc_handler.h"

#include <gtest/gtest.h>

using Json::Rpc::Handler;
using Json::Rpc::MessageFramer;

namespace {

// Minimal method object: it copies the request's id and value into the reply, so a test can match
// an answer to its request. A request without a value gets a null result.
struct Echo {
    bool Call(const Json::Value& request, Json::Value& response)
    {
        response["jsonrpc"] = "2.0";
        response["id"] = request["id"];
        response["result"] = request["value"];
        return true;
    }
};

// A failed parse is recorded with the offending text but does not stop the caller, which then
// compares against whatever the value holds.
Json::Value Parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(Handler::Parse(text, v)) << text;
    return v;
}

} // namespace

TEST(JsonRpcHandler, AnswersLayerErrorsWithTheirCodesAndIds)
{
    Handler handler;
    Echo echo;
    handler.RegisterMethod(std::make_unique<Json::Rpc::RpcMethod<Echo>>(echo, &Echo::Call, "echo"));

    struct Case {
        const char* text;
        int code;
        // The id the reply must carry. A request refused as invalid is answered with null even if
        // it had a usable id: version "1.0" with id 3 gives null. Once the request is valid, an
        // unknown method echoes the id, so "nosuch" with id 5 gives 5 and a request without an id
        // gives null.
        Json::Value id;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":[1],"method":"echo"})", -32600, Json::Value()},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"echo"})", -32600, Json::Value()},
        {R"({"jsonrpc":"1.0","id":3,"method":"echo"})", -32600, Json::Value()},
        {R"({"jsonrpc":2.0,"id":3,"method":"echo"})", -32600, Json::Value()},
        {R"({"id":3,"method":"echo"})", -32600, Json::Value()},
        {R"({"jsonrpc":"2.0","id":3,"method":7})", -32600, Json::Value()},
        {R"("just text")", -32600, Json::Value()},
        {R"({"jsonrpc":"2.0","id":5,"method":"nosuch"})", -32601, Json::Value(5)},
        {R"({"jsonrpc":"2.0","id":"x","method":""})", -32601, Json::Value("x")},
        {R"({"jsonrpc":"2.0","method":"nosuch"})", -32601, Json::Value()},
        {R"({"jsonrpc":"2.0","id":1,"method":})", -32700, Json::Value()},
        {"", -32700, Json::Value()},
    };
    for (const auto& c : cases) {
        Json::Value response;
        EXPECT_FALSE(handler.HandleText(c.text, response)) << c.text;
        EXPECT_EQ(response["error"]["code"].asInt(), c.code) << c.text;
        EXPECT_EQ(response["id"], c.id) << c.text;
        EXPECT_EQ(response["jsonrpc"].asString(), "2.0");
        // Checked with isMember because operator[] on a non-const value would itself add a null
        // "result".
        EXPECT_FALSE(response.isMember("result"));
    }
}

TEST(JsonRpcHandler, MessagesAndWireForm)
{
    // One response object serves all three calls, so each call has to replace the error left by
    // the one before.
    Json::Value response;
    Handler handler;
    handler.HandleText(R"({"jsonrpc":"2.0","id":1,"method":"nosuch"})", response);
    // The exact text matters to peers: no spaces between tokens, members in name order, and one
    // closing line feed, which is what the framer splits on.
    EXPECT_EQ(
        Handler::ToText(response),
        "{\"error\":{\"code\":-32601,\"message\":\"Method not found.\"},\"id\":1,\"jsonrpc\":\"2.0\"}\n");
    handler.HandleText("[1", response);
    EXPECT_EQ(response["error"]["message"].asString(), "Parse error.");
    // An empty object parses, so it fails validation instead of parsing, unlike the unclosed array
    // above.
    handler.HandleText("{}", response);
    EXPECT_EQ(response["error"]["message"].asString(), "Invalid JSON-RPC request.");
}

TEST(JsonRpcHandler, BatchesAndDescribe)
{
    Handler handler;
    Echo echo;
    handler.RegisterMethod(std::make_unique<Json::Rpc::RpcMethod<Echo>>(echo, &Echo::Call, "echo"));
    // A second method of the same name is never called.
    Echo other;
    // Both objects answer alike, so a call could not tell which one is registered. The description
    // can: the first has none, and "echo" is expected to be described as null below, not as
    // "second".
    handler.RegisterMethod(
        std::make_unique<Json::Rpc::RpcMethod<Echo>>(other, &Echo::Call, "echo", "second"));

    Json::Value response;
    // An empty batch counts as handled and leaves a null response, not an empty array.
    EXPECT_TRUE(handler.HandleText("[]", response));
    EXPECT_TRUE(response.isNull());

    // A batch returns true even though its second request fails; the failure shows only in that
    // element. The same error in a single request makes HandleText return false.
    EXPECT_TRUE(handler.HandleText(R"([{"jsonrpc":"2.0","id":1,"method":"echo","value":"a"},
                                      {"jsonrpc":"2.0","id":2,"method":"missing"}])",
                                   response));
    ASSERT_TRUE(response.isArray());
    ASSERT_EQ(response.size(), 2u);
    EXPECT_EQ(response[0]["result"].asString(), "a");
    EXPECT_EQ(response[1]["error"]["code"].asInt(), -32601);

    EXPECT_TRUE(handler.HandleText(R"({"jsonrpc":"2.0","method":"system.describe"})", response));
    EXPECT_TRUE(response["id"].isNull());
    const Json::Value& result = response["result"];
    // Member names come back sorted, so the list can be compared directly. "echo" appears once
    // despite two registrations, and "system.describe" is there without the test registering it.
    EXPECT_EQ(result.getMemberNames(), (std::vector<std::string>{"echo", "system.describe"}));
    EXPECT_TRUE(result["echo"].isNull());
    EXPECT_EQ(result["system.describe"],
              Parse(R"({"description":"List the RPC methods available","parameters":null,
                        "returns":"Object that contains description of all methods registered"})"));
}

TEST(JsonRpcHandler, FailureInsideAMethodBecomesAnErrorReply)
{
    struct Strict {
        bool Call(const Json::Value& request, Json::Value& response)
        {
            response["result"] = request["value"].asInt(); // throws for text
            return true;
        }
    } strict;
    Handler handler;
    handler.RegisterMethod(std::make_unique<Json::Rpc::RpcMethod<Strict>>(strict, &Strict::Call, "strict"));
    Json::Value response;
    // asInt throws on "x"; the exception must not leave HandleText but turn into a false return
    // and an error reply.
    EXPECT_FALSE(handler.HandleText(R"({"jsonrpc":"2.0","id":4,"method":"strict","value":"x"})", response));
    EXPECT_EQ(response["error"]["code"].asInt(), -32603);
    // Strict never sets an id, so the 4 has to come from the handler's own copying of the
    // request's id.
    EXPECT_EQ(response["id"].asInt(), 4);
}

TEST(JsonRpcFramer, SplitsOnLineFeedsAndAcceptsUnterminatedValues)
{
    MessageFramer framer;
    std::vector<MessageFramer::Frame> frames;
    framer.Feed("{\"a\":", 5, frames);
    EXPECT_TRUE(frames.empty());
    // Completes the first object, carries a second, then an empty line and a line of blanks, which
    // give no frames, and leaves "[3" open for the next read.
    const std::string rest = "1}\n{\"b\":2}\n\n  \n[3";
    framer.Feed(rest.data(), rest.size(), frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].text, "{\"a\":1}");
    EXPECT_EQ(frames[1].text, "{\"b\":2}");
    frames.clear();
    framer.Feed("]", 1, frames); // a complete value without a line feed
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, "[3]");
    EXPECT_EQ(framer.Pending(), 0u);
}

TEST(JsonRpcFramer, DropsOverlongMessagesUpToTheirLineFeed)
{
    MessageFramer framer;
    std::vector<MessageFramer::Frame> frames;
    const std::string chunk(64 * 1024, 'x');
    // Runs until the bytes sent exceed the limit, with no line feed among them. The excess must be
    // reported as one overlong frame, not one per chunk.
    for (size_t sent = 0; sent <= MessageFramer::kMaxMessage; sent += chunk.size())
        framer.Feed(chunk.data(), chunk.size(), frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].overlong);
    // What is beyond the limit is discarded, not stored, so a peer that never sends a line feed
    // cannot make the buffer grow with it.
    EXPECT_LE(framer.Pending(), chunk.size());
    frames.clear();
    // The leading "xxxx" still belongs to the dropped message and vanishes with its line feed;
    // framing resumes right after it.
    const std::string tail = "xxxx\n{\"next\":1}\n";
    framer.Feed(tail.data(), tail.size(), frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].overlong);
    EXPECT_EQ(frames[0].text, "{\"next\":1}");

    // Exactly at the limit is still a message.
    MessageFramer exact;
    frames.clear();
    // The two quotes and kMaxMessage - 2 letters make exactly kMaxMessage bytes; the line feed
    // does not count towards the limit.
    std::string limit = "\"" + std::string(MessageFramer::kMaxMessage - 2, 'y') + "\"\n";
    exact.Feed(limit.data(), limit.size(), frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].overlong);
}

// Reads cut at awkward places: the framer follows strings, escapes and comments, and takes
// a message without a line feed only when a read ends at its outermost close.
TEST(JsonRpcFramer, TakesAnUnterminatedValueOnlyWhereItReallyEnds)
{
    struct Case {
        const char* name;
        // Each string is one Feed call. In the first case the read ends in a brace inside an open
        // string, so nothing is framed until the second read closes both string and object.
        std::vector<std::string> reads;
        // All frames expected over all the reads. Only line feeds split a read, so two values side
        // by side stay one frame, and trailing blanks are kept in the text.
        std::vector<std::string> frames;
    } cases[] = {
        {"brace inside a string", {"{\"a\":\"}", "\"}"}, {"{\"a\":\"}\"}"}},
        {"escaped quote", {"{\"a\":\"\\\"}", "\"}"}, {"{\"a\":\"\\\"}\"}"}},
        {"brace inside a comment", {"{/* } */", "\"a\":1}"}, {"{/* } */\"a\":1}"}},
        {"inner close ends no message", {"{\"a\":{}", "}"}, {"{\"a\":{}}"}},
        {"trailing blanks", {"[1] \r"}, {"[1] \r"}},
        {"two values in one read", {"{\"a\":1}{\"b\":2}"}, {"{\"a\":1}{\"b\":2}"}},
        {"scalar waits for its line feed", {"42", "\n"}, {"42"}},
        {"unparseable value waits for its line feed", {"{\"a\" 1}", "}", "\n"}, {"{\"a\" 1}}"}},
        {"stray close waits for its line feed", {"]", "[]", "\n"}, {"][]"}},
    };
    for (const auto& c : cases) {
        // A fresh framer for each case, so that an unfinished piece cannot run into the next one.
        MessageFramer framer;
        std::vector<MessageFramer::Frame> frames;
        for (const auto& read : c.reads)
            framer.Feed(read.data(), read.size(), frames);
        std::vector<std::string> texts;
        for (const auto& f : frames)
            texts.push_back(f.text);
        EXPECT_EQ(texts, c.frames) << c.name;
    }
}

// A peer that cuts a long message into tiny pieces, each ending in a close that does not
// end the message, gets it framed once, whole (the benchmark shows the time is linear).
TEST(JsonRpcFramer, ManySmallPiecesMakeOneMessage)
{
    MessageFramer framer;
    std::vector<MessageFramer::Frame> frames;
    std::string expected = "{\"a\":[";
    framer.Feed(expected.data(), expected.size(), frames);
    for (int i = 0; i < 4000; ++i) {
        // The first piece has no comma, so the whole stays valid JSON: 6 + 2 + 3999 * 3 + 2 =
        // 12007 bytes at the end.
        const std::string piece = i == 0 ? "{}" : ",{}";
        expected += piece;
        framer.Feed(piece.data(), piece.size(), frames);
    }
    EXPECT_TRUE(frames.empty());
    framer.Feed("]}", 2, frames);
    expected += "]}";
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, expected);
}

TEST(JsonRpcFramer, HandsOutAnUnfinishedMessageOnRequest)
{
    MessageFramer framer;
    std::vector<MessageFramer::Frame> frames;
    MessageFramer::Frame unfinished;
    EXPECT_FALSE(framer.TakeUnfinished(unfinished));
    framer.Feed(" \r\t", 3, frames);
    EXPECT_FALSE(framer.TakeUnfinished(unfinished)) << "blanks are no message";
    framer.Feed("{\"id\":", 6, frames);
    ASSERT_TRUE(framer.TakeUnfinished(unfinished));
    // Blanks alone are no message, but those before one are handed out with it.
    EXPECT_EQ(unfinished.text, " \r\t{\"id\":");
    EXPECT_EQ(framer.Pending(), 0u);
    // What follows is a message of its own.
    framer.Feed("[1]", 3, frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, "[1]");
}
