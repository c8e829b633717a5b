// Images through a GenTL data stream over the virtual board, each measurement beside its anchor in
// the same run:
//  - hand-over: from a small frame's time stamp (taken in the core library's callback) to the return
//    of EventGetData on the consumer's thread, beside a bare condition-variable hand-over measured
//    the same way (goal: median within 1.5 x the bare one; the 99th percentiles are printed);
//  - 2048 x 2048 Mono8 frames per second through GenTL (four buffers, frames back to back, blocking,
//    each buffer queued again at once), beside memcpy of the same bytes and beside the board library
//    alone through the core library's callback (goals: at least half of memcpy's rate and 90 % of the
//    board library's), with the heap allocations per frame in steady state (in all, and outside the
//    virtual board and its driver) and the resident memory before and after 10 000 frames.
#include <benchmark/benchmark.h>

#include "Device.h"
#include "DeviceImpl.h"
#include "Interface.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"
#include "ZnxStreamHandle.h"
#include "vh_allocation_count.h"
#include "vh_bench_memcpy.h"
#include "vh_bench_memory.h"
#include "vh_bench_run.h"
#include "vh_virtual_acquisition.h"
#include "znx.h"
#include "znx_ids.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace GenTL;
using namespace GenICam_GenTL::Client;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBig = 2048;
constexpr uint64_t kFramesPerRun = 200;
constexpr uint64_t kFramesOutsideTheBoard = 500;

uint64_t nowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Processor time of every thread of the process: less swayed than wall time by other work on the
// machine, so it shows what a path costs per frame.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Producer {
    static bool fail(const char* what)
    {
        std::fprintf(stderr, "camera set-up: %s failed\n", what);
        return false;
    }
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    std::shared_ptr<CDevice> device;
    DS_HANDLE ds = nullptr;
    EVENT_HANDLE event = nullptr;
    std::vector<BUFFER_HANDLE> buffers;

    // Says which step failed, with the producer's error text.
    static bool failed(const char* step, GC_ERROR status)
    {
        char text[512] = "";
        size_t size = sizeof text;
        GC_ERROR code = status;
        GCGetLastError(&code, text, &size);
        std::fprintf(stderr, "%s failed: %d %s\n", step, static_cast<int>(status), text);
        return false;
    }
    bool open()
    {
        char id[256];
        size_t size = sizeof id;
        if (GC_ERROR st = GCInitLib())
            return failed("GCInitLib", st);
        if (GC_ERROR st = TLOpen(&tl))
            return failed("TLOpen", st);
        if (GC_ERROR st = TLGetInterfaceID(tl, 0, id, &size))
            return failed("TLGetInterfaceID", st);
        if (GC_ERROR st = TLOpenInterface(tl, id, &iface))
            return failed("TLOpenInterface", st);
        auto record = std::make_shared<CDeviceInfo>("Cam0", "Virtual camera", "Varnholt", "VCam", "CL", 1,
                                                    0xC0010001u, 0xC0010010u, "port0", "", true);
        try {
            device = TypeCast<CInterface>(iface)->OpenDevice(record, DEVICE_ACCESS_CONTROL);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the device did not open: %s\n", e.what());
            return false;
        }
        if (GC_ERROR st = DevOpenDataStream(HandleOf(device), "Stream #1", &ds))
            return failed("DevOpenDataStream", st);
        if (GC_ERROR st = GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event))
            return failed("GCRegisterEvent", st);
        return true;
    }
    // The camera's size, blocking mode and `count` producer buffers queued; frames every `interval`.
    bool camera(uint32_t width, uint32_t height, size_t count, uint64_t intervalNs)
    {
        const ZnxHandle h = device->GetDeviceImpl()->GetStreamHandle()->Handle();
        for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, width},
                            {ZNX_CAM_ACTIVE_YLENGTH, height},
                            {ZNX_ROI_XLENGTH, width},
                            {ZNX_ROI_YLENGTH, height},
                            {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                            {ZNX_ACQ_BLOCKING, 1u}})
            if (ZNX_ParameterSet(h, p, &v) != 0)
                return fail("a camera parameter");
        // No commit here: the start commits them with its own destination list.
        vhkd::vboard::setFrameInterval(0, 0, intervalNs);
        DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD);
        for (BUFFER_HANDLE b : buffers)
            DSRevokeBuffer(ds, b, nullptr, nullptr);
        buffers.assign(count, nullptr);
        for (BUFFER_HANDLE& b : buffers)
            if (DSAllocAndAnnounceBuffer(ds, size_t{width} * height, nullptr, &b) != 0 ||
                DSQueueBuffer(ds, b) != 0)
                return false;
        return true;
    }
    BUFFER_HANDLE next()
    {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        return EventGetData(event, &data, &size, 10000) == 0 ? data.BufferHandle : nullptr;
    }
    void close()
    {
        if (ds)
            DSClose(ds);
        ds = nullptr;
        if (device)
            GCCloseLib();
        device.reset();
    }
};
Producer g_producer;

