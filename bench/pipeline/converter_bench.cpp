// CImageConverter demosaicing a 2048 x 2048 BayerRG8 image into BGR8, beside OpenCV's cvtColor on one
// thread; prints the ratio.
#include "ImageConverter.h"

#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

#include <KivoApi/CImage.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace Varnholt::KivoApi;

// Width and height alike, so one BGR8 result is 2048 * 2048 * 3 = 12 582 912 bytes.
constexpr uint32_t kSide = 2048;

// The fixed seed gives the same bytes on each call, so both benchmarks convert the same mosaic.
std::vector<uint8_t> Mosaic()
{
    std::vector<uint8_t> v(size_t(kSide) * kSide);
    std::mt19937 rng(7);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

void Converter(benchmark::State& state)
{
    std::vector<uint8_t> bytes = Mosaic();
    // bytes is declared before source and so outlives it, which matters if the image refers to
    // that memory.
    CImage source(kSide, kSide, BayerRG8, bytes.data());
    CImage out;
    CImageConverter converter;
    converter.SetTargetPixelFormat(BGR8);
    converter.Convert(out, source); // the destination's memory once, outside the timing
    for (auto _ : state) {
        converter.Convert(out, source);
        benchmark::DoNotOptimize(out.GetData());
        benchmark::ClobberMemory();
    }
    // Counts output bytes, three per pixel, as the OpenCV run does, so the two throughput figures
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}
BENCHMARK(Converter)->Unit(benchmark::kMillisecond);

void OpenCV(benchmark::State& state)
{
    cv::setNumThreads(1);
    std::vector<uint8_t> bytes = Mosaic();
    const int side = static_cast<int>(kSide);
    // The Mat wraps bytes without copying them, so the vector must live as long as src.
    cv::Mat src(side, side, CV_8UC1, bytes.data());
    // The first cvtColor allocates dst; calls in the loop find the size and type unchanged and
    // reuse that memory.
    cv::Mat dst;
    // OpenCV names a mosaic by its second line: an RG mosaic is its BG.
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}
BENCHMARK(OpenCV)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    // These names must match the registered function names. A benchmark left out by a filter has
    // no positive time, and then no ratio is printed.
    const double ours = reporter.time("Converter"), theirs = reporter.time("OpenCV");
    if (ours > 0 && theirs > 0)
        std::printf(
            "CImageConverter BayerRG8 -> BGR8 2048x2048: %.2fx OpenCV cvtColor's time (goal <= 1.2)\n",
            ours / theirs);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
