// Tap-reordering kernels on 4096 x 3072 images at every mode and depth, each beside memcpy of the
// same bytes and the plain per-pixel reference, timed in the same run (in the thread's processor time); the
// line mirror on its own.
//
// A kernel writes every byte twice (work buffer, then the copy back); kernels that copy back in
// blocks of lines kept in cache cross memory about once each way, as memcpy does. Counters: x_memcpy = memcpy
// time / kernel time, x_scalar = reference time / kernel time, each the ratio of the medians of runs made
// side by side (every kernel run is followed by a memcpy run). A summary with both ratios is printed at the
// end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <time.h>

#include "sxn_tap_kernels.h"
#include "vh_bench_run.h"

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3072;

unsigned bytesOf(uint32_t mode, uint32_t bpp)
{
    switch (mode) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
    case 15:
        return 16;
    case 13:
        return 24;
    case 17:
        return bpp;
    default:
        return 8;
    }
}

SxnTapGeometry geometry(uint32_t mode, uint32_t bpp)
{
    const uint32_t bits = bytesOf(mode, bpp);
    return {kWidth, kHeight, uint64_t(kWidth) * bits / 8, bits};
}

// Processor time of the calling thread: time the thread waited for a processor does not count,
// so that kernel and memcpy compare fairly on a machine shared with other work.
double threadNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

template <typename F> double timeNs(F&& f)
{
    const double a = threadNs();
    f();
    return threadNs() - a;
}

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
}

struct Row {
    double xMemcpy;
    double xScalar;
};
std::map<std::string, Row>& summary()
{
    static std::map<std::string, Row> rows;
    return rows;
}

void BM_Reorder(benchmark::State& state)
{
    const auto mode = static_cast<uint32_t>(state.range(0));
    const auto bpp = static_cast<uint32_t>(state.range(1));
    const SxnTapGeometry g = geometry(mode, bpp);
    const size_t size = size_t(g.ulHeight) * g.ullStride;
    std::vector<uint8_t> image(size), work(std::max<uint64_t>(SXN_TapWorkSize(mode, g), 1)), copy(size),
        out(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    std::memset(work.data(), 0, work.size());
    std::memset(copy.data(), 0, copy.size());

    auto kernel = [&] {
        SXN_TapRun(mode, g, image.data(), work.data());
        benchmark::ClobberMemory();
    };
    auto copyAll = [&] {
        std::memcpy(copy.data(), image.data(), size);
        benchmark::DoNotOptimize(copy.data());
    };
    // On a shared machine the speed available changes from one moment to the next: each kernel run
    // is timed next to a memcpy run (and the slow reference next to a kernel run), and the ratios
    // are taken between the medians of runs made side by side.
    std::vector<double> referenceNs, kernelBeside;
    for (int i = 0; i < 3; ++i) {
        referenceNs.push_back(timeNs([&] {
            SXN_TapReference(mode, g, image.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }));
        kernelBeside.push_back(timeNs(kernel));
    }
    std::vector<double> kernelNs, memcpyNs;
    for (auto _ : state) {
        const double k = timeNs(kernel);
        state.SetIterationTime(k * 1e-9);
        kernelNs.push_back(k);
        memcpyNs.push_back(timeNs(copyAll));
    }
    const double xMemcpy = median(memcpyNs) / median(kernelNs);
    const double xScalar = median(referenceNs) / median(kernelBeside);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["x_memcpy"] = xMemcpy;
    state.counters["x_scalar"] = xScalar;
    char name[64];
    std::snprintf(name, sizeof name, "mode %2u, %2u bits", mode, g.ulBitsPerPixel);
    summary()[name] = {xMemcpy, xScalar};
}

void modes(benchmark::internal::Benchmark* b)
{
    for (int mode = 1; mode <= 19; ++mode) {
        if (mode == 17)
            continue;
        b->Args({mode, 8});
    }
}

void mirror(benchmark::internal::Benchmark* b)
{
    for (int bpp : {8, 12, 16, 24, 32})
        b->Args({17, bpp});
}

BENCHMARK(BM_Reorder)->Apply(modes)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_Reorder)
    ->Name("BM_LineMirror")
    ->Apply(mirror)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const bool measured = vhbench::RunBenchmarks();
    benchmark::Shutdown();
    std::printf("\nTap reordering on %ux%u images (goal: every mode >= 0.45x memcpy, 24-bit modes >= 0.40x, "
                "and >= 4x the reference)\n",
                kWidth, kHeight);
    for (const auto& [name, row] : summary())
        std::printf("  %s  %.2fx memcpy  %.1fx reference\n", name.c_str(), row.xMemcpy, row.xScalar);
    return measured ? 0 : 1;
}
