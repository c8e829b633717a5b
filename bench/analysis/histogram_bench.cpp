// CHistogram::Calculate over whole 2048 x 2048 images (Mono8, Mono12 in 16 bits, RGB8) beside OpenCV's
// calcHist on one thread (per channel for RGB8); prints the ratios.
#include "histogram/Histogram.h"

#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <random>
#include <vector>

namespace {

// Runs two implementations over the same pseudo-random pixels and compares their wall times. Noise
// builds the image, the Ours and OpenCV templates each time one library on it, and the thin 8 and
// 16 bit functions fix the sample type for registration. main looks the times up by benchmark name
// after the run, so the names registered and those in its rows table must agree. The goals are
// only printed; the exit status depends on whether the run was measured.
constexpr int kSide = 2048;

// The fixed seed gives both sides identical pixels. Values stay below limit, so a depth of 12
// yields 0 to 4095 and each sample has a bin.
template <typename Sample> std::vector<Sample> Noise(size_t count, unsigned limit)
{
    std::vector<Sample> v(count);
    std::mt19937 rng(11);
    for (auto& s : v)
        s = static_cast<Sample>(rng() % limit);
    return v;
}

// depth counts the significant bits, not the storage: Mono12 is 12 here but travels in uint16_t,
// so Sample must be wide enough for it.
struct Case {
    int planes;
    int depth;
};

template <typename Sample> void Ours(benchmark::State& state, Case c)
{
    const auto data = Noise<Sample>(size_t(kSide) * kSide * c.planes, 1u << c.depth);
    Varnholt::CHistogram histogram;
    histogram.SetData(data.data());
    histogram.SetSize(kSide, kSide);
    histogram.SetBitDepth(static_cast<uint8_t>(c.depth));
    histogram.SetPlaneCount(static_cast<uint8_t>(c.planes));
    histogram.SetShift(0);
    for (auto _ : state) {
        histogram.Calculate(0, 0, kSide, kSide);
        benchmark::DoNotOptimize(histogram.GetPlane(0).data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * c.planes * int64_t(sizeof(Sample)));
}

template <typename Sample> void OpenCV(benchmark::State& state, Case c)
{
    cv::setNumThreads(1);
    auto data = Noise<Sample>(size_t(kSide) * kSide * c.planes, 1u << c.depth);
    const int type = CV_MAKETYPE(sizeof(Sample) == 1 ? CV_8U : CV_16U, c.planes);
    // The Mat only wraps the vector's memory, so data must outlive it.
    cv::Mat image(kSide, kSide, type, data.data());
    const int bins = 1 << c.depth;
    // calcHist excludes the upper bound: with 8 bits the range 0 to 256 over 256 bins gives each
    // value its own bin.
    const float range[] = {0, float(bins)};
    const float* ranges[] = {range};
    cv::Mat hist;
    for (auto _ : state) {
        for (int channel = 0; channel < c.planes; ++channel) {
            // Without the accumulate flag each call starts from zero, so hist can be reused across
            // channels and iterations.
            cv::calcHist(&image, 1, &channel, cv::Mat(), hist, 1, &bins, ranges);
            benchmark::DoNotOptimize(hist.data);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * c.planes * int64_t(sizeof(Sample)));
}

// BENCHMARK_CAPTURE pastes the function's name into an identifier, which a template such as
// Ours<uint8_t> would break.
void Ours8(benchmark::State& state, Case c)
{
    Ours<uint8_t>(state, c);
}
void Ours16(benchmark::State& state, Case c)
{
    Ours<uint16_t>(state, c);
}
void OpenCV8(benchmark::State& state, Case c)
{
    OpenCV<uint8_t>(state, c);
}
void OpenCV16(benchmark::State& state, Case c)
{
    OpenCV<uint16_t>(state, c);
}

BENCHMARK_CAPTURE(Ours8, Mono8, Case{1, 8})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCV8, Mono8, Case{1, 8})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours16, Mono12, Case{1, 12})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCV16, Mono12, Case{1, 12})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours8, RGB8, Case{3, 8})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCV8, RGB8, Case{3, 8})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const struct {
        const char* ours;
        const char* theirs;
        const char* text;
        double goal;
    } rows[] = {{"Ours8/Mono8", "OpenCV8/Mono8", "Mono8", 1.0},
                {"Ours16/Mono12", "OpenCV16/Mono12", "Mono12 in 16 bits", 1.0},
                {"Ours8/RGB8", "OpenCV8/RGB8", "RGB8 (three planes)", 1.2}};
    for (const auto& row : rows) {
        const double ours = reporter.time(row.ours), theirs = reporter.time(row.theirs);
        // Skips a pair lacking a positive time, which also avoids dividing by zero. Below 1.0
        // means Calculate was faster.
        if (ours > 0 && theirs > 0)
            std::printf("CHistogram::Calculate %s 2048x2048: %.2fx OpenCV calcHist's time (goal <= %.1f)\n",
                        row.text, ours / theirs, row.goal);
    }
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
