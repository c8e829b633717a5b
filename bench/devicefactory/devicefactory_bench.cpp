// The device factory's hot paths, each beside its anchor in the same run:
// - 2048 x 2048 Mono8 images per second through GetNextImage and the image's release (virtual board,
//   no frame gap) beside memcpy of the same bytes, with the heap allocations per frame counted and the
//   resident memory over 10 000 frames;
// - CImage::Convert of 2048 x 2048 BayerRG8 and RGB8 into BGRa8 beside OpenCV's cvtColor (one thread);
// - CImage::Save as TIFF beside libtiff writing the same strip itself (and also beside and renamed).
#include <KivoApi/KivoDeviceFactory.h>

#include "vh_bench_memcpy.h"
#include "vh_bench_memory.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_virtual_acquisition.h"

#include <GenTL.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

std::atomic<uint64_t> g_allocations{0};

} // namespace

// Every heap allocation of the process is counted (the producer's threads included). Kept out of line,
// so that the compiler does not pair an inlined new-expression with free().
__attribute__((noinline)) void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace Varnholt::KivoApi;

constexpr uint32_t kSide = 2048;
std::string g_scratch;

// The default board's camera opened at 2048 x 2048 with four buffers, acquiring.
CKivoDevicePtr OpenCamera(benchmark::State& state, std::vector<std::vector<uint8_t>>& memory)
{
    IKivoDeviceFactory* factory = nullptr;
    KivoDeviceFactory_Get(&factory);
    factory->UpdateDeviceList();
    if (factory->GetNumDevices() == 0) {
        state.SkipWithError("the factory lists no device");
        return CKivoDevicePtr();
    }
    CKivoDevicePtr device(factory->CreateDevice(0));
    device->Open(3, 0);
    GenApi::CNodeMapRef local = device->GetDeviceNodemap();
    GenApi::CIntegerPtr(local._GetNode("Width"))->SetValue(kSide);
    GenApi::CIntegerPtr(local._GetNode("Height"))->SetValue(kSide);
    memory.assign(4, std::vector<uint8_t>(device->GetPayloadSize()));
    for (auto& m : memory)
        device->AnnounceBuffer(m.size(), m.data(), &m);
    vhkd::vboard::setFrameInterval(0, 0, 0);
    device->AcquisitionStart(GENTL_INFINITE);
    return device;
}

void Images2048(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> memory;
    CKivoDevicePtr device;
    try {
        device = OpenCamera(state, memory);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!device)
        return;
    uint64_t wrong = 0;
    for (int i = 0; i < 4; ++i) // past the start
        device->GetNextImage(1000);
    const uint64_t allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        CImagePtr image = device->GetNextImage(5000);
        if (!image) {
            state.SkipWithError("images stopped arriving");
            break;
        }
        wrong += image->GetWidth() != kSide;
    }
    const double frames = double(state.iterations());
    state.counters["allocations_per_frame"] = double(g_allocations.load() - allocationsBefore) / frames;
    state.counters["wrong_size"] = double(wrong);
    // Resident memory over 10 000 more frames, after the run's own.
    const long before = vhbench::ResidentKiB();
    for (int i = 0; i < 10000; ++i)
        if (!device->GetNextImage(5000))
            break;
    state.counters["rss_growth_kib_10000_frames"] = double(vhbench::ResidentKiB() - before);
    device->AcquisitionStop();
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Images2048)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor moves the same bytes into a ring of four frames, as the camera fills its four buffers.
void Memcpy2048(benchmark::State& state)
{
    vhbench::MemcpyFramesIntoRing(state, size_t(kSide) * kSide, 4);
}
BENCHMARK(Memcpy2048)->UseRealTime()->Unit(benchmark::kMillisecond);

std::vector<uint8_t> Noise(size_t n)
{
    std::mt19937 gen(7);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(gen());
    return v;
}

void ConvertToBGRa8(benchmark::State& state, KivoPixelFormat format, size_t channels)
{
    std::vector<uint8_t> pixels = Noise(size_t(kSide) * kSide * channels);
    CImage source(kSide, kSide, format, pixels.data());
    CImage target;
    for (auto _ : state) {
        target.Convert(source, BGRa8, PixelFormatConversionAlgorithm::Default);
        benchmark::DoNotOptimize(target.GetData());
    }
    state.SetItemsProcessed(state.iterations());
}
void Convert_BayerRG8(benchmark::State& state)
{
    ConvertToBGRa8(state, BayerRG8, 1);
}
void Convert_RGB8(benchmark::State& state)
{
    ConvertToBGRa8(state, RGB8, 3);
}
BENCHMARK(Convert_BayerRG8)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert_RGB8)->Unit(benchmark::kMillisecond);

