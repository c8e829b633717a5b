// The trace client against an independent Python trace server.
#include "peer_process.h"
#include "trace_rpc_client.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <json/json.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class TraceClientTest : public ::testing::Test {
protected:
    // The Python server's mode beyond its canned replies; none by default.
    virtual std::vector<std::string> ServerMode() const { return {}; }
    void SetUp() override
    {
        std::vector<std::string> argv{tracetest::Python(), VH_RPC_PEER, "server"};
        for (const auto& mode : ServerMode())
            argv.push_back(mode);
        ASSERT_TRUE(peer_.Start(argv));
        port_ = std::atoi(peer_.ReadLine().c_str());
        ASSERT_GT(port_, 0);
    }
    tracetest::PeerProcess peer_;
    int port_ = 0;
};

// A server that says something unasked on every connection before it reads the request: a
// notice, and a reply to a request of another id.
class GreetingTraceClientTest : public TraceClientTest {
protected:
    std::vector<std::string> ServerMode() const override { return {"greet"}; }
};

} // namespace

TEST_F(TraceClientTest, ReadsResultErrorAndOutFileOfEachReply)
{
    CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port_));
    EXPECT_STREQ(client.GetLastError(), "");
    EXPECT_STREQ(client.GetOutFilePath(), "");

    // A server that closes instead of replying: false, nothing changed (empty at first).
    struct Case {
        const char* name;
        bool result;
        const char* lastError;
        const char* outFile;
    } cases[] = {
        {"ok", true, "VH_TraceNoError", "/tmp/ok-1.log"},     // reply in two pieces
        {"fail", false, "VH_TraceIOError", "/x/fail.log"},    // save failed on the server
        {"garbage", false, "VH_TraceIOError", "/x/fail.log"}, // unparseable: earlier texts stay
        {"array", false, "", ""},                             // parses, not an object: texts cleared
        {"nomethod", false, "Method not found.", ""},         // a layer error reply
        {"nolf", true, "", "/tmp/nolf.log"},                  // boolean result, no line feed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.TraceSave(c.name), c.result) << c.name;
        EXPECT_STREQ(client.GetLastError(), c.lastError) << c.name;
        EXPECT_STREQ(client.GetOutFilePath(), c.outFile) << c.name;
    }

    // A reply far longer than one network packet (a long save directory) arrives whole.
    EXPECT_TRUE(client.TraceSave("long"));
    EXPECT_EQ(std::string(client.GetOutFilePath()), "/" + std::string(5000, 'd') + "/long.log");

    // A null name fails before anything is sent; the connection stays in step.
    EXPECT_FALSE(client.TraceSave(nullptr));
    EXPECT_STRNE(client.GetLastError(), "");
    EXPECT_TRUE(client.TraceSave("ok"));
    EXPECT_STREQ(client.GetOutFilePath(), "/tmp/ok-1.log");

    // A server that closes instead of replying is named; the connection is gone for later saves.
    EXPECT_FALSE(client.TraceSave("close"));
    EXPECT_STREQ(client.GetLastError(), "Connection closed by the trace server before its reply");
    EXPECT_FALSE(client.TraceSave("ok"));
    EXPECT_STREQ(client.GetLastError(), "Error while sending RPC request");
}

// A server that answers one request twice: the extra reply, already held by the connection when
// the next request goes out, answers nothing; each save gets the reply to its own request.
TEST_F(TraceClientTest, AServerAnsweringTwiceAnswersNoLaterSave)
{
    CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port_));
    EXPECT_TRUE(client.TraceSave("twice"));
    EXPECT_STREQ(client.GetOutFilePath(), "/tmp/twice-1.log");
    EXPECT_FALSE(client.TraceSave("fail"));
    EXPECT_STREQ(client.GetOutFilePath(), "/x/fail.log");
    EXPECT_STREQ(client.GetLastError(), "VH_TraceIOError");
    EXPECT_TRUE(client.TraceSave("ok"));
    EXPECT_STREQ(client.GetOutFilePath(), "/tmp/ok-1.log");
}

