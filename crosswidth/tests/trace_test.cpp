// Trace peers of both widths: a 32-bit traced process registers with the 64-bit registration
// server and its ring is saved over JSON-RPC as CSV that Python's csv reads; a 32-bit trace
// client saves a 64-bit process's ring.
#include "trace_rpc_client.h"
#include "trace_rpc_registration_server.h"
#include "vh_testing.h"
#include "vh_trace_settings.h"
#include "xw_support.h"

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

struct Registered {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> servers; // (process id, port)

    static void OnRegistered(ITraceServerInfo* info, void* user)
    {
        auto* self = static_cast<Registered*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->servers.emplace_back(info->GetProcessId(), info->GetPort());
        self->cv.notify_all();
    }

    // The port of the trace server of process `pid`; 0 when it does not register within 30 s.
    int portOf(int pid)
    {
        std::unique_lock<std::mutex> lock(mutex);
        int port = 0;
        cv.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& s : servers)
                if (s.first == pid)
                    port = s.second;
            return port != 0;
        });
        return port;
    }
};

class CrossWidthTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int port = tracetest::FreeLoopbackPort();
        ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogFileName(saveDir_.str().c_str()), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerAddress("127.0.0.1"), VH_TraceNoError);
        ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerPort(port), VH_TraceNoError);
        server_ = VH_TraceRpcRegistrationServerCreate("127.0.0.1", port);
        ASSERT_NE(server_, nullptr);
        server_->SetCallback(&Registered::OnRegistered, &registered_);
        ASSERT_TRUE(server_->Start());
        runner_ = std::thread([this] { server_->Run(); });
    }

    void TearDown() override
    {
        if (server_ != nullptr)
            server_->Stop();
        if (runner_.joinable())
            runner_.join();
        VH_TraceRpcRegistrationServerDestroy(server_);
    }

    // Starts a traced process, has it trace the lines, and returns its trace server's port.
    int startTraced(tracetest::PeerProcess& child, const std::string& program,
                    const std::vector<std::string>& lines)
    {
        EXPECT_TRUE(child.Start({program}));
        const std::string started = child.ReadLine(60000);
        EXPECT_EQ(started, "started " + std::to_string(child.Pid()) + " 0");
        for (const std::string& line : lines) {
            child.Write(line + "\n");
            EXPECT_EQ(child.ReadLine(), "traced");
        }
        return registered_.portOf(child.Pid());
    }

    // The messages of a saved trace file, as Python's csv module reads them.
    static std::vector<std::string> csvMessages(const std::string& file)
    {
        const xwtest::Result r = xwtest::run({tracetest::Python(), VH_RPC_PEER, "csv", file});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        Json::Value parsed;
        std::istringstream in(r.out);
        in >> parsed;
        EXPECT_EQ(parsed["header"][3].asString(), "Message") << r.out;
        std::vector<std::string> messages;
        for (const auto& row : parsed["rows"])
            messages.push_back(row["message"].asString());
        return messages;
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir saveDir_{"xwtrace"};
    Registered registered_;
    ITraceRpcRegistrationServer* server_ = nullptr;
    std::thread runner_;
};

const std::vector<std::string> kLines = {"first line", "with, two, commas", "\"quoted\" text"};

TEST_F(CrossWidthTrace, A32BitTracedProcessRegistersAndItsRingIsSavedAsCsv)
{
    std::string traced;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "trace_traced_child", traced));
    tracetest::PeerProcess child;
    const int port = startTraced(child, traced, kLines);
    ASSERT_GT(port, 0) << "the 32-bit trace server did not register";
    CTraceRcpClientTcp client("127.0.0.1", static_cast<unsigned short>(port));
    ASSERT_TRUE(client.TraceSave("w32")) << client.GetLastError();
    EXPECT_EQ(csvMessages(client.GetOutFilePath()), kLines);
    child.CloseStdin();
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(CrossWidthTrace, A32BitClientSavesTheRingOfA64BitProcess)
{
    std::string traced, save;
    ASSERT_TRUE(xwtest::program("VH_X64_BIN", "trace_traced_child", traced));
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_trace_save", save));
    tracetest::PeerProcess child;
    const int port = startTraced(child, traced, kLines);
    ASSERT_GT(port, 0) << "the 64-bit trace server did not register";
    const xwtest::Result r = xwtest::run({save, std::to_string(port), "x64"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The last line names the file (the client may log its exchange before it).
    const size_t saved = r.out.rfind("saved ");
    ASSERT_NE(saved, std::string::npos) << r.out;
    std::string file = r.out.substr(saved + 6);
    file.erase(file.find_last_not_of('\n') + 1);
    EXPECT_EQ(csvMessages(file), kLines);
    child.CloseStdin();
    EXPECT_EQ(child.Wait(), 0);
}

} // namespace