void OpenCv(benchmark::State& state, int type, int code, size_t channels)
{
    cv::setNumThreads(1);
    std::vector<uint8_t> pixels = Noise(size_t(kSide) * kSide * channels);
    cv::Mat source(static_cast<int>(kSide), static_cast<int>(kSide), type, pixels.data());
    cv::Mat target;
    cv::cvtColor(source, target, code);
    for (auto _ : state) {
        cv::cvtColor(source, target, code);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(state.iterations());
}
void OpenCv_BayerRG8(benchmark::State& state)
{
    OpenCv(state, CV_8UC1, cv::COLOR_BayerBG2BGRA, 1); // OpenCV names the mosaic by its second row
}
void OpenCv_RGB8(benchmark::State& state)
{
    OpenCv(state, CV_8UC3, cv::COLOR_RGB2BGRA, 3);
}
BENCHMARK(OpenCv_BayerRG8)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCv_RGB8)->Unit(benchmark::kMillisecond);

void SaveTiff(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Noise(size_t(kSide) * kSide);
    CImage source(kSide, kSide, Mono8, pixels.data());
    CImage saver;
    const std::string path = g_scratch + "/ours.tif";
    for (auto _ : state)
        saver.Save(source, path, KivoFileFormat::Tiff);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(SaveTiff)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same grey image written by libtiff directly as one strip.
// Renamed: written beside the target and renamed into place, as the image-conversion library writes
// every file (a reader sees the earlier file or the whole new one).
void WriteWithLibTiff(benchmark::State& state, bool renamed)
{
    std::vector<uint8_t> pixels = Noise(size_t(kSide) * kSide);
    const std::string path = g_scratch + "/libtiff.tif";
    const std::string temporary = path + ".part";
    for (auto _ : state) {
        TIFF* tif = TIFFOpen((renamed ? temporary : path).c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kSide);
        TIFFWriteEncodedStrip(tif, 0, pixels.data(), tmsize_t(pixels.size()));
        TIFFClose(tif);
        if (renamed)
            std::rename(temporary.c_str(), path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}
void LibTiff(benchmark::State& state)
{
    WriteWithLibTiff(state, false);
}
void LibTiffRenamed(benchmark::State& state)
{
    WriteWithLibTiff(state, true);
}
BENCHMARK(LibTiff)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LibTiffRenamed)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // A private registry for the virtual board; the producer from the program folder's neighbour.
    static char dir[] = "/tmp/vhbench-devicefactory-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    g_scratch = dir;
    setenv("VARNHOLT_REGISTRY_DIR", dir, 1);
    setenv("GENICAM_GENTL64_PATH", PRODUCER_DIR, 1);
    // Why a device could not be listed or opened goes to the standard error stream.
    KivoDeviceFactory_SetErrorHandler([](const char* text) { std::fprintf(stderr, "%s\n", text); });
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    auto ratio = [&](const char* text, const char* ours, const char* anchor, bool anchorOverOurs) {
        const double a = reporter.time(ours), b = reporter.time(anchor);
        if (a > 0 && b > 0)
            std::printf(text, anchorOverOurs ? b / a : a / b);
    };
    ratio("2048x2048 images through GetNextImage: %.2fx memcpy's frame rate (goal >= 0.5)\n",
          "Images2048/iterations:500/real_time", "Memcpy2048/real_time", true);
    ratio("Convert BayerRG8 -> BGRa8: %.2fx OpenCV's speed (goal >= 1)\n", "Convert_BayerRG8",
          "OpenCv_BayerRG8", true);
    ratio("Convert RGB8 -> BGRa8: %.2fx OpenCV's speed (goal >= 1)\n", "Convert_RGB8", "OpenCv_RGB8", true);
    ratio("Save as TIFF: %.2fx libtiff's time (goal <= 1.2)\n", "SaveTiff/real_time", "LibTiff/real_time",
          false);
    ratio("Save as TIFF: %.2fx the time of libtiff written beside and renamed\n", "SaveTiff/real_time",
          "LibTiffRenamed/real_time", false);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored); // the registry and the saved files
    return measured ? 0 : 1;
}
