// Images per second of 2048 x 2048 Mono8 from the virtual board (no frame gap) through the producer
// and CAcqEngine to a test observer, the frame-rate meter and the image counter, beside memcpy of the
// same bytes; and the process's resident memory before and after 10 000 frames.
#include "AcqEngine.h"
#include "Framerate.h"
#include "ImageCounter.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "Stream.h"
#include "TLFactory.h"

#include "vh_bench_memcpy.h"
#include "vh_bench_memory.h"
#include "vh_bench_registry.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_virtual_acquisition.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

constexpr uint32_t kSide = 2048;

// Counts the images and checks their size; lets them go at once.
class CountingObserver : public IImageObserver {
public:
    void Update(Varnholt::KivoApi::CImagePtr image) override
    {
        const bool right = image->GetWidth() == kSide && image->GetHeight() == kSide && image->GetData();
        image.Release();
        std::lock_guard<std::mutex> lock(mutex);
        wrongSize += !right;
        ++delivered;
        arrived.notify_all();
    }
    bool WaitFor(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return delivered >= count; });
    }
    uint64_t Delivered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    uint64_t delivered = 0;
    uint64_t wrongSize = 0;
};

// The board's camera opened, an engine over its stream with the observer and both meters attached.
struct Pipeline {
    std::unique_ptr<CDeviceW> device;
    std::shared_ptr<CStream> stream;
    std::shared_ptr<CAcqEngine> engine;
    CountingObserver observer;
    CFramerate framerate;
    CImageCounter counter;

    bool Open()
    {
        auto factory = CTLFactory::GetInstance();
        factory->UpdateDeviceList();
        const auto locations = factory->GetDeviceList();
        if (locations.empty())
            return false;
        device = factory->OpenDevice(locations.front(), GenTL::DEVICE_ACCESS_CONTROL);
        CDevice& dev = *device->GetDevice();
        dev.GetPort()->SetInt32("Width", kSide);
        dev.GetPort()->SetInt32("Height", kSide);
        stream = std::shared_ptr<CStream>(dev.OpenStream(0));
        engine = CAcqEngine::Create(stream, device->GetDevice());
        engine->Attach(&observer);
        engine->Attach(&framerate);
        engine->Attach(&counter);
        counter.ResetCount();
        vhkd::vboard::setFrameInterval(0, 0, 0);
        engine->Start();
        return true;
    }
    void Close()
    {
        if (!engine)
            return;
        engine->Stop();
        engine->SetObservers({});
        engine.reset();
        stream.reset();
        device.reset();
    }
};

void Run(benchmark::State& state, bool memory)
{
    Pipeline pipeline;
    try {
        if (!pipeline.Open()) {
            state.SkipWithError("the walk found no device");
            return;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    pipeline.observer.WaitFor(20); // past the start and the first allocations
    uint64_t next = pipeline.observer.Delivered() + 1;
    const long before = vhbench::ResidentKiB();
    for (auto _ : state)
        if (!pipeline.observer.WaitFor(next++)) {
            state.SkipWithError("images stopped arriving");
            break;
        }
    const long after = vhbench::ResidentKiB();
    pipeline.Close();
    state.counters["wrong_size"] = double(pipeline.observer.wrongSize);
    if (memory)
        state.counters["rss_growth_KiB"] = double(after - before);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
    state.SetItemsProcessed(state.iterations());
}

void Engine2048(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(Engine2048)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void Engine2048Memory(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(Engine2048Memory)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor moves the same bytes into a ring of three frames, as the engine announces three buffers.
void Memcpy2048(benchmark::State& state)
{
    vhbench::MemcpyFramesIntoRing(state, size_t(kSide) * kSide, 3);
}
BENCHMARK(Memcpy2048)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // the meters' timers
    benchmark::Initialize(&argc, argv);
    // A private registry for the virtual board; the producer from the build's program folder.
    if (!vhbench::UsePrivateRegistry("pipeline-engine"))
        return 1;
    setenv("GENICAM_GENTL64_PATH", PRODUCER_DIR, 1);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const double images = reporter.time("Engine2048/iterations:300/real_time");
    const double copy = reporter.time("Memcpy2048/real_time");
    if (images > 0 && copy > 0)
        std::printf("2048x2048 images through CAcqEngine, an observer and both meters: %.2fx memcpy's frame "
                    "rate (goal >= 0.5)\n",
                    copy / images);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
