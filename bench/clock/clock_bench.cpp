// The OS layer's nanosecond clock read beside clock_gettime(CLOCK_MONOTONIC), with the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vhl_os.h"

namespace {

void BM_ClockGettimeMonotonic(benchmark::State& state)
{
    timespec now{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t ns = uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
        benchmark::DoNotOptimize(ns);
    }
}
BENCHMARK(BM_ClockGettimeMonotonic);

void BM_VhlTimeNsGet(benchmark::State& state)
{
    uint64_t ns = 0;
    for (auto _ : state) {
        VHL_TimeNsGet(&ns);
        benchmark::DoNotOptimize(ns);
    }
}
BENCHMARK(BM_VhlTimeNsGet);

// Conversion of a raw counter at a typical counter frequency, the path that driver
// event stamps take.
void BM_VhlTicksToNs(benchmark::State& state)
{
    uint64_t ticks = 123456789012345ull, ns = 0;
    for (auto _ : state) {
        VHL_TicksToNs(ticks++, 10000000ull, &ns);
        benchmark::DoNotOptimize(ns);
    }
}
BENCHMARK(BM_VhlTicksToNs);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    double anchor = reporter.time("BM_ClockGettimeMonotonic");
    double ours = reporter.time("BM_VhlTimeNsGet");
    if (anchor > 0 && ours > 0)
        std::printf("ratio VHL_TimeNsGet / clock_gettime(CLOCK_MONOTONIC): %.2f\n", ours / anchor);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
