// Latency of one delivered buffer: a new-buffer record pushed into the fixture producer, through the
// event thread to its handler, which reads the image (data, width, height, format, stride) and queues
// the buffer again; beside a bare condition-variable hand-off between two threads. Prints the median
// and 99th percentile of both and the ratio of the medians.
#include "vh_bench_reporter.h"

#include "GenTLEvent.h"
#include "GenTLImage.h"
#include "fixture_modules.h"
#include "vh_bench_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace GenTL;

struct Samples {
    std::vector<double> ns;
    // Sorts a copy, so the samples keep their recorded order, and rounds the rank down: with 20000
    // samples, 0.5 gives index 9999 and 0.99 gives 19799. p must lie in 0 to 1. Without samples
    // the result is 0, which main takes as nothing to compare.
    double Percentile(double p)
    {
        if (ns.empty())
            return 0;
        std::vector<double> sorted = ns;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(p * double(sorted.size() - 1))];
    }
};

Samples g_delivery, g_handOff;

// The handler finished: the pushing thread waits for this.
struct Done {
    // Publishes the plain field at: the finishing thread writes at first and then stores the flag
    // with release, and the waiting thread reads at only after an acquire load has seen true.
    std::atomic<bool> flag{false};
    Clock::time_point at;
};

void Delivery(benchmark::State& state)
{
    const std::string path = FIXTURE_PRODUCER;
    auto library = std::make_shared<CGenTLLibrary>(std::wstring(path.begin(), path.end()));
    // RTLD_NOLOAD only finds a module that is already loaded, so the library has to be constructed
    // first. The controls reached this way then belong to the same producer instance that the
    // library calls.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    fixture::Modules* modules = reinterpret_cast<FixtureModulesFn>(dlsym(module, "FixtureModules"))();
    // Gives back only the reference taken by the dlopen above; the library's own load keeps the
    // module mapped.
    dlclose(module);
    fixture::Module* stream = modules->AddModule("Stream0");
    BUFFER_HANDLE buffer = nullptr;
    // 307200 bytes, one for each pixel of the 640 x 480 image described below.
    library->DSAllocAndAnnounceBuffer(stream, 640 * 480, nullptr, &buffer);
    modules->SetBufferInfo(buffer, BUFFER_INFO_WIDTH, 640);
    modules->SetBufferInfo(buffer, BUFFER_INFO_HEIGHT, 480);
    modules->SetBufferInfo(buffer, BUFFER_INFO_PIXELFORMAT, 0x01080001);
    modules->SetBufferInfo(buffer, BUFFER_INFO_XPADDING, 0);

    Done done;
    CGenTLEvent* self = nullptr;
    CGenTLEvent event(library, stream, EVENT_NEW_BUFFER, [&] {
        size_t size = 0;
        BUFFER_HANDLE delivered;
        // The new-buffer event data starts with the buffer handle, so copying the leading bytes is
        // enough and assumes no alignment.
        std::memcpy(&delivered, self->GetData(size), sizeof delivered);
        CGenTLImage image(delivered, stream, library);
        benchmark::DoNotOptimize(image.GetData());
        benchmark::DoNotOptimize(image.GetWidth());
        benchmark::DoNotOptimize(image.GetHeight());
        benchmark::DoNotOptimize(image.GetPixelFormat());
        benchmark::DoNotOptimize(image.GetStride());
        library->DSQueueBuffer(stream, delivered);
        // Stamped after the buffer is queued again, so the latency covers the whole handler.
        done.at = Clock::now();
        done.flag.store(true, std::memory_order_release);
    });
    // The handler reaches the event through this pointer, so it must be set before Start lets the
    // handler run.
    self = &event;
    event.Start();
    for (auto _ : state) {
        // Cleared before the push; clearing it afterwards could wipe out a handler that had
        // already finished, and the loop below would never end.
        done.flag = false;
        const auto start = Clock::now();
        modules->PushNewBuffer(stream, buffer);
        while (!done.flag.load(std::memory_order_acquire))
            std::this_thread::yield();
        // The end time comes from the handler, so the delay until this thread notices the flag is
        // not counted.
        const double ns = std::chrono::duration<double, std::nano>(done.at - start).count();
        g_delivery.ns.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
    }
    // The handler uses locals of this function, so its thread is stopped before they go and before
    // the fixture is reset.
    event.Stop();
    modules->Reset();
}

void HandOff(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false, exit = false;
    Done done;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // The predicate covers a notification sent before the wait began as well as a spurious
            // wake-up.
            wake.wait(lock, [&] { return pending || exit; });
            if (exit)
                return;
            pending = false;
            done.at = Clock::now();
            done.flag.store(true, std::memory_order_release);
        }
    });
    for (auto _ : state) {
        done.flag = false;
        const auto start = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending = true;
        }
        wake.notify_one();
        while (!done.flag.load(std::memory_order_acquire))
            std::this_thread::yield();
        const double ns = std::chrono::duration<double, std::nano>(done.at - start).count();
        g_handOff.ns.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
    }
    {
        // Set under the mutex, so the worker cannot miss it between testing the predicate and
        // going to sleep, which would leave join waiting for ever.
        std::lock_guard<std::mutex> lock(mutex);
        exit = true;
    }
    wake.notify_one();
    worker.join();
}

// Manual time takes the seconds given to SetIterationTime. The fixed count gives both benchmarks
// equally many samples, about 200 of them above the 99th percentile.
BENCHMARK(Delivery)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(HandOff)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const double deliveryMedian = g_delivery.Percentile(0.5), handOffMedian = g_handOff.Percentile(0.5);
    std::printf("delivery: median %.1f us, 99th percentile %.1f us\n", deliveryMedian / 1000,
                g_delivery.Percentile(0.99) / 1000);
    std::printf("hand-off: median %.1f us, 99th percentile %.1f us\n", handOffMedian / 1000,
                g_handOff.Percentile(0.99) / 1000);
    if (deliveryMedian > 0 && handOffMedian > 0)
        std::printf("delivery/hand-off median ratio %.2f (goal: at most 2)\n",
                    deliveryMedian / handOffMedian);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
