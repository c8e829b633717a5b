// VH_TraceServerStart and VH_TraceServerStop: the registration thread of a traced process.
#include "vh_trace_server.h"

#include "json_rpc_client.h"
#include "trace_registration_calls.h"
#include "trace_rpc_server.h"
#include "vh_trace_settings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Pauses of the registration loop, in 100 ms periods: between two polls of the
// registration server's id and between two connection attempts.
constexpr int kPollPeriods = 5;
constexpr int kRetryPeriods = 5;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 5000;

struct TraceServerState {
    std::atomic<bool> stop{false};
    int startCount = 0; // starts that found tracing enabled
    int idleStarts = 0; // starts that found it disabled and started nothing
    std::mutex lock;    // both counts and the thread
    std::thread registrationThread;
    std::mutex pauseLock; // lets a stop cut a pause short
    std::condition_variable pauseWake;

    ~TraceServerState()
    {
        // A process that ends without its last stop still ends its threads cleanly.
        RequestStop();
        if (registrationThread.joinable())
            registrationThread.join();
    }

    void RequestStop()
    {
        {
            std::lock_guard<std::mutex> guard(pauseLock);
            stop = true;
        }
        pauseWake.notify_all();
    }

    // Waits count periods of 100 ms; returns at once when a stop is requested.
    void Pause(int periods)
    {
        std::unique_lock<std::mutex> guard(pauseLock);
        pauseWake.wait_for(guard, std::chrono::milliseconds(100) * periods, [this] { return stop.load(); });
    }
};

TraceServerState& State()
{
    static TraceServerState state;
    return state;
}

void TraceServerRegistrationLoop(TraceServerState& state)
{
    uint16_t port = 0;
    char* addressText = nullptr;
    if (VH_TraceSettingGetLogRegistrationServerPort(&port) != VH_TraceNoError ||
        VH_TraceSettingGetLogRegistrationServerAddress(&addressText) != VH_TraceNoError || !addressText) {
        std::free(addressText);
        return;
    }
    const std::string address = addressText;
    std::free(addressText);

    Json::Rpc::TcpClient client(address, port);
    client.SetTimeouts(kConnectTimeoutMs, kReplyTimeoutMs);
    client.SetCancelFlag(&state.stop);
    if (!Json::Rpc::NetworkStartup())
        return;
    // The registration server's id that this server last registered with.
    bool registered = false;
    uint64_t registeredId = 0;

    std::shared_ptr<CTraceRcpServerTcp> server = CTraceRcpServerTcp::Create(address, &state.stop);
    std::thread serving;
    if (!server && !state.stop)
        VH_TraceF("Trace server: no port from %d to %d to listen on at %s", CTraceRcpServerTcp::kFirstPort,
                  CTraceRcpServerTcp::kLastPort, address.c_str());
    if (server) {
        server->SetRunning();
        serving = std::thread([keep = server] { keep->Run(); });
        while (!state.stop) {
            if (!client.Connect()) {
                state.Pause(kRetryPeriods);
                continue;
            }
            while (client.IsConnected() && !state.stop) {
                uint64_t id = 0;
                if (!TraceRegistration::GetServerId(client, id))
                    break;
                if (!registered || registeredId != id) {
                    registered = TraceRegistration::Register(client, server->GetAddress(), server->GetPort());
                    if (!registered)
                        break;
                    registeredId = id;
                }
                state.Pause(kPollPeriods);
            }
            client.Close();
            if (!state.stop)
                state.Pause(kRetryPeriods);
        }
        server->Stop();
        serving.join();
        server.reset();
    }
    client.Close();
    Json::Rpc::NetworkCleanup();
}

} // namespace

extern "C" VH_TraceError VH_TraceServerStart(void)
{
    VH_TraceError code = VH_TraceOpen();
    if (code != VH_TraceNoError)
        return code;
    uint32_t enabled = 0;
    code = VH_TraceSettingGetLogEnabled(&enabled);
    TraceServerState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (code != VH_TraceNoError || enabled == 0) {
        // The library stays open and the matching stop closes it; that stop must not end
        // a server that a later, enabled start still needs.
        ++state.idleStarts;
        return code;
    }
    if (state.startCount++ == 0) {
        if (state.registrationThread.joinable())
            state.registrationThread.join();
        state.stop = false;
        state.registrationThread = std::thread(TraceServerRegistrationLoop, std::ref(state));
    }
    return VH_TraceNoError;
}

extern "C" VH_TraceError VH_TraceServerStop(void)
{
    TraceServerState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // A stop balances a start that started nothing first, so that the server runs
        // for as long as any start that did start it is still unbalanced.
        if (state.idleStarts > 0) {
            --state.idleStarts;
        } else if (state.startCount > 0 && --state.startCount == 0) {
            state.RequestStop();
            if (state.registrationThread.joinable())
                state.registrationThread.join();
        }
    }
    return VH_TraceClose();
}
