// Hot conversions of the image-conversion library on 4096 x 3072 images, each beside OpenCV's
// equivalent (pinned to one thread) and beside memcpy of the output bytes; prints the ratios.
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "zif.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kW = 4096, kH = 3072;
constexpr uint32_t kBayerRG8 = 0xC0022629, kBgr8 = 0xC0022611, kBgrx8 = 0xC0022608, kYuv422 = 0xC002261E,
                   kMono12p = 0xC0022640, kMono12 = 0xC0022614;

// The fixed seed makes equal lengths give equal bytes, so the library and OpenCV convert the same
// input.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(7);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Describes one kW x kH image to the library and owns the handle for it, but not the pixels, which
// stay with the caller. The handle is destroyed with the object, so pass get() around rather than
// copying a Desc.
class Desc {
public:
    Desc(uint32_t stride, uint32_t format, const void* data)
    {
        ZBF_BufferCreate(&h_, 3, 0, 0, nullptr);
        set(ZBF_BUFF_WIDTH, kW);
        set(ZBF_BUFF_HEIGHT, kH);
        set(ZBF_BUFF_STRIDE, stride);
        set(ZBF_DST_FORMAT, format);
        // The address is passed as the pointer itself, whereas set() passes a pointer to its
        // value.
        ZBF_BufferParameterSet(h_, ZBF_BUFF_ADDRESS, data);
    }
    ~Desc() { ZBF_BufferDestroy(&h_); }
    void set(uint32_t item, uint32_t v) { ZBF_BufferParameterSet(h_, item, &v); }
    ZBF_HANDLE get() const { return h_; }

private:
    ZBF_HANDLE h_ = nullptr;
};

// One conversion, shared by the three benchmarks. Lines have no padding: 4096 BGR8 pixels take 12
// 288 bytes.
struct Case {
    uint32_t srcFormat, srcBytesPerLine, dstFormat, dstBytesPerLine;
    int cvCode; // -1: no OpenCV equivalent
    // Chosen so that one Mat element is one source pixel, such as CV_8UC2 for the two bytes of
    // YUV422. Unused when cvCode is -1.
    int cvSrcType;
};

// Built on the first call and kept, so references into it stay valid. The map's order by name is
// also the order of registration and of the printed table.
const std::map<std::string, Case>& cases()
{
    // OpenCV names a Bayer mosaic by its second line, hence BayerBG for RG data. Mono12p packs two
    // pixels into three bytes: 4096 pixels make 6144 bytes in and 8192 out.
    static const std::map<std::string, Case> c = {
        {"BayerRG8_to_BGR8", {kBayerRG8, kW, kBgr8, kW * 3, cv::COLOR_BayerBG2BGR, CV_8UC1}},
        {"BayerRG8_to_BGRX8", {kBayerRG8, kW, kBgrx8, kW * 4, cv::COLOR_BayerBG2BGRA, CV_8UC1}},
        {"YUV422_to_BGR8", {kYuv422, kW * 2, kBgr8, kW * 3, cv::COLOR_YUV2BGR_YUYV, CV_8UC2}},
        {"BGR8_to_BGRX8", {kBgr8, kW * 3, kBgrx8, kW * 4, cv::COLOR_BGR2BGRA, CV_8UC3}},
        {"Mono12p_to_Mono12", {kMono12p, kW * 3 / 2, kMono12, kW * 2, -1, 0}},
    };
    return c;
}

void ours(benchmark::State& state, const std::string& name)
{
    const Case& c = cases().at(name);
    const auto src = randomBytes(size_t(c.srcBytesPerLine) * kH);
    // Both vectors are declared before the descriptors that hold their addresses, so they outlive
    // them.
    std::vector<uint8_t> dst(size_t(c.dstBytesPerLine) * kH);
    Desc s(c.srcBytesPerLine, c.srcFormat, src.data());
    Desc d(c.dstBytesPerLine, c.dstFormat, dst.data());
    // Only a Bayer source needs a demosaicing method; the other cases leave this parameter alone.
    if (c.srcFormat == kBayerRG8)
        s.set(ZBF_BUFF_BAYDEC, ZBF_BAYDEC_BILINEAR);
    for (auto _ : state) {
        if (ZIF_Convert(s.get(), d.get()) != ZIF_OK)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Counts output bytes, as the other two benchmarks do: 12 288 * 3072 = 37 748 736 per
    // iteration for BGR8.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}

void opencv(benchmark::State& state, const std::string& name)
{
    const Case& c = cases().at(name);
    cv::setNumThreads(1);
    auto bytes = randomBytes(size_t(c.srcBytesPerLine) * kH);
    // Wraps bytes without a copy, so the vector must outlive src.
    cv::Mat src(int(kH), int(kW), c.cvSrcType, bytes.data());
    cv::Mat dst;
    cv::cvtColor(src, dst, c.cvCode); // allocate once, outside the timing
    for (auto _ : state) {
        cv::cvtColor(src, dst, c.cvCode);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.total() * dst.elemSize()));
}

void copyOutput(benchmark::State& state, const std::string& name)
{
    const Case& c = cases().at(name);
    // Sized by the output line, not the input line, so the copy moves as many bytes as the
    // conversion writes.
    const auto src = randomBytes(size_t(c.dstBytesPerLine) * kH);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // Five cases give 14 benchmarks, as Mono12p_to_Mono12 has no OpenCV run. They must be
    // registered before RunBenchmarks.
    for (const auto& [name, c] : cases()) {
        benchmark::RegisterBenchmark(("zif/" + name).c_str(), ours, name)->Unit(benchmark::kMillisecond);
        if (c.cvCode >= 0)
            benchmark::RegisterBenchmark(("opencv/" + name).c_str(), opencv, name)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), copyOutput, name)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    std::printf("\n%-20s %12s %12s %12s %14s %14s\n", "conversion", "zif ms", "opencv ms", "memcpy ms",
                "zif/opencv", "zif/memcpy");
    for (const auto& [name, c] : cases()) {
        // Builds the same "who/name" key as the registration above; the two must change together.
        auto find = [&](const std::string& who) { return reporter.time(who + "/" + name); };
        const double z = find("zif"), o = find("opencv"), m = find("memcpy");
        // A zero time is taken as no result, so a conversion that was filtered out gets no row.
        if (z == 0.0)
            continue;
        // Without an OpenCV time its two columns show "-"; without a memcpy time the last ratio is
        // 0.00. substr cuts rather than rounds: a ratio of 0.98765 prints as 0.987.
        std::printf("%-20s %12.2f %12s %12.2f %14s %14.2f\n", name.c_str(), z,
                    o > 0 ? std::to_string(o).substr(0, 6).c_str() : "-", m,
                    o > 0 ? std::to_string(z / o).substr(0, 5).c_str() : "-", m > 0 ? z / m : 0.0);
    }
    return measured ? 0 : 1;
}
