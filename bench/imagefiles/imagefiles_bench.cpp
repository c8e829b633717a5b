// Image files of the capture application, each beside its outside anchor in the same run, on one thread:
// RAW save and load of a 2048 x 2048 Mono16 image beside fwrite and fread of the same bytes, TIFF save of
// 2048 x 2048 Mono8 beside libtiff writing the same pixels as one strip, JPEG save of 2048 x 2048 RGB8
// at quality 90 beside tjCompress2 (4:2:0, as Qt's writer) with the file written, and a sequence of 100
// RAW frames of 1024 x 1024 Mono8 beside fwrite into 100 files. Prints the ratios. Each runs for two
// seconds at least: the page cache's write-back, which a run of 100 MB sets off, evens out over many.
#include "ImagePersistence.h"
#include "ImageSequenceFiles.h"
#include "ToImagePtr.h"

#include "vh_bench_picture.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"

#include <KivoApi/CImage.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Varnholt::KivoApi;

constexpr uint32_t kSide = 2048;
constexpr uint32_t kFrameSide = 1024;
constexpr int kFrames = 100;

// A scratch folder for the whole run.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench_imagefiles.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

std::string PathOf(const std::string& name)
{
    return (Folder() / name).string();
}

// The camera-like picture; with two bytes per sample, its samples widened to 16 bits with noise below.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height, int channels, int bytesPerSample)
{
    std::vector<uint8_t> narrow = vhbench::CameraPicture(width, height, channels);
    if (bytesPerSample == 1)
        return narrow;
    std::vector<uint8_t> wide(narrow.size() * 2);
    for (size_t i = 0; i < narrow.size(); ++i) {
        wide[2 * i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        wide[2 * i + 1] = narrow[i];
    }
    return wide;
}

bool Fwrite(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void RawSave(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 2);
    CImage image(kSide, kSide, Mono16, pixels.data());
    const QString name = QString::fromStdString(PathOf("raw.raw"));
    for (auto _ : state)
        ImagePersistence::Save(name, image);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(RawSave)->Unit(benchmark::kMillisecond)->MinTime(2);

void RawFwrite(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 2);
    const std::string path = PathOf("fwrite.raw");
    for (auto _ : state)
        if (!Fwrite(path, pixels.data(), pixels.size()))
            state.SkipWithError("fwrite failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(RawFwrite)->Unit(benchmark::kMillisecond)->MinTime(2);

void RawLoad(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 2);
    const std::string path = PathOf("load-w_2048-h_2048-f_Mono16.raw");
    Fwrite(path, pixels.data(), pixels.size());
    const QString name = QString::fromStdString(path);
    CImage image;
    ImagePersistence::Load(name, &image); // the image's memory once, outside the timing
    for (auto _ : state) {
        ImagePersistence::Load(name, &image);
        benchmark::DoNotOptimize(image.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(RawLoad)->Unit(benchmark::kMillisecond)->MinTime(2);

void RawFread(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 2);
    const std::string path = PathOf("fread.raw");
    Fwrite(path, pixels.data(), pixels.size());
    std::vector<uint8_t> into(pixels.size());
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fread(into.data(), 1, into.size(), f) != into.size())
            state.SkipWithError("fread failed");
        if (f)
            std::fclose(f);
        benchmark::DoNotOptimize(into.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(RawFread)->Unit(benchmark::kMillisecond)->MinTime(2);

void TiffSave(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 1);
    CImage image(kSide, kSide, Mono8, pixels.data());
    const QString name = QString::fromStdString(PathOf("qt.tif"));
    for (auto _ : state)
        ImagePersistence::Save(name, image);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(TiffSave)->Unit(benchmark::kMillisecond)->MinTime(2);

void Libtiff(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 1);
    const std::string path = PathOf("libtiff.tif");
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
        if (TIFFWriteEncodedStrip(tiff, 0, pixels.data(), tmsize_t(pixels.size())) < 0)
            state.SkipWithError("TIFFWriteEncodedStrip failed");
        TIFFClose(tiff);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(Libtiff)->Unit(benchmark::kMillisecond)->MinTime(2);

void JpegSave(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 3, 1);
    CImage image(kSide, kSide, RGB8, pixels.data());
    const QString name = QString::fromStdString(PathOf("qt.jpg"));
    const int quality = 90;
    for (auto _ : state)
        ImagePersistence::Save(name, image, &quality);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(JpegSave)->Unit(benchmark::kMillisecond)->MinTime(2);

void TurboJpeg(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 3, 1);
    const std::string path = PathOf("turbo.jpg");
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        if (tjCompress2(handle, pixels.data(), int(kSide), 0, int(kSide), TJPF_RGB, &out, &size, TJSAMP_420,
                        90, 0) != 0 ||
            !Fwrite(path, out, size))
            state.SkipWithError("tjCompress2 failed");
    }
    tjFree(out);
    tjDestroy(handle);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(TurboJpeg)->Unit(benchmark::kMillisecond)->MinTime(2);

// Each run writes a new folder; removing it is left out of the timing, as for the anchor.
void SequenceSave(benchmark::State& state)
{
    CImageSequence sequence;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i) {
        auto image = std::make_shared<CImage>(kFrameSide, kFrameSide, Mono8);
        std::memset(image->GetData(), i, image->GetByteCount());
        sequence.push_back(ToImagePtr(image));
    }
    int run = 0;
    for (auto _ : state) {
        const std::string folder = "seq" + std::to_string(run++);
        ImagePersistence::Save(QString::fromStdString(PathOf(folder + ".raw")), sequence);
        state.PauseTiming();
        std::filesystem::remove_all(PathOf(folder));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameSide * kFrameSide);
}
BENCHMARK(SequenceSave)->Unit(benchmark::kMillisecond)->MinTime(2);

void SequenceFwrite(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.emplace_back(size_t(kFrameSide) * kFrameSide, uint8_t(i));
    int run = 0;
    for (auto _ : state) {
        const std::string folder = "fseq" + std::to_string(run++);
        std::filesystem::create_directory(PathOf(folder));
        for (int i = 0; i < kFrames; ++i)
            if (!Fwrite(
                    PathOf(folder + "/" + folder + "_" + std::to_string(i) + "-w_1024-h_1024-f_Mono8.raw"),
                    frames[size_t(i)].data(), frames[size_t(i)].size()))
                state.SkipWithError("fwrite failed");
        state.PauseTiming();
        std::filesystem::remove_all(PathOf(folder));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameSide * kFrameSide);
}
BENCHMARK(SequenceFwrite)->Unit(benchmark::kMillisecond)->MinTime(2);

void Ratio(const vhbench::TimeReporter& reporter, const char* ours, const char* anchor, const char* text,
           bool throughput, double goal)
{
    // Benchmarks with a minimum time carry it in their names.
    const std::string suffix = "/min_time:2.000";
    const double a = reporter.time(ours + suffix), b = reporter.time(anchor + suffix);
    if (a <= 0 || b <= 0)
        return;
    if (throughput)
        std::printf("%s: %.2fx the throughput of %s (goal >= %.1f)\n", text, b / a, anchor, goal);
    else
        std::printf("%s: %.2fx the time of %s (goal <= %.1f)\n", text, a / b, anchor, goal);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    Ratio(reporter, "RawSave", "RawFwrite", "RAW save 2048x2048 Mono16", true, 0.8);
    Ratio(reporter, "RawLoad", "RawFread", "RAW load 2048x2048 Mono16", true, 0.8);
    Ratio(reporter, "TiffSave", "Libtiff", "TIFF save 2048x2048 Mono8", false, 1.3);
    Ratio(reporter, "JpegSave", "TurboJpeg", "JPEG save 2048x2048 RGB8 quality 90", false, 1.5);
    Ratio(reporter, "SequenceSave", "SequenceFwrite", "RAW sequence 100 x 1024x1024 Mono8", true, 0.8);
    std::filesystem::remove_all(Folder());
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
