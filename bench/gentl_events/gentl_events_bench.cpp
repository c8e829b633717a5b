// Hand-over of a module event: raised on one thread, taken with EventGetData on another.
//
// Two threads play ping-pong: each hand-over is one event raised into a CEventModule and taken by
// the other thread's EventGetData through the exported function (handle check, last error and
// all). The anchor does the same with a bare mutex, condition variable and queue. The summary
// prints the median hand-over of each, their ratio (ours / bare) and the 99th percentiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "EventQueue.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"
#include "vh_bench_run.h"

using namespace GenICam_GenTL::Client;
using Clock = std::chrono::steady_clock;

namespace {

struct Samples {
    std::vector<double> ns;
    double percentile(double p)
    {
        if (ns.empty())
            return 0;
        std::sort(ns.begin(), ns.end());
        return ns[std::min(ns.size() - 1, static_cast<size_t>(p * ns.size()))];
    }
};
Samples g_ours, g_bare;

// One direction of the bare anchor.
struct BareChannel {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<uint32_t> queue;
    void put(uint32_t v)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(v);
        }
        cv.notify_one();
    }
    uint32_t take()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return !queue.empty(); });
        const uint32_t v = queue.front();
        queue.pop_front();
        return v;
    }
};

// The next event's id; false when EventGetData failed (or waited ten seconds in vain).
bool takeEvent(void* handle, uint32_t& id)
{
    size_t size = sizeof id;
    return GenTL::EventGetData(handle, &id, &size, 10000) == GenTL::GC_ERR_SUCCESS;
}

void BM_EventGetData(benchmark::State& state)
{
    auto ping = MakeObject<CEventModule>(), pong = MakeObject<CEventModule>();
    ping->EnableEvent();
    pong->EnableEvent();
    void* pingHandle = HandleOf(ping);
    void* pongHandle = HandleOf(pong);
    std::thread peer([&] {
        // A failed wait ends the peer with a zero id, which ends the measuring side too.
        for (;;) {
            uint32_t id = 0;
            if (!takeEvent(pingHandle, id))
                id = 0;
            pong->AddEntry(CModuleEventEntry{id});
            if (id == 0)
                return;
        }
    });
    for (auto _ : state) {
        const auto start = Clock::now();
        ping->AddEntry(CModuleEventEntry{0x8001});
        uint32_t id = 0;
        if (!takeEvent(pongHandle, id) || id != 0x8001) {
            state.SkipWithError("EventGetData did not hand the event over");
            break;
        }
        const double roundTrip = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(roundTrip / 2);
        g_ours.ns.push_back(roundTrip / 2 * 1e9);
    }
    ping->AddEntry(CModuleEventEntry{0}); // the peer's end, unless a failed wait ended it already
    peer.join();
}

void BM_BareConditionVariable(benchmark::State& state)
{
    BareChannel ping, pong;
    std::thread peer([&] {
        for (;;) {
            const uint32_t id = ping.take();
            pong.put(id);
            if (id == 0)
                return;
        }
    });
    for (auto _ : state) {
        const auto start = Clock::now();
        ping.put(0x8001);
        pong.take();
        const double roundTrip = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(roundTrip / 2);
        g_bare.ns.push_back(roundTrip / 2 * 1e9);
    }
    ping.put(0);
    pong.take();
    peer.join();
}

BENCHMARK(BM_EventGetData)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_BareConditionVariable)->UseManualTime()->Iterations(20000);

} // namespace

int main(int argc, char** argv)
{
    SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
    GenTL::TL_HANDLE tl = nullptr;
    // EventGetData needs the system module open.
    if (GenTL::GCInitLib() != GenTL::GC_ERR_SUCCESS || GenTL::TLOpen(&tl) != GenTL::GC_ERR_SUCCESS) {
        std::fprintf(stderr, "the producer's system module did not open\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    const bool measured = vhbench::RunBenchmarks();
    const double ours = g_ours.percentile(0.5), bare = g_bare.percentile(0.5);
    std::printf(
        "\nEvent hand-over, median: EventGetData %.0f ns, bare condition variable %.0f ns, ratio %.2f "
        "(goal <= 1.5)\n",
        ours, bare, bare > 0 ? ours / bare : 0.0);
    std::printf("Event hand-over, 99th percentile: EventGetData %.0f ns, bare condition variable %.0f ns\n",
                g_ours.percentile(0.99), g_bare.percentile(0.99));
    GenTL::GCCloseLib();
    return measured ? 0 : 1;
}