std::vector<double> g_ours, g_bare;
double g_gentlFps = 0, g_memcpyFps = 0, g_boardFps = 0;
double g_gentlCpuUs = 0, g_boardCpuUs = 0; // processor time per frame, all threads
uint64_t g_steadyAllocations = 0, g_steadyFrames = 0, g_oursAllocations = 0;
long g_rssBefore = 0, g_rssAfter = 0;

void BM_HandOverThroughEventGetData(benchmark::State& state)
{
    Producer& p = g_producer;
    if (!p.camera(64, 8, 4, 100000)) {
        state.SkipWithError("camera set-up failed");
        return;
    }
    DSStartAcquisition(p.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
    for (auto _ : state) {
        BUFFER_HANDLE b = p.next();
        const uint64_t arrived = nowNs();
        if (b == nullptr) {
            state.SkipWithError("no frame");
            break;
        }
        uint64_t stamp = 0;
        size_t size = sizeof stamp;
        INFO_DATATYPE type = 0;
        DSGetBufferInfo(p.ds, b, BUFFER_INFO_TIMESTAMP, &type, &stamp, &size);
        const double latency = static_cast<double>(arrived - stamp);
        g_ours.push_back(latency);
        state.SetIterationTime(latency * 1e-9);
        DSQueueBuffer(p.ds, b);
    }
    DSStopAcquisition(p.ds, ACQ_STOP_FLAGS_DEFAULT);
}

// The anchor: a thread stamps a frame and hands it over with a mutex, a condition variable and a
// queue, paced as the camera is; the consumer measures from the stamp to its wake-up.
void BM_HandOverThroughBareConditionVariable(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<uint64_t> queue;
    std::atomic<bool> stop{false};
    std::thread camera([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(nowNs());
            }
            cv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return !queue.empty(); });
        const uint64_t stamp = queue.front();
        queue.pop_front();
        lock.unlock();
        const double latency = static_cast<double>(nowNs() - stamp);
        g_bare.push_back(latency);
        state.SetIterationTime(latency * 1e-9);
    }
    stop = true;
    camera.join();
}

