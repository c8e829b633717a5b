// Acquisition through the core library and the board library on the virtual board.
//  - EventToCallback: host time from the driver's event (its interrupt time stamp) to the user
//    callback, small images; median and 99th percentile, beside a bare condition-variable
//    hand-over between two threads (the least any event thread can cost).
//  - Images2048: 2048 x 2048 8-bit images delivered to the callback per second, beside memcpy of
//    the same bytes.
//  - PlainStop: the time a stop takes while small images arrive at 10,000 a second behind a fast
//    callback (the common stop); median and 99th percentile.
#include <benchmark/benchmark.h>

#include "sxn_dma.h"
#include "vh_bench_memcpy.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_virtual_acquisition.h"
#include "znx.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

uint64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

struct Percentiles {
    double median = 0, p99 = 0;
};
Percentiles g_callback, g_handoff; // for the summary

Percentiles percentiles(std::vector<uint64_t> samples)
{
    Percentiles p;
    if (samples.empty())
        return p;
    std::sort(samples.begin(), samples.end());
    p.median = samples[samples.size() / 2] / 1000.0;
    p.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] / 1000.0;
    return p;
}

// One open channel on the virtual board; its callback records latencies and counts images.
struct Channel {
    ZnxHandle handle = 0;
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t delivered = 0;
    std::vector<uint64_t> latencies;
    bool ok = false;

    static Channel& instance()
    {
        static Channel c;
        return c;
    }

    static void onEvent(uint32_t, uint32_t bits, void*)
    {
        const uint64_t now = nowNs();
        Channel& c = instance();
        if (!(bits & ZNX_INTRPT_BUFFER_READY))
            return;
        ZHC_Buffer* buffer = nullptr;
        if (ZNX_StreamRead(c.handle, ZNX_BUFFER_OBJECT_GET, &buffer) != 0 || buffer == nullptr)
            return;
        const uint64_t raised = buffer->sEvent.ullIsrTime;
        ZNX_StreamRead(c.handle, ZNX_BUFFER_RELEASE, buffer);
        std::lock_guard<std::mutex> lock(c.mutex);
        if (now > raised)
            c.latencies.push_back(now - raised);
        ++c.delivered;
        c.cv.notify_all();
    }

    bool open()
    {
        static char dir[] = "/tmp/vhbench-board-XXXXXX";
        if (!mkdtemp(dir))
            return false;
        setenv("VARNHOLT_REGISTRY_DIR", dir, 1);
        return ZNX_Create(&handle, nullptr) == 0 && ZNX_Open(handle) == 0;
    }

    bool configure(uint32_t width, uint32_t height, uint32_t buffers)
    {
        ZNX_StreamRead(handle, ZNX_ABORT, nullptr);
        const uint32_t values[][2] = {{ZNX_CAM_ACTIVE_XLENGTH, width}, {ZNX_CAM_ACTIVE_YLENGTH, height},
                                      {ZNX_ROI_XLENGTH, width},        {ZNX_ROI_YLENGTH, height},
                                      {ZNX_ACQ_NUM_BUFFERS, buffers},  {ZNX_ACQ_BLOCKING, 1}};
        for (const auto& v : values) {
            uint64_t value = v[1];
            if (ZNX_ParameterSet(handle, v[0], &value) != 0)
                return false;
        }
        return ZNX_ParameterSet(handle, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr) == 0;
    }

    bool start(uint64_t intervalNs)
    {
        vhkd::vboard::setFrameInterval(0, 0, intervalNs);
        {
            std::lock_guard<std::mutex> lock(mutex);
            delivered = 0;
            latencies.clear();
        }
        return ZNX_StreamRead(handle, ZNX_START, reinterpret_cast<void*>(&Channel::onEvent)) == 0;
    }

    void waitFor(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered >= count; });
    }
};