// Every save, each on a connection of its own, gets the answer to its own request.
TEST_F(GreetingTraceClientTest, WhatTheServerSaysUnaskedOnConnectingAnswersNoSave)
{
    CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port_));
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(client.TraceSave("ok")) << round;
        EXPECT_STREQ(client.GetOutFilePath(), "/tmp/ok-1.log");
        EXPECT_STREQ(client.GetLastError(), "VH_TraceNoError");
        EXPECT_FALSE(client.TraceSave("fail")) << round;
        EXPECT_STREQ(client.GetOutFilePath(), "/x/fail.log");
        EXPECT_STREQ(client.GetLastError(), "VH_TraceIOError");
    }
}

// A server that answers one request again later, when the next request may have gone out: the
// late reply answers nothing either.
TEST_F(TraceClientTest, AServerAnsweringAgainLateAnswersNoLaterSave)
{
    CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port_));
    EXPECT_TRUE(client.TraceSave("twicelate"));
    EXPECT_STREQ(client.GetOutFilePath(), "/tmp/late-1.log");
    EXPECT_FALSE(client.TraceSave("fail"));
    EXPECT_STREQ(client.GetOutFilePath(), "/x/fail.log");
    EXPECT_STREQ(client.GetLastError(), "VH_TraceIOError");
}

// A server that sends its reply one byte at a time: the save ends at the bound of the whole
// exchange, and the connection, out of step now, answers no later save.
TEST_F(TraceClientTest, ATrickledReplyEndsTheSaveAtItsBound)
{
    CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port_));
    std::atomic<bool> done{false};
    bool saved = true;
    std::thread save([&] {
        saved = client.TraceSave("trickle");
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) {
        // The save cannot be taken back: the program ends with a word.
        std::fprintf(stderr, "a save against a trickling server did not end\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    save.join();
    EXPECT_FALSE(saved);
    EXPECT_STREQ(client.GetLastError(), "Error while receiving response from RPC request");
    EXPECT_FALSE(client.TraceSave("ok"));
    EXPECT_STREQ(client.GetLastError(), "Error while sending RPC request");
}

TEST_F(TraceClientTest, PrintsQueryAndReplyAndSendsTheProtocolRequest)
{
    CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port_));
    testing::internal::CaptureStdout();
    // The Python server echoes a request whose name it does not know.
    client.TraceSave("app");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string query = "{\"filename\":\"app\",\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"TraceSave\"}";
    EXPECT_NE(out.find("Query is: " + query), std::string::npos) << out;
    const auto received = out.find("Received: ");
    ASSERT_NE(received, std::string::npos) << out;
    Json::Value echoed;
    std::istringstream in(out.substr(received + 10));
    in >> echoed;
    EXPECT_EQ(echoed["echo"]["filename"].asString(), "app");
    EXPECT_EQ(echoed["echo"]["id"].asInt(), 1);
    EXPECT_FALSE(echoed["echo"].isMember("params"));
}

TEST(TraceClient, ConstructorRaisesWhenNothingListens)
{
    const int port = tracetest::FreeLoopbackPort();
    try {
        CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port));
        FAIL() << "connected to a closed port";
    } catch (const CTraceRpcError& e) {
        EXPECT_STREQ(e.what(), "Connect failed");
    }
    EXPECT_THROW(CTraceRcpClientTcp(nullptr, 8005), CTraceRpcError);
    EXPECT_THROW(CTraceRcpClientTcp("no-such-host.invalid", 8005), CTraceRpcError);
}

TEST(TraceClient, ErrorCopiesOwnTheirText)
{
    auto original = std::make_unique<CTraceRpcError>("Connect failed");
    CTraceRpcError copy(*original);
    CTraceRpcError assigned("x");
    assigned = *original;
    original.reset();
    EXPECT_STREQ(copy.what(), "Connect failed");
    EXPECT_STREQ(assigned.what(), "Connect failed");
}