void BM_FramesThroughGenTL(benchmark::State& state)
{
    Producer& p = g_producer;
    if (!p.camera(kBig, kBig, 4, 0)) {
        state.SkipWithError("camera set-up failed");
        return;
    }
    DSStartAcquisition(p.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
    // Warm-up: the first frames fill the queues' storage once.
    for (int i = 0; i < 8; ++i)
        if (BUFFER_HANDLE b = p.next())
            DSQueueBuffer(p.ds, b);
    g_rssBefore = vhbench::ResidentKiB();
    const uint64_t allocationsBefore = vhtest::allocationCount();
    const double cpuBefore = processCpuSeconds();
    uint64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (uint64_t i = 0; i < kFramesPerRun; ++i) {
            BUFFER_HANDLE b = p.next();
            if (b == nullptr) {
                state.SkipWithError("no frame");
                break;
            }
            DSQueueBuffer(p.ds, b);
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += s;
        frames += kFramesPerRun;
        state.SetIterationTime(s);
    }
    g_gentlCpuUs = frames > 0 ? (processCpuSeconds() - cpuBefore) / frames * 1e6 : 0;
    g_steadyAllocations = vhtest::allocationCount() - allocationsBefore;
    g_steadyFrames = frames;
    g_rssAfter = vhbench::ResidentKiB();
    // The same count with the virtual board and its driver left out, over frames of their own (the
    // unwinding that tells them apart would slow the timed frames).
    vhtest::ignoreAllocationsUnder(reinterpret_cast<const void*>(&vhkd::vboard::setFrameInterval));
    const uint64_t oursBefore = vhtest::allocationCount();
    for (uint64_t i = 0; i < kFramesOutsideTheBoard; ++i)
        if (BUFFER_HANDLE b = p.next())
            DSQueueBuffer(p.ds, b);
    g_oursAllocations = vhtest::allocationCount() - oursBefore;
    vhtest::stopIgnoringAllocations();
    DSStopAcquisition(p.ds, ACQ_STOP_FLAGS_DEFAULT);
    g_gentlFps = seconds > 0 ? frames / seconds : 0;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// The anchor moves the same bytes into a ring of four frames, as the stream fills its four buffers.
void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    g_memcpyFps = vhbench::MemcpyFramesIntoRing(state, size_t{kBig} * kBig, 4);
}

// The board library alone: a core-library handle of its own on the same channel (the stream's device
// is closed first), four internal buffers, each given back in the callback.
struct BoardRun {
    ZnxHandle handle = 0;
    std::atomic<uint64_t> frames{0};
};
BoardRun* g_board = nullptr;

void onBoardEvent(uint32_t, uint32_t bits, void*)
{
    if (!(bits & ZNX_INTRPT_BUFFER_READY))
        return;
    ZNX_StreamRead(g_board->handle, ZNX_BUFFER_RELEASE, nullptr);
    ++g_board->frames;
}

void BM_FramesThroughTheBoardLibraryAlone(benchmark::State& state)
{
    g_producer.close(); // the channel goes back before the board library alone takes it
    BoardRun run;
    g_board = &run;
    uint32_t board = ZNX_BOARD_NUMBER_1, channel = ZNX_CHANNEL_NUMBER_1, variant = ZNX_BOARD_DIGITAL;
    bool ok = ZNX_Create(&run.handle, nullptr) == 0 &&
              ZNX_ParameterSet(run.handle, ZNX_BOARD_NUMBER, &board) == 0 &&
              ZNX_ParameterSet(run.handle, ZNX_CHANNEL_NUMBER, &channel) == 0 &&
              ZNX_ParameterSet(run.handle, ZNX_BOARD_VARIANT, &variant) == 0 && ZNX_Open(run.handle) == 0;
    for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, kBig},
                        {ZNX_CAM_ACTIVE_YLENGTH, kBig},
                        {ZNX_ROI_XLENGTH, kBig},
                        {ZNX_ROI_YLENGTH, kBig},
                        {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                        {ZNX_ACQ_NUM_BUFFERS, 4u},
                        {ZNX_ACQ_BLOCKING, 1u}})
        ok = ok && ZNX_ParameterSet(run.handle, p, &v) == 0;
    ok = ok && ZNX_ParameterSet(run.handle, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr) == 0;
    vhkd::vboard::setFrameInterval(0, 0, 0);
    ok = ok && ZNX_StreamRead(run.handle, ZNX_START, reinterpret_cast<void*>(&onBoardEvent)) == 0;
    if (!ok) {
        state.SkipWithError("the board library did not start");
        ZNX_Destroy(&run.handle);
        return;
    }
    uint64_t frames = 0;
    double seconds = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const uint64_t from = run.frames;
        const auto start = Clock::now();
        while (run.frames - from < kFramesPerRun)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += s;
        frames += run.frames - from;
        state.SetIterationTime(s);
    }
    g_boardCpuUs = frames > 0 ? (processCpuSeconds() - cpuBefore) / frames * 1e6 : 0;
    ZNX_StreamRead(run.handle, ZNX_STOP, nullptr);
    ZNX_Destroy(&run.handle);
    g_boardFps = seconds > 0 ? frames / seconds : 0;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

} // namespace

