// The registration server against an independent Python trace server.
#include "peer_process.h"
#include "trace_rpc_registration_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <json/json.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Registration = std::tuple<std::string, int, int>;

// Runs the registration server in-process, first against a Python peer over loopback and then
// against addresses and ports it cannot have. In the first test the server runs on a second
// thread, where Recorder copies each callback's values under its lock while the peer prints the
// replies it got for the main thread to parse. The peer has to finish before Stop, and the thread
// has to be joined before the records are compared. The second test needs no thread, since its
// servers either fail to start or are stopped before they run.
struct Recorder {
    std::mutex lock;
    std::vector<Registration> seen;
    static void OnRegistered(ITraceServerInfo* info, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->seen.emplace_back(info->GetAddress(), info->GetPort(), info->GetProcessId());
    }
};

// Objects from the create function go back through the library's own destroy function, not through
// a delete in the test.
struct ServerDeleter {
    void operator()(ITraceRpcRegistrationServer* s) const { VH_TraceRpcRegistrationServerDestroy(s); }
};
using ServerPtr = std::unique_ptr<ITraceRpcRegistrationServer, ServerDeleter>;

Json::Value ParseLine(const std::string& line)
{
    Json::Value v;
    std::istringstream in(line);
    in >> v;
    return v;
}

} // namespace

TEST(RegistrationServer, AnswersIdAndReportsEveryRegistration)
{
    Recorder recorder;
    ServerPtr server;
    int port = 0;
    // Another process can take the free port between the probe and Start, so a failed Start drops
    // the server and the loop tries a new port, up to 20 times.
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
        port = tracetest::FreeLoopbackPort();
        server.reset(VH_TraceRpcRegistrationServerCreate("127.0.0.1", port));
        ASSERT_TRUE(server);
        server->SetCallback(&Recorder::OnRegistered, &recorder);
        if (!server->Start())
            server.reset();
    }
    ASSERT_TRUE(server);
    // Read after the server was created, so the server's id, a time in seconds, cannot be later
    // than this unless the clock is set back.
    const auto created = static_cast<Json::UInt64>(std::time(nullptr));
    std::thread runner([&] { server->Run(); });

    tracetest::PeerProcess peer;
    ASSERT_TRUE(peer.Start({tracetest::Python(), VH_RPC_PEER, "register", std::to_string(port)}));
    std::vector<Json::Value> replies;
    for (std::string line = peer.ReadLine(); !line.empty(); line = peer.ReadLine())
        replies.push_back(ParseLine(line));
    EXPECT_EQ(peer.Wait(), 0);
    server->Stop();
    // The join orders the callbacks before the checks, which is why recorder.seen is read below
    // without its lock.
    runner.join();

    ASSERT_EQ(replies.size(), 6u);
    EXPECT_EQ(replies[0]["result"].asInt(), 1);
    EXPECT_EQ(replies[0]["id"].asInt(), 1);
    EXPECT_LE(replies[0]["ServerId"].asUInt64(), created);
    // The 5 is added on the left because the values are unsigned and a subtraction could wrap.
    // With an id of 1000, created may be 1000 to 1005.
    EXPECT_GE(replies[0]["ServerId"].asUInt64() + 5, created);
    EXPECT_TRUE(replies[1]["id"].isNull());
    EXPECT_EQ(replies[1]["ServerId"], replies[0]["ServerId"]);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(replies[i]["result"].asInt(), 1);
        EXPECT_FALSE(replies[i].isMember("error"));
    }
    EXPECT_EQ(replies[4]["id"].asInt(), 2);
    const Json::Value& methods = replies[5]["result"];
    // JsonCpp returns member names sorted, so the order of registration does not matter. Start
    // registers only the first two; system.describe comes from the RPC layer.
    EXPECT_EQ(methods.getMemberNames(),
              (std::vector<std::string>{"GetServerId", "RegisterTraceServer", "system.describe"}));
    EXPECT_TRUE(methods["GetServerId"].isNull());
    EXPECT_TRUE(methods["RegisterTraceServer"].isNull());

    // Missing members and members of the wrong type read as empty or 0.
    EXPECT_EQ(recorder.seen, (std::vector<Registration>{Registration{"127.0.0.1", 50001, 4242},
                                                        Registration{"", 0, 0}, Registration{"", 0, 0}}));
}

TEST(RegistrationServer, StartFailsOnATakenPortAndStopBeforeRunReturns)
{
    // Holds a port for the whole check: the zeroed sin_port lets the kernel choose one, and
    // getsockname reports which.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);

    ServerPtr taken(VH_TraceRpcRegistrationServerCreate("127.0.0.1", ntohs(a.sin_port)));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->Start());
    ::close(listener);

    // Creation does not check the address; a bad or null one shows only when Start fails.
    ServerPtr unknown(VH_TraceRpcRegistrationServerCreate("Unknown", 8005));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->Start());
    ServerPtr null(VH_TraceRpcRegistrationServerCreate(nullptr, 8005));
    ASSERT_TRUE(null);
    EXPECT_FALSE(null->Start());

    // No callback set, stopped before it runs: Run returns at once.
    ServerPtr quiet(VH_TraceRpcRegistrationServerCreate("127.0.0.1", tracetest::FreeLoopbackPort()));
    ASSERT_TRUE(quiet);
    // If the probed port was taken meanwhile, this part is skipped, not failed. Run is called on
    // the test's own thread, so a Run that missed the earlier Stop would hang the test.
    if (quiet->Start()) {
        quiet->Stop();
        quiet->Run();
    }
    VH_TraceRpcRegistrationServerDestroy(nullptr);
}
