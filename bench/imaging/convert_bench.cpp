// RGB and grey conversions of the imaging library on a 4096 x 3072 image, beside OpenCV's cvtColor on one
// thread and memcpy of the output's bytes.
#include "krt_convert.h"
#include "ratio_reporter.h"
#include "vh_bench_run.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

// Times each pixel conversion in a table three ways: through the KRT library, through OpenCV, and
// as a plain memcpy of the output's size. main registers the three runs for each table row, runs
// them under a reporter that keeps the best time per name, then prints the KRT time divided by the
// OpenCV time and by the memcpy time. The same name strings link registration to the ratios, so
// both places must build them alike.
constexpr uint32_t kWidth = 4096, kHeight = 3072;

struct Case {
    const char* name;
    uint32_t from, to, inBpp, outBpp;
    int cvCode;
};

// The byte counts size the buffers, so they must match the formats: RGB24_to_RGB16 reads 4096 *
// 3072 * 3 = 37,748,736 bytes and gets 25,165,824 for its output. A new row needs no other change,
// as main works through whatever the table holds.
const Case kCases[] = {
    {"RGB24_to_BGR24", KRT_RGB24, KRT_BGR24, 3, 3, cv::COLOR_RGB2BGR},
    {"RGB24_to_Y8", KRT_RGB24, KRT_Y8, 3, 1, cv::COLOR_RGB2GRAY},
    {"Y8_to_RGB24", KRT_Y8, KRT_RGB24, 1, 3, cv::COLOR_GRAY2RGB},
    {"RGB24_to_BGRX32", KRT_RGB24, KRT_BGRX32, 3, 4, cv::COLOR_RGB2BGRA},
    {"BGRX32_to_RGB24", KRT_BGRX32, KRT_RGB24, 4, 3, cv::COLOR_BGRA2RGB},
    {"RGB24_to_RGB16", KRT_RGB24, KRT_RGB16, 3, 2, cv::COLOR_RGB2BGR565},
};

std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    // The fixed seed gives KRT and OpenCV identical input for a case, on every repetition.
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of a generator modulo 2^32 repeat after
        // very few steps.
        b = uint8_t(x >> 16);
    }
    return v;
}

// Our conversion into a caller's buffer (the output keeps it: KRT_FLAG_LOCKED), one strip for the image.
void BM_Krt(benchmark::State& state, const Case& c)
{
    KRT_Init();
    std::vector<uint8_t> in = pattern(size_t(kWidth) * kHeight * c.inBpp);
    // Zero-filling touches the output's pages here, before the timed loop.
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * c.outBpp);
    const uint32_t hin = KRT_image_create(), hout = KRT_image_create();
    KRT_image_set_parameter(hin, KRT_PARAM_TYPE, c.from);
    KRT_image_set_parameter(hin, KRT_PARAM_WIDTH, kWidth);
    KRT_image_set_parameter(hin, KRT_PARAM_HEIGHT, kHeight);
    KRT_image_set_parameter(hin, KRT_PARAM_STRIP_LINES, kHeight);
    KRT_image_set_parameter(hin, KRT_PARAM_ALIGNMENT, 1);
    KRT_image_set_ptr(hin, KRT_PTR_DATA, in.data());
    KRT_image_set_flags(hin, KRT_FLAG_NOT_OWNED, 1);
    KRT_image_set_ptr(hout, KRT_PTR_DATA, out.data());
    // What the buffer holds: the library writes no larger image into a caller's buffer.
    KRT_image_set_parameter(hout, KRT_PARAM_TOTAL_BYTES, uint32_t(out.size()));
    KRT_image_set_flags(hout, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    for (auto _ : state) {
        if (KRT_image_convert(hin, hout, c.to, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, KRT_STRIP_PROCESS) !=
            0) {
            // SkipWithError does not leave a range-based loop by itself; the break does.
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The rate counts input bytes, while the memcpy run counts output bytes (3 against 1 per pixel
    // for RGB24_to_Y8). The printed ratios use times, not these rates.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    KRT_image_destroy(hin);
    KRT_image_destroy(hout);
}

void BM_OpenCV(benchmark::State& state, const Case& c)
{
    cv::setNumThreads(1);
    std::vector<uint8_t> in = pattern(size_t(kWidth) * kHeight * c.inBpp);
    cv::Mat src(int(kHeight), int(kWidth), CV_8UC(int(c.inBpp)), in.data());
    // OpenCV stores a 565 pixel as two 8-bit channels, so dst already has the type cvtColor wants
    // and is not reallocated.
    const int outChannels = c.outBpp == 2 ? 2 : int(c.outBpp);
    cv::Mat dst(int(kHeight), int(kWidth), CV_8UC(outChannels));
    cv::cvtColor(src, dst, c.cvCode); // first touch of the output outside the timing
    for (auto _ : state) {
        cv::cvtColor(src, dst, c.cvCode);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Memcpy(benchmark::State& state, const Case& c)
{
    std::vector<uint8_t> in = pattern(size_t(kWidth) * kHeight * c.outBpp);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

} // namespace

int main(int argc, char** argv)
{
    for (const auto& c : kCases) {
        benchmark::RegisterBenchmark((std::string("KRT/") + c.name).c_str(), BM_Krt, c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("OpenCV/") + c.name).c_str(), BM_OpenCV, c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), BM_Memcpy, c)
            ->Unit(benchmark::kMillisecond);
    }
    std::vector<char*> args = withRepetitions(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    for (const auto& c : kCases) {
        reporter.ratio(std::string("KRT/") + c.name, std::string("OpenCV/") + c.name);
        reporter.ratio(std::string("KRT/") + c.name, std::string("memcpy/") + c.name);
    }
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
