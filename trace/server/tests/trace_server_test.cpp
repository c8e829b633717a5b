// The trace server in this process, judged by an independent Python registration
// server and client, and its trace files by Python's csv module.
#include "peer_process.h"
#include "trace_rpc_server.h"
#include "vh_file_size_limit.h"
#include "vh_testing.h"
#include "vh_trace_server.h"
#include "vh_trace_settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <json/json.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

Json::Value ParseJson(const std::string& text)
{
    Json::Value v;
    std::istringstream in(text);
    in >> v;
    return v;
}

// Listening TCP ports of sockets that this process holds open.
std::set<int> OwnListeningPorts()
{
    std::set<std::string> inodes;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(dir)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::strncmp(target, "socket:[", 8) == 0)
                inodes.insert(std::string(target + 8, std::strlen(target) - 9));
        }
        ::closedir(dir);
    }
    std::set<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            if (state == "0A" && inodes.count(inode))
                ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
        }
    }
    return ports;
}

// "<dir>/YYYY_MM_DD-hh_mm_ss-<name>-<pid>.log"
bool IsSaveFileName(const std::string& path, const std::string& dir, const std::string& name)
{
    const std::string tail = "-" + name + "-" + std::to_string(::getpid()) + ".log";
    const std::string pattern = "dddd_dd_dd-dd_dd_dd";
    if (path.size() != dir.size() + 1 + pattern.size() + tail.size() || path.rfind(dir + "/", 0) != 0 ||
        path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = path[dir.size() + 1 + i];
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i])
            return false;
    }
    return true;
}

int ThreadCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(dir))
            count += e->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// Polls a condition for up to 20 s.
template <typename F> bool Eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class TraceServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registrationPort_ = tracetest::FreeLoopbackPort();
        ASSERT_EQ(VH_TraceSettingSetLogFileName(saveDir_.str().c_str()), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerAddress("127.0.0.1"), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerPort(registrationPort_), VH_TraceNoError);
        // A sanitizer may start a helper thread of its own with the process's first thread:
        // one short thread first, so that the baseline already counts it.
        std::thread([] {}).join();
        // A joined thread may stay listed a moment longer (under qemu's user-mode emulation):
        // the lowest count over a short while.
        baselineThreads_ = ThreadCount();
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            baselineThreads_ = std::min(baselineThreads_, ThreadCount());
        }
    }

    void StartRegistrar(tracetest::PeerProcess& registrar, int serverId)
    {
        ASSERT_TRUE(registrar.Start({tracetest::Python(), VH_RPC_PEER, "registrar",
                                     std::to_string(registrationPort_), std::to_string(serverId)}));
        ASSERT_EQ(registrar.ReadLine(), "listening");
    }

    // The next registration the registrar reports; null after maxPolls polls without one.
    static Json::Value NextRegistration(tracetest::PeerProcess& registrar, int maxPolls = 1000)
    {
        for (int polls = 0; polls <= maxPolls;) {
            const std::string line = registrar.ReadLine();
            if (line.rfind("register ", 0) == 0)
                return ParseJson(line.substr(9));
            if (line != "poll")
                return Json::Value();
            ++polls;
        }
        return Json::Value();
    }

    static Json::Value Save(int port, const std::string& filenameJson)
    {
        tracetest::PeerProcess client;
        EXPECT_TRUE(
            client.Start({tracetest::Python(), VH_RPC_PEER, "save", std::to_string(port), filenameJson}));
        const std::string out = client.ReadAll();
        EXPECT_EQ(client.Wait(), 0) << out;
        return ParseJson(out);
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir saveDir_{"tracesave"};
    int registrationPort_ = 0;
    int baselineThreads_ = 0;
};

} // namespace

