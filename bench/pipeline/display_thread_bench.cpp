// The capture display thread's work on one 2048 x 2048 Mono8 frame: an image from the pool, the
// deep copy of the delivered frame, its description to the display library and ImageSet on a
// Direct3D display, beside memcpy of the same bytes. The library's own drawing is kept out (the
// display lock is held while the loop runs) and is measured by the display library's benchmark.
#include "CKDLDisplayRaii.h"
#include "CKDLImageRaii.h"
#include "CKDLRaii.h"
#include "ImagePool.h"
#include "vh_bench_memcpy.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_bench_window.h"
#include "vh_bench_xvfb.h"

#include <KivoApi/CImage.h>

#include <benchmark/benchmark.h>

using Varnholt::KivoApi::CImage;

namespace {

constexpr uint32_t kSide = 2048;

void DisplayThreadWork(benchmark::State& state)
{
    auto library = CKDLRaii::GetInstance(KDL_GRAPHICS_D3D9);
    vhbench::BenchWindow window("pipeline_display_bench", 1, 1000, 1000);
    CKDLDisplayRaii display;
    const uint64_t hwnd = window.hwnd();
    display.ParameterSet(KDL_DISPLAY_INIT_WINDOW, &hwnd);
    if (display.Init() != KDL_OK) {
        state.SkipWithError("the display did not initialise");
        return;
    }
    CImage source(kSide, kSide, Varnholt::KivoApi::Mono8);
    auto* bytes = static_cast<uint8_t*>(source.GetData());
    for (size_t i = 0; i < source.GetByteCount(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13);
    CImagePool pool;
    CKDLImageRaii a, b;
    KDL_IMAGE_HANDLE next = a;
    std::shared_ptr<CImage> current;
    uint32_t locked = 0;
    KDL_TryLock(display.GetHandle(), &locked);
    for (auto _ : state) {
        std::shared_ptr<CImage> copy = pool.Get();
        copy->DeepCopy(source);
        CKDLImageRaii::ToKDL(*copy, next);
        KDL_IMAGE_HANDLE previous = nullptr;
        display.ImageSet(next, &previous);
        next = previous ? previous : (next == static_cast<KDL_IMAGE_HANDLE>(a) ? b : a);
        current = std::move(copy);
        bytes[0] ^= 1;
    }
    uint32_t unlocked = 0;
    KDL_Unlock(display.GetHandle(), &unlocked);
    display.ImageSet(nullptr, nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// The anchor moves the same bytes into a ring of two frames, as the loop copies into two pool images
// by turns.
void Anchor(benchmark::State& state)
{
    vhbench::MemcpyFramesIntoRing(state, size_t(kSide) * kSide, 2);
}

} // namespace

int main(int argc, char** argv)
{
    vhbench::RequireDisplay(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("DisplayThread/frame", DisplayThreadWork)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DisplayThread/memcpy", Anchor)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    vhbench::PrintRatio("DisplayThread/frame", reporter.time("DisplayThread/frame/real_time"),
                        "DisplayThread/memcpy", reporter.time("DisplayThread/memcpy/real_time"), "<= 1.3");
    return measured ? 0 : 1;
}
