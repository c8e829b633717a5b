// Demosaicing, YUV 4:2:2 to BGR24 and scaling of the imaging library on 4096 x 3072 images and the DIB conversion
// of 1920 x 1080 frames, beside OpenCV on one thread (cvtColor, resize with INTER_LINEAR and INTER_AREA, flip).
#include "krt_bayer.h"
#include "krt_convert.h"
#include "krt_process.h"
#include "ratio_reporter.h"
#include "vh_bench_run.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <vector>

namespace {

// Times demosaicing, YUV conversion, scaling, binning and bitmap conversion in KRT, each beside an
// OpenCV counterpart. pairs() builds a list of named function pairs; runKrt and runCv supply the
// input, the output and the timed loop around the operation each pair hands them. main registers
// both halves of each pair under prefixed names and, after the run, prints the KRT time over the
// OpenCV time. Input bytes come from a fixed seed, so both sides process the same data.
constexpr uint32_t kWidth = 4096, kHeight = 3072;

std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

// An image over a caller's buffer, one strip for every line.
uint32_t describe(uint32_t type, uint32_t w, uint32_t h, std::vector<uint8_t>& buffer)
{
    // The handle only borrows the buffer, so the vector must outlive it and must hold at least w *
    // h pixels of the given type. The caller destroys the handle.
    const uint32_t img = KRT_image_create();
    KRT_image_set_parameter(img, KRT_PARAM_TYPE, type);
    KRT_image_set_parameter(img, KRT_PARAM_WIDTH, w);
    KRT_image_set_parameter(img, KRT_PARAM_HEIGHT, h);
    KRT_image_set_parameter(img, KRT_PARAM_STRIP_LINES, h);
    KRT_image_set_parameter(img, KRT_PARAM_ALIGNMENT, 1);
    KRT_image_set_ptr(img, KRT_PTR_DATA, buffer.data());
    KRT_image_set_flags(img, KRT_FLAG_NOT_OWNED, 1);
    return img;
}

// Our operation writing into a caller's buffer of outBytes.
void runKrt(benchmark::State& state, uint32_t type, uint32_t w, uint32_t h, uint32_t inBpp, size_t outBytes,
            const std::function<uint32_t(uint32_t, uint32_t)>& op)
{
    KRT_Init();
    std::vector<uint8_t> in = pattern(size_t(w) * h * inBpp), out(outBytes);
    const uint32_t hin = describe(type, w, h, in);
    const uint32_t hout = KRT_image_create();
    KRT_image_set_ptr(hout, KRT_PTR_DATA, out.data());
    KRT_image_set_flags(hout, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    KRT_image_set_parameter(hout, KRT_PARAM_TOTAL_BYTES, uint32_t(outBytes));
    for (auto _ : state) {
        // Strip lines and output capacity are set again before each operation, so every iteration
        // starts from the same values whatever the previous one left in the handles.
        KRT_image_set_parameter(hin, KRT_PARAM_STRIP_LINES, h);
        KRT_image_set_parameter(hout, KRT_PARAM_TOTAL_BYTES, uint32_t(outBytes));
        if (op(hin, hout) != 0)
            state.SkipWithError("operation failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Only the lock is lifted before the handle is destroyed. KRT_FLAG_NOT_OWNED stays set, since
    // the vector frees that memory itself.
    KRT_image_set_flags(hout, KRT_FLAG_LOCKED, 0);
    KRT_image_destroy(hin);
    KRT_image_destroy(hout);
}

void runCv(benchmark::State& state, int w, int h, int inType, const std::function<void(const cv::Mat&, cv::Mat&)>& op)
{
    cv::setNumThreads(1);
    std::vector<uint8_t> in = pattern(size_t(w) * h * CV_ELEM_SIZE(inType));
    // dst starts empty. The untimed call below allocates it, and later calls reuse the memory
    // because size and type stay the same.
    cv::Mat src(h, w, inType, in.data()), dst;
    op(src, dst); // first touch of the output outside the timing
    for (auto _ : state) {
        op(src, dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

struct Pair {
    const char* name;
    std::function<void(benchmark::State&)> krt, cv;
};

std::vector<Pair> pairs()
{
    std::vector<Pair> p;
    p.push_back({"Bayer_bilinear_to_BGRX32",
                 [](benchmark::State& s) {
                     runKrt(s, KRT_RGGB32, kWidth, kHeight, 1, size_t(kWidth) * kHeight * 4, [](uint32_t i, uint32_t o) {
                         return KRT_BAY_RGGB32_to_BGRX32(i, o, KRT_BAYER_BILINEAR, KRT_BAYER_RGGB, KRT_STRIP_PROCESS);
                     });
                 },
                 [](benchmark::State& s) {
                     // OpenCV names a Bayer layout after the second and third pixels of the second
                     // row. With rows R G R G and G B G B these are B and G, so BayerBG is the
                     // RGGB layout used on the KRT side.
                     runCv(s, kWidth, kHeight, CV_8UC1,
                           [](const cv::Mat& a, cv::Mat& b) { cv::cvtColor(a, b, cv::COLOR_BayerBG2BGRA); });
                 }});
    p.push_back({"YUV422_to_BGR24",
                 [](benchmark::State& s) {
                     runKrt(s, KRT_YUV422, kWidth, kHeight, 2, size_t(kWidth) * kHeight * 3, [](uint32_t i, uint32_t o) {
                         return KRT_YUV422_to_BGR24(i, o, KRT_STRIP_PROCESS);
                     });
                 },
                 [](benchmark::State& s) {
                     runCv(s, kWidth, kHeight, CV_8UC2,
                           [](const cv::Mat& a, cv::Mat& b) { cv::cvtColor(a, b, cv::COLOR_YUV2BGR_YUY2); });
                 }});
    // The same bpp serves input and output, as scaling keeps the pixel type. The reductions change
    // the aspect ratio (about 2.13 across and 2.84 down); the enlargements are exactly 4 both
    // ways.
    const struct {
        const char* name;
        uint32_t type, inW, inH, outW, outH, bpp;
    } scales[] = {{"scale_Y8_down_1920x1080", KRT_Y8, kWidth, kHeight, 1920, 1080, 1},
                  {"scale_RGB24_down_1920x1080", KRT_RGB24, kWidth, kHeight, 1920, 1080, 3},
                  {"scale_Y8_up_from_1024x768", KRT_Y8, 1024, 768, kWidth, kHeight, 1},
                  {"scale_RGB24_up_from_1024x768", KRT_RGB24, 1024, 768, kWidth, kHeight, 3}};
    // The lambdas capture c by value because they run long after pairs() has returned and this
    // local array is gone.
    for (const auto& c : scales)
        p.push_back({c.name,
                     [c](benchmark::State& s) {
                         // Leaves four spare bytes per output line: the Y8 reduction gets 1920 *
                         // 1080 + 4 * 1080 = 2,077,920 bytes.
                         runKrt(s, c.type, c.inW, c.inH, c.bpp, size_t(c.outW) * c.outH * c.bpp + 4 * c.outH,
                                [c](uint32_t i, uint32_t o) { return KRT_IP_scale(i, o, c.outW, c.outH, KRT_STRIP_PROCESS); });
                     },
                     [c](benchmark::State& s) {
                         runCv(s, int(c.inW), int(c.inH), c.bpp == 1 ? CV_8UC1 : CV_8UC3, [c](const cv::Mat& a, cv::Mat& b) {
                             cv::resize(a, b, cv::Size(int(c.outW), int(c.outH)), 0, 0, cv::INTER_LINEAR);
                         });
                     }});
    p.push_back({"binning_by_2_Y8",
                 [](benchmark::State& s) {
                     runKrt(s, KRT_Y8, kWidth, kHeight, 1, size_t(kWidth / 2) * (kHeight / 2),
                            [](uint32_t i, uint32_t o) { return KRT_IP_Subsample_by_Binning(i, o, 2); });
                 },
                 [](benchmark::State& s) {
                     runCv(s, kWidth, kHeight, CV_8UC1, [](const cv::Mat& a, cv::Mat& b) {
                         // At a factor of exactly 2, INTER_AREA averages each 2 x 2 block, which
                         // makes it the counterpart of binning. Both outputs are 2048 x 1536.
                         cv::resize(a, b, cv::Size(kWidth / 2, kHeight / 2), 0, 0, cv::INTER_AREA);
                     });
                 }});
    // Device-independent bitmaps of camera-sized frames, beside OpenCV's conversion to BGR and a vertical flip.
    const struct {
        const char* name;
        uint32_t type, bpp;
        int cvType, code;
    } dibs[] = {{"DIB_from_YUV422_1920x1080", KRT_YUV422, 2, CV_8UC2, cv::COLOR_YUV2BGR_YUY2},
                {"DIB_from_BGRX32_1920x1080", KRT_BGRX32, 4, CV_8UC4, cv::COLOR_BGRA2BGR}};
    for (const auto& c : dibs)
        p.push_back({c.name,
                     [c](benchmark::State& s) {
                         // A line takes 1920 * 3 = 5760 bytes, already a multiple of 4 as bitmap
                         // lines require. The size allows 1082 lines for 1080, leaving 11,520
                         // bytes beyond the pixels.
                         runKrt(s, c.type, 1920, 1080, c.bpp, size_t(1920) * 3 * 1082, [](uint32_t i, uint32_t o) {
                             return KRT_convert_to_DIB_w31(i, o, 0, KRT_STRIP_PROCESS);
                         });
                     },
                     [c](benchmark::State& s) {
                         // Declared outside the operation so that the untimed first call allocates
                         // it and the timed ones reuse it. Capturing it by reference works because
                         // runCv returns before it goes out of scope.
                         cv::Mat bgr;
                         runCv(s, 1920, 1080, c.cvType, [c, &bgr](const cv::Mat& a, cv::Mat& b) {
                             cv::cvtColor(a, bgr, c.code);
                             // Flip code 0 reverses the order of the lines, as bitmaps are
                             // commonly stored bottom line first.
                             cv::flip(bgr, b, 0);
                         });
                     }});
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    // Kept until the end, because the names are needed again to look up the ratios.
    const auto all = pairs();
    for (const auto& p : all) {
        benchmark::RegisterBenchmark((std::string("KRT/") + p.name).c_str(), p.krt)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("OpenCV/") + p.name).c_str(), p.cv)->Unit(benchmark::kMillisecond);
    }
    // Adds five repetitions unless the command line already sets a count; the reporter then keeps
    // the fastest.
    std::vector<char*> args = withRepetitions(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    for (const auto& p : all)
        reporter.ratio(std::string("KRT/") + p.name, std::string("OpenCV/") + p.name);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