TEST_F(TraceServerTest, RegistersAndRegistersAgainOnlyForANewServerId)
{
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    // Hold the first port of the search when it is free: the server must move on.
    Json::Rpc::Socket held(
        Json::Rpc::BindSocket(Json::Rpc::kTcp, "127.0.0.1", CTraceRcpServerTcp::kFirstPort));
    if (held.IsOpen())
        ::listen(held.Get(), 1);

    auto registrar = std::make_unique<tracetest::PeerProcess>();
    StartRegistrar(*registrar, 100);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);

    const Json::Value first = NextRegistration(*registrar);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(first["Address"].asString(), "127.0.0.1");
    EXPECT_EQ(first["ProcessID"].asUInt(), static_cast<unsigned>(::getpid()));
    EXPECT_EQ(first["id"].asInt(), 1);
    EXPECT_EQ(first["jsonrpc"].asString(), "2.0");
    const int port = first["Port"].asInt();
    EXPECT_GE(port, CTraceRcpServerTcp::kFirstPort);
    if (held.IsOpen()) {
        EXPECT_NE(port, CTraceRcpServerTcp::kFirstPort);
    }
    EXPECT_TRUE(OwnListeningPorts().count(port));

    // The desk's registration server is replaced by one with the same id: polls resume
    // on a new connection but nothing registers again.
    registrar.reset();
    registrar = std::make_unique<tracetest::PeerProcess>();
    StartRegistrar(*registrar, 100);
    EXPECT_TRUE(NextRegistration(*registrar, 3).isNull());

    // A new id makes the trace server register again.
    registrar.reset();
    registrar = std::make_unique<tracetest::PeerProcess>();
    StartRegistrar(*registrar, 101);
    const Json::Value again = NextRegistration(*registrar);
    EXPECT_EQ(again["Port"].asInt(), port);

    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
    EXPECT_FALSE(OwnListeningPorts().count(port));
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == baselineThreads_; }));
}

TEST_F(TraceServerTest, SavesTheRingAsCsvAndRefusesUnsafeNames)
{
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    tracetest::PeerProcess registrar;
    StartRegistrar(registrar, 7);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    const int port = NextRegistration(registrar)["Port"].asInt();
    ASSERT_GT(port, 0);

    VH_TraceF("first line");
    VH_TraceF("with, two, commas");
    const Json::Value reply = Save(port, "\"app\"");
    EXPECT_EQ(reply["result"].asInt(), 1);
    EXPECT_EQ(reply["id"].asInt(), 1);
    EXPECT_EQ(reply["error"]["code"].asInt(), 0);
    EXPECT_EQ(reply["error"]["message"].asString(), "VH_TraceNoError");
    const std::string outFile = reply["out_file"].asString();
    EXPECT_TRUE(IsSaveFileName(outFile, saveDir_.str(), "app")) << outFile;

    tracetest::PeerProcess csv;
    ASSERT_TRUE(csv.Start({tracetest::Python(), VH_RPC_PEER, "csv", outFile}));
    const std::string out = csv.ReadAll();
    ASSERT_EQ(csv.Wait(), 0) << out;
    const Json::Value file = ParseJson(out);
    EXPECT_EQ(file["header"], ParseJson(R"(["Timestamp","Thread Id","Thread Priority","Message"])"));
    EXPECT_TRUE(file["crlf"].asBool());
    std::vector<std::string> messages;
    for (const auto& row : file["rows"])
        messages.push_back(row["message"].asString());
    EXPECT_EQ(messages, (std::vector<std::string>{"first line", "with, two, commas"}));

    // Names from the network never leave the save directory.
    for (const char* name : {R"("../escape")", R"("a/b")", R"("a\\b")", R"("a\u0001b")", R"("tab\there")",
                             R"("nul\u0000")", "[1]", R"({"a":1})",
                             // not UTF-8 (a byte of another encoding, as Python escapes it): the
                             // reply could not name the file
                             R"("caf\udce9")"}) {
        const Json::Value refused = Save(port, name);
        EXPECT_EQ(refused["result"].asInt(), 0) << name;
        EXPECT_EQ(refused["error"]["code"].asInt(), 1) << name;
        EXPECT_EQ(refused["error"]["message"].asString(), "VH_TraceInvalidArgument") << name;
        EXPECT_FALSE(refused.isMember("out_file")) << name;
    }
    // Empty, dotted, numeric and null names are saved as the trace library names them.
    for (const char* name : {R"("")", R"("..")", R"("my.tool")", "5", "null"}) {
        const Json::Value saved = Save(port, name);
        EXPECT_EQ(saved["result"].asInt(), 1) << name;
        EXPECT_EQ(saved["out_file"].asString().rfind(saveDir_.str() + "/", 0), 0u) << name;
    }
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
}