int main(int argc, char** argv)
{
    // A registry of its own: the default virtual board, one Camera Link camera.
    char dir[] = "/tmp/vh-bench-registry.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    setenv("VARNHOLT_REGISTRY_DIR", dir, 1);
    SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
    if (!g_producer.open()) {
        std::fprintf(stderr, "the producer did not open its stream over the virtual board\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("HandOverThroughEventGetData", BM_HandOverThroughEventGetData)
        ->UseManualTime()
        ->Iterations(5000);
    benchmark::RegisterBenchmark("HandOverThroughBareConditionVariable",
                                 BM_HandOverThroughBareConditionVariable)
        ->UseManualTime()
        ->Iterations(5000);
    // 50 x 200 frames: resident memory is compared over 10 000 frames.
    benchmark::RegisterBenchmark("FramesThroughGenTL_2048x2048", BM_FramesThroughGenTL)
        ->UseManualTime()
        ->Iterations(50);
    benchmark::RegisterBenchmark("MemcpyOfTheSameBytes_2048x2048", BM_MemcpyOfTheSameBytes)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FramesThroughTheBoardLibraryAlone_2048x2048",
                                 BM_FramesThroughTheBoardLibraryAlone)
        ->UseManualTime()
        ->Iterations(5);
    const bool measured = vhbench::RunBenchmarks();
    g_producer.close();

    const double ours = percentile(g_ours, 0.5), bare = percentile(g_bare, 0.5);
    std::printf(
        "\nHand-over, median: GenTL %.1f us, bare condition variable %.1f us, ratio %.2f (goal <= 1.5)\n",
        ours / 1e3, bare / 1e3, bare > 0 ? ours / bare : 0.0);
    std::printf("Hand-over, 99th percentile: GenTL %.1f us, bare condition variable %.1f us\n",
                percentile(g_ours, 0.99) / 1e3, percentile(g_bare, 0.99) / 1e3);
    std::printf("2048x2048 Mono8: GenTL %.0f frames/s, memcpy into a ring of four %.0f frames/s (ratio %.2f, "
                "goal >= 0.8), board library "
                "alone %.0f frames/s (ratio %.2f, goal >= 0.9)\n",
                g_gentlFps, g_memcpyFps, g_memcpyFps > 0 ? g_gentlFps / g_memcpyFps : 0.0, g_boardFps,
                g_boardFps > 0 ? g_gentlFps / g_boardFps : 0.0);
    std::printf("2048x2048 Mono8, processor time per frame (all threads): GenTL %.1f us, board library alone "
                "%.1f us (GenTL adds %.1f us)\n",
                g_gentlCpuUs, g_boardCpuUs, g_gentlCpuUs - g_boardCpuUs);
    std::printf(
        "Steady state: %llu heap allocations over %llu frames in all, %llu over %llu frames outside the "
        "virtual "
        "board and its driver (goal 0 per frame); resident %ld KiB before, %ld KiB after those %llu frames\n",
        static_cast<unsigned long long>(g_steadyAllocations), static_cast<unsigned long long>(g_steadyFrames),
        static_cast<unsigned long long>(g_oursAllocations),
        static_cast<unsigned long long>(kFramesOutsideTheBoard), g_rssBefore, g_rssAfter,
        static_cast<unsigned long long>(g_steadyFrames));
    return measured ? 0 : 1;
}