void EventToCallback(benchmark::State& state)
{
    Channel& c = Channel::instance();
    if (!c.configure(64, 16, 8) || !c.start(100000)) {
        state.SkipWithError("acquisition did not start");
        return;
    }
    uint64_t next = 1;
    for (auto _ : state)
        c.waitFor(next++);
    ZNX_StreamRead(c.handle, ZNX_STOP, nullptr);
    std::lock_guard<std::mutex> lock(c.mutex);
    const Percentiles p = percentiles(c.latencies);
    g_callback = p;
    state.counters["median_us"] = p.median;
    state.counters["p99_us"] = p.p99;
}
BENCHMARK(EventToCallback)->Iterations(3000)->UseRealTime();

// The anchor: one thread stamps and signals, another wakes and measures.
void ThreadHandoff(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t stamp = 0, seen = 0;
    bool quit = false;
    std::vector<uint64_t> latencies;
    std::thread receiver([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return quit || stamp != seen; });
            if (quit)
                return;
            latencies.push_back(nowNs() - stamp);
            seen = stamp;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(100)); // like the camera's frame gap
        std::unique_lock<std::mutex> lock(mutex);
        stamp = nowNs();
        cv.notify_all();
        cv.wait(lock, [&] { return seen == stamp; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
        cv.notify_all();
    }
    receiver.join();
    const Percentiles p = percentiles(latencies);
    g_handoff = p;
    state.counters["median_us"] = p.median;
    state.counters["p99_us"] = p.p99;
}
BENCHMARK(ThreadHandoff)->Iterations(3000)->UseRealTime();

// A stop while images arrive, each iteration a run of its own: the stop alone is timed.
void PlainStop(benchmark::State& state)
{
    Channel& c = Channel::instance();
    if (!c.configure(64, 16, 8)) {
        state.SkipWithError("acquisition could not be configured");
        return;
    }
    std::vector<uint64_t> stops;
    for (auto _ : state) {
        if (!c.start(100000)) {
            state.SkipWithError("acquisition did not start");
            return;
        }
        c.waitFor(5);
        const uint64_t began = nowNs();
        ZNX_StreamRead(c.handle, ZNX_STOP, nullptr);
        const uint64_t took = nowNs() - began;
        stops.push_back(took);
        state.SetIterationTime(double(took) / 1e9);
    }
    const Percentiles p = percentiles(stops);
    state.counters["median_us"] = p.median;
    state.counters["p99_us"] = p.p99;
}
BENCHMARK(PlainStop)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr uint32_t kSide = 2048;

void Images2048(benchmark::State& state)
{
    Channel& c = Channel::instance();
    if (!c.configure(kSide, kSide, 4) || !c.start(0)) {
        state.SkipWithError("acquisition did not start");
        return;
    }
    c.waitFor(2); // past the start
    uint64_t next;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        next = c.delivered + 1;
    }
    for (auto _ : state)
        c.waitFor(next++);
    ZNX_StreamRead(c.handle, ZNX_STOP, nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Images2048)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor moves the same bytes into a ring of four frames, as the board fills its four buffers.
void Memcpy2048(benchmark::State& state)
{
    vhbench::MemcpyFramesIntoRing(state, size_t(kSide) * kSide, 4);
}
BENCHMARK(Memcpy2048)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!Channel::instance().open()) {
        std::fprintf(stderr, "the virtual board's channel did not open\n");
        return 1;
    }
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    if (g_callback.median > 0 && g_handoff.median > 0)
        std::printf("event to callback: median %.2f us, 99th percentile %.2f us (goal: median <= 10 us); "
                    "%.2fx the bare thread hand-over's median\n",
                    g_callback.median, g_callback.p99, g_callback.median / g_handoff.median);
    const double images = reporter.time("Images2048/iterations:200/real_time");
    const double copy = reporter.time("Memcpy2048/real_time");
    if (images > 0 && copy > 0)
        std::printf("2048x2048 images through the board library: %.1f%% of memcpy's rate (goal >= 50%%)\n",
                    100.0 * copy / images);
    ZnxHandle h = Channel::instance().handle;
    ZNX_Close(&h);
    ZNX_Destroy(&h);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