// A name is taken only as UTF-8 text: the reply, JSON, could not name any other file.
TEST(TraceRpcNames, OnlyUtf8NamesAreSafe)
{
    struct Row {
        const char* what;
        std::string name;
        bool safe;
    } rows[] = {
        {"accented", "caf\xC3\xA9", true},
        {"three bytes", "\xE6\x97\xA5\xE6\x9C\xAC", true},
        {"four bytes, the last value", "x\xF4\x8F\xBF\xBF", true},
        {"a Latin-1 byte", "caf\xE9", false},
        {"a lone continuation byte", "\x80", false},
        {"over-long slash", "\xC0\xAF", false},
        {"over-long three bytes", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xB3\xA9", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut at the end", "ab\xE2\x82", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CTraceRpc::IsSafeName(row.name), row.safe) << row.what;
}

TEST_F(TraceServerTest, CountsStartsAndStartsNothingWhileDisabled)
{
    // LogEnabled missing: written back as 0, and nothing starts.
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    uint32_t enabled = 9;
    EXPECT_EQ(VH_TraceSettingGetLogEnabled(&enabled), VH_TraceNoError);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(ThreadCount(), baselineThreads_);
    EXPECT_TRUE(OwnListeningPorts().empty());
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);

    // That unbalanced stop must not keep a later enabled start from starting.
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_TRUE(Eventually([] { return OwnListeningPorts().size() == 1; }));
    const int port = *OwnListeningPorts().begin();
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);

    // Still serving after one of two stops, with no registration server anywhere.
    VH_TraceF("kept");
    EXPECT_EQ(Save(port, "\"solo\"")["result"].asInt(), 1);
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
    EXPECT_TRUE(OwnListeningPorts().empty());
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == baselineThreads_; }));
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNotInitialised);

    // A start followed at once by a stop returns.
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == baselineThreads_; }));
}

// Start while disabled, start while enabled, stop: the stop balances the start that
// started nothing, and the server the second start needs keeps serving.
TEST_F(TraceServerTest, AStopBalancesADisabledStartBeforeTheOneThatStartedTheServer)
{
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(0), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_TRUE(Eventually([] { return OwnListeningPorts().size() == 1; }));
    const int port = *OwnListeningPorts().begin();
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);

    // The server still answers. The first start opened the library while tracing was off,
    // so the ring records nothing and the save says so.
    VH_TraceF("still needed");
    const Json::Value reply = Save(port, "\"kept\"");
    EXPECT_EQ(reply["result"].asInt(), 0);
    EXPECT_EQ(reply["error"]["message"].asString(), CTraceRpc::kDisabledRingMessage);
    EXPECT_EQ(OwnListeningPorts().size(), 1u);
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
    EXPECT_TRUE(OwnListeningPorts().empty());
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == baselineThreads_; }));
}

namespace {

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

using vhtest::ScopedFileSizeLimit;

} // namespace

