// Images per second of 2048 x 2048 Mono8 from the virtual board (no frame gap) through the producer
// and the consumer library: the stream's new-buffer event thread wraps each buffer in a delivered
// image and queues it again, as an image pipeline does. The anchor copies the same bytes with memcpy.
#include "Device.h"
#include "GenTLEvent.h"
#include "GenTLImage.h"
#include "GenTLPort.h"
#include "Stream.h"
#include "TLFactory.h"

#include "vh_bench_memcpy.h"
#include "vh_bench_registry.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_virtual_acquisition.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using namespace GenTL;

constexpr uint32_t kSide = 2048;

// The opened device, its stream with four buffers, and the event thread that counts images.
struct Acquisition {
    std::unique_ptr<CDeviceW> device;
    std::unique_ptr<CStream> stream;
    std::vector<std::vector<uint8_t>> memory;
    std::vector<BUFFER_HANDLE> buffers;
    std::unique_ptr<CGenTLEvent> event;
    std::mutex mutex;
    std::condition_variable arrived;
    uint64_t delivered = 0;
    uint64_t wrongSize = 0;

    bool Open()
    {
        auto factory = CTLFactory::GetInstance();
        factory->UpdateDeviceList();
        const auto locations = factory->GetDeviceList();
        if (locations.empty())
            return false;
        device = factory->OpenDevice(locations.front(), DEVICE_ACCESS_CONTROL);
        CDevice& dev = *device->GetDevice();
        dev.GetPort()->SetInt32("Width", kSide);
        dev.GetPort()->SetInt32("Height", kSide);
        stream = dev.OpenStream(0);
        const size_t payload = stream->GetPayloadSize();
        memory.assign(4, std::vector<uint8_t>(payload));
        for (auto& m : memory)
            buffers.push_back(stream->AnnounceBuffer(m.data(), &m, m.size()));
        for (BUFFER_HANDLE b : buffers)
            stream->QueueBuffer(b);
        auto library = stream->GetGenTLLibrary();
        event =
            std::make_unique<CGenTLEvent>(library, stream->GetHandle(), EVENT_NEW_BUFFER, [this, library] {
                size_t size = 0;
                const auto* data = static_cast<const EVENT_NEW_BUFFER_DATA*>(event->GetData(size));
                CGenTLImage image(data->BufferHandle, stream->GetHandle(), library);
                const bool right = image.GetWidth() == kSide && image.GetHeight() == kSide && image.GetData();
                stream->QueueBuffer(data->BufferHandle);
                std::lock_guard<std::mutex> lock(mutex);
                wrongSize += !right;
                ++delivered;
                arrived.notify_all();
            });
        event->Start();
        vhkd::vboard::setFrameInterval(0, 0, 0);
        stream->AcquisitionStart(GENTL_INFINITE);
        return true;
    }
    void Close()
    {
        if (!stream)
            return;
        stream->AcquisitionStop();
        event->Stop();
        event.reset();
        stream->FlushBuffersToDiscardQueue();
        for (BUFFER_HANDLE b : buffers)
            stream->RevokeBuffer(b);
        stream.reset();
        device.reset();
    }
    bool WaitFor(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return delivered >= count; });
    }
};

void Images2048(benchmark::State& state)
{
    Acquisition acquisition;
    try {
        if (!acquisition.Open()) {
            state.SkipWithError("the walk found no device");
            return;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    acquisition.WaitFor(2); // past the start
    uint64_t next;
    {
        std::lock_guard<std::mutex> lock(acquisition.mutex);
        next = acquisition.delivered + 1;
    }
    for (auto _ : state)
        if (!acquisition.WaitFor(next++)) {
            state.SkipWithError("images stopped arriving");
            break;
        }
    acquisition.Close();
    state.counters["wrong_size"] = double(acquisition.wrongSize);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Images2048)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor moves the same bytes into a ring of four frames, as the board fills four buffers.
void Memcpy2048(benchmark::State& state)
{
    vhbench::MemcpyFramesIntoRing(state, size_t(kSide) * kSide, 4);
}
BENCHMARK(Memcpy2048)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // A private registry for the virtual board; the producer from the build's program folder.
    if (!vhbench::UsePrivateRegistry("consumer-stream"))
        return 1;
    setenv("GENICAM_GENTL64_PATH", PRODUCER_DIR, 1);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const double images = reporter.time("Images2048/iterations:200/real_time");
    const double copy = reporter.time("Memcpy2048/real_time");
    if (images > 0 && copy > 0)
        std::printf(
            "2048x2048 images through producer and consumer: %.2fx memcpy's frame rate (goal >= 0.5)\n",
            copy / images);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