// A process that opened the trace library while tracing was off, and started its server
// after it was switched on: its ring records nothing, and a save must not claim a file.
TEST_F(TraceServerTest, ASaveOfARingOpenedWhileTracingWasOffSaysNothingWasWritten)
{
    const VH_TraceSettings off{256, 64, 0, nullptr};
    ASSERT_EQ(VH_TraceOpenPriv(&off), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_TRUE(Eventually([] { return OwnListeningPorts().size() == 1; }));
    const int port = *OwnListeningPorts().begin();

    VH_TraceF("never stored");
    const Json::Value reply = Save(port, "\"app\"");
    EXPECT_EQ(reply["result"].asInt(), 0) << reply.toStyledString();
    EXPECT_EQ(reply["error"]["code"].asUInt(), VH_TraceNotInitialised);
    EXPECT_EQ(reply["error"]["message"].asString(), CTraceRpc::kDisabledRingMessage);
    EXPECT_FALSE(reply.isMember("out_file"));
    EXPECT_TRUE(FilesIn(saveDir_.str()).empty());

    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
    EXPECT_EQ(VH_TraceClose(), VH_TraceNoError);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == baselineThreads_; }));
}

// A trace file that cannot be written whole (a full disk, a file-size limit) is a failure
// with its reason, leaves no cut file behind and keeps the lines for the next save; the traced
// process goes on whether it ignores SIGXFSZ or keeps it at its default.
TEST_F(TraceServerTest, ASaveThatCannotBeWrittenWholeIsAFailureAndLeavesNoCutFile)
{
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_TRUE(Eventually([] { return OwnListeningPorts().size() == 1; }));
    const int port = *OwnListeningPorts().begin();
    struct Row {
        const char* what;
        void (*sizeSignal)(int);
    };
    for (const Row& row : {Row{"SIGXFSZ ignored", SIG_IGN}, Row{"SIGXFSZ at its default", SIG_DFL}}) {
        SCOPED_TRACE(row.what);
        VH_TraceF("a line longer than the room left after the header");
        Json::Value reply;
        {
            ScopedFileSizeLimit limit(60, row.sizeSignal); // the header and part of the line
            ASSERT_TRUE(limit.ok());
            reply = Save(port, "\"cut\"");
        }
        EXPECT_EQ(reply["result"].asInt(), 0) << reply.toStyledString();
        EXPECT_EQ(reply["error"]["code"].asUInt(), VH_TraceIOError);
        EXPECT_EQ(reply["error"]["message"].asString(),
                  "VH_TraceIOError: the trace file " + reply["out_file"].asString() +
                      " could not be written whole: " + std::strerror(EFBIG));
        EXPECT_TRUE(FilesIn(saveDir_.str()).empty());

        const Json::Value again = Save(port, "\"whole\"");
        ASSERT_EQ(again["result"].asInt(), 1) << again.toStyledString();
        const std::string file = vhtest::readFile(again["out_file"].asString());
        EXPECT_NE(file.find(",a line longer than the room left after the header\r\n"), std::string::npos)
            << file;
        std::filesystem::remove(again["out_file"].asString());
    }
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
}

// A trace file that cannot be created is a failure that names the file tried and the
// system's reason, and creates nothing; the next save into a usable directory succeeds.
TEST_F(TraceServerTest, ASaveThatCannotCreateItsFileSaysWhy)
{
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_TRUE(Eventually([] { return OwnListeningPorts().size() == 1; }));
    const int port = *OwnListeningPorts().begin();
    VH_TraceF("kept for the next save");
    const std::string plainFile = saveDir_.str() + "/plain";
    std::ofstream(plainFile) << "a file of the user's\n";
    const struct {
        std::string directory;
        int reason;
    } cases[] = {
        {saveDir_.str() + "/missing", ENOENT},
        {plainFile, ENOTDIR},
        {saveDir_.str() + "/" + std::string(300, 'd'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        ASSERT_EQ(VH_TraceSettingSetLogFileName(c.directory.c_str()), VH_TraceNoError);
        const Json::Value reply = Save(port, "\"app\"");
        EXPECT_EQ(reply["result"].asInt(), 0) << reply.toStyledString();
        EXPECT_EQ(reply["error"]["code"].asUInt(), VH_TraceInvalidArgument);
        const std::string tried = reply["out_file"].asString();
        EXPECT_EQ(tried.rfind(c.directory + "/", 0), 0u) << tried;
        EXPECT_EQ(reply["error"]["message"].asString(),
                  "VH_TraceInvalidArgument: the trace file " + tried +
                      " could not be created: " + std::strerror(c.reason));
    }
    EXPECT_EQ(FilesIn(saveDir_.str()), std::vector<std::string>{"plain"});
    EXPECT_EQ(vhtest::readFile(plainFile), "a file of the user's\n");

    ASSERT_EQ(VH_TraceSettingSetLogFileName(saveDir_.str().c_str()), VH_TraceNoError);
    const Json::Value saved = Save(port, "\"app\"");
    ASSERT_EQ(saved["result"].asInt(), 1) << saved.toStyledString();
    EXPECT_NE(vhtest::readFile(saved["out_file"].asString()).find(",kept for the next save\r\n"),
              std::string::npos);
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
}

// The reply names the file in JSON, UTF-8 text: a save directory whose name is of other bytes
// is refused before anything is written, and one of UTF-8 text is named exactly. Python reads the
// reply: it takes UTF-8 only.
TEST_F(TraceServerTest, ASaveDirectoryWhoseNameIsNotUtf8IsRefusedBeforeAnythingIsWritten)
{
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    ASSERT_EQ(VH_TraceServerStart(), VH_TraceNoError);
    ASSERT_TRUE(Eventually([] { return OwnListeningPorts().size() == 1; }));
    const int port = *OwnListeningPorts().begin();
    VH_TraceF("kept for the next save");
    const struct {
        const char* what;
        std::string folder; // under the save directory
        std::string shown;  // as the refusal names it; empty: saved
    } rows[] = {
        {"a Latin-1 byte", "caf\xE9", "caf\\xE9"},
        {"a byte past UTF-8 beside UTF-8 text", "\xC3\xA9t\xC3\xA9-\xFF", "\xC3\xA9t\xC3\xA9-\\xFF"},
        {"a surrogate", "x\xED\xB3\xA9", "x\\xED\\xB3\\xA9"},
        {"UTF-8 text", "caf\xC3\xA9 \xE6\x97\xA5", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string directory = saveDir_.str() + "/" + row.folder;
        ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
        ASSERT_EQ(VH_TraceSettingSetLogFileName(directory.c_str()), VH_TraceNoError);
        const Json::Value reply = Save(port, "\"app\"");
        if (row.shown.empty()) {
            ASSERT_EQ(reply["result"].asInt(), 1) << reply.toStyledString();
            const std::string saved = reply["out_file"].asString();
            EXPECT_TRUE(IsSaveFileName(saved, directory, "app")) << saved;
            EXPECT_NE(vhtest::readFile(saved).find(",kept for the next save\r\n"), std::string::npos);
            continue;
        }
        EXPECT_EQ(reply["result"].asInt(), 0) << reply.toStyledString();
        EXPECT_EQ(reply["error"]["code"].asUInt(), VH_TraceInvalidArgument);
        EXPECT_FALSE(reply.isMember("out_file"));
        const std::string message = reply["error"]["message"].asString();
        const std::string start =
            "VH_TraceInvalidArgument: the trace file " + saveDir_.str() + "/" + row.shown + "/";
        EXPECT_EQ(message.rfind(start, 0), 0u) << message;
        EXPECT_NE(message.find("-app-" + std::to_string(::getpid()) +
                               ".log was not written: the save directory's name is not UTF-8 text"),
                  std::string::npos)
            << message;
        EXPECT_TRUE(FilesIn(directory).empty());
    }
    EXPECT_EQ(VH_TraceServerStop(), VH_TraceNoError);
}

TEST(TraceRpcServer, PortSearchEndsForAnAddressThatIsNotThisMachines)
{
    // A documentation-range address: binding fails locally, nothing is sent.
    EXPECT_EQ(CTraceRcpServerTcp::Create("198.51.100.7"), nullptr);
    std::atomic<bool> stop{true};
    EXPECT_EQ(CTraceRcpServerTcp::Create("127.0.0.1", &stop), nullptr);
}
