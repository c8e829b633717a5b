// Image files of the capture application, each beside its outside anchor in the same run, on one thread:
// RAW save and load of a 2048 x 2048 Mono16 image beside fwrite and fread of the same bytes, TIFF save of
// 2048 x 2048 Mono8 beside libtiff writing the same pixels as one strip, JPEG save of 2048 x 2048 RGB8
// at quality 90 beside tjCompress2 (4:2:0, as Qt's writer) with the file written, and a sequence of 100
// RAW frames of 1024 x 1024 Mono8 beside fwrite into 100 files. Prints the ratios. Each runs for a
// second at least, five times in a random order among the others, and the ratios take the medians: on
// a machine shared with other work one run of a sync or a large copy can take twice as long as the next.
//
// Our saves are durable, so the anchors the goals hold against are too: the same bytes under a
// temporary name, synced, renamed into place and the folder synced; a sequence's files written into a
// new hidden folder (each one's writeback started as it is closed), synced in one pass once all are
// written, the folder synced, renamed to its name and its parent synced. The anchors without any sync
// run beside them, for reading only.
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
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

// Fwrite, and the file's writeback started before it is closed, as our staged files are.
bool FwriteAndStartWriteback(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
    if (ok)
        ::sync_file_range(::fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
    return std::fclose(f) == 0 && ok;
}

// Syncs a file or folder by name.
bool SyncPath(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool synced = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    return ::close(fd) == 0 && synced;
}

// The plain durable replacement: `write` fills the temporary file through the stream it is given, which
// is then synced, closed, renamed over the target, and the folder synced.
template <typename Write> bool DurablyReplace(const std::string& path, Write&& write)
{
    const std::string temporary = PathOf(".anchor.part");
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = write(f) && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0 && SyncPath(Folder().string(), true);
}

bool DurableFwrite(const std::string& path, const void* data, size_t size)
{
    return DurablyReplace(path, [&](FILE* f) { return std::fwrite(data, 1, size, f) == size; });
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
BENCHMARK(RawSave)->Unit(benchmark::kMillisecond)->MinTime(1);

void RawFwrite(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 2);
    const std::string path = PathOf("fwrite.raw");
    for (auto _ : state)
        if (!Fwrite(path, pixels.data(), pixels.size()))
            state.SkipWithError("fwrite failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(RawFwrite)->Unit(benchmark::kMillisecond)->MinTime(1);

void RawDurableFwrite(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 2);
    const std::string path = PathOf("durable.raw");
    for (auto _ : state)
        if (!DurableFwrite(path, pixels.data(), pixels.size()))
            state.SkipWithError("durable fwrite failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(RawDurableFwrite)->Unit(benchmark::kMillisecond)->MinTime(1);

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
BENCHMARK(RawLoad)->Unit(benchmark::kMillisecond)->MinTime(1);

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
BENCHMARK(RawFread)->Unit(benchmark::kMillisecond)->MinTime(1);

void TiffSave(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 1);
    CImage image(kSide, kSide, Mono8, pixels.data());
    const QString name = QString::fromStdString(PathOf("qt.tif"));
    for (auto _ : state)
        ImagePersistence::Save(name, image);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(TiffSave)->Unit(benchmark::kMillisecond)->MinTime(1);

// One strip of the picture as a TIFF file; the file is left open for the caller to sync.
bool WriteTiff(TIFF* tiff, const std::vector<uint8_t>& pixels)
{
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
    auto* strip = const_cast<uint8_t*>(pixels.data());
    return TIFFWriteEncodedStrip(tiff, 0, strip, tmsize_t(pixels.size())) >= 0 && TIFFFlush(tiff) == 1;
}

void Libtiff(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 1);
    const std::string path = PathOf("libtiff.tif");
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        if (!WriteTiff(tiff, pixels))
            state.SkipWithError("libtiff failed");
        if (tiff)
            TIFFClose(tiff);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(Libtiff)->Unit(benchmark::kMillisecond)->MinTime(1);

void LibtiffDurable(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 1, 1);
    const std::string path = PathOf("libtiff-durable.tif");
    const std::string temporary = PathOf(".libtiff.part");
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(temporary.c_str(), "w");
        bool ok = WriteTiff(tiff, pixels) && ::fsync(TIFFFileno(tiff)) == 0;
        if (tiff)
            TIFFClose(tiff);
        ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0 && SyncPath(Folder().string(), true);
        if (!ok)
            state.SkipWithError("durable libtiff failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(LibtiffDurable)->Unit(benchmark::kMillisecond)->MinTime(1);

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
BENCHMARK(JpegSave)->Unit(benchmark::kMillisecond)->MinTime(1);

// TurboJPEG's encoder with the file written by `put` (path, bytes, size).
template <typename Put> void TurboJpegWith(benchmark::State& state, const std::string& path, Put&& put)
{
    std::vector<uint8_t> pixels = Picture(kSide, kSide, 3, 1);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        if (tjCompress2(handle, pixels.data(), int(kSide), 0, int(kSide), TJPF_RGB, &out, &size, TJSAMP_420,
                        90, 0) != 0 ||
            !put(path, out, size))
            state.SkipWithError("tjCompress2 failed");
    }
    tjFree(out);
    tjDestroy(handle);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void TurboJpeg(benchmark::State& state)
{
    TurboJpegWith(state, PathOf("turbo.jpg"), Fwrite);
}
BENCHMARK(TurboJpeg)->Unit(benchmark::kMillisecond)->MinTime(1);

void TurboJpegDurable(benchmark::State& state)
{
    TurboJpegWith(state, PathOf("turbo-durable.jpg"), DurableFwrite);
}
BENCHMARK(TurboJpegDurable)->Unit(benchmark::kMillisecond)->MinTime(1);

// Each run writes a new folder; removing it is left out of the timing, as for the anchor.
void SequenceSave(benchmark::State& state)
{
    CImageSequence sequence;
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
BENCHMARK(SequenceSave)->Unit(benchmark::kMillisecond)->MinTime(1);

// The sequence's files as the save names them, written by `write` (path, bytes, size) into `folder`.
template <typename Write>
bool WriteFrames(const std::string& folder, const std::string& base,
                 const std::vector<std::vector<uint8_t>>& frames, std::vector<std::string>& written,
                 Write&& write)
{
    written.clear();
    for (int i = 0; i < kFrames; ++i) {
        written.push_back(folder + "/" + base + "_" + std::to_string(i) + "-w_1024-h_1024-f_Mono8.raw");
        if (!write(written.back(), frames[size_t(i)].data(), frames[size_t(i)].size()))
            return false;
    }
    return true;
}

std::vector<std::vector<uint8_t>> SequenceFrames()
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.emplace_back(size_t(kFrameSide) * kFrameSide, uint8_t(i));
    return frames;
}

void SequenceFwrite(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> frames = SequenceFrames();
    std::vector<std::string> written;
    int run = 0;
    for (auto _ : state) {
        const std::string folder = "fseq" + std::to_string(run++);
        std::filesystem::create_directory(PathOf(folder));
        if (!WriteFrames(PathOf(folder), folder, frames, written, Fwrite))
            state.SkipWithError("fwrite failed");
        state.PauseTiming();
        std::filesystem::remove_all(PathOf(folder));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameSide * kFrameSide);
}
BENCHMARK(SequenceFwrite)->Unit(benchmark::kMillisecond)->MinTime(1);

// The same files made durable together: a hidden folder, each file's writeback started as it is closed,
// one pass of syncs once all are written, the folder synced, one rename to the sequence's name and the
// parent synced.
void SequenceDurableFwrite(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> frames = SequenceFrames();
    std::vector<std::string> written;
    const std::string staging = PathOf(".fseq.part");
    int run = 0;
    for (auto _ : state) {
        const std::string folder = "dseq" + std::to_string(run++);
        bool ok = ::mkdir(staging.c_str(), 0777) == 0 &&
                  WriteFrames(staging, folder, frames, written, FwriteAndStartWriteback);
        for (const std::string& file : written)
            ok = ok && SyncPath(file, false);
        ok = ok && SyncPath(staging, true) && std::rename(staging.c_str(), PathOf(folder).c_str()) == 0 &&
             SyncPath(Folder().string(), true);
        if (!ok)
            state.SkipWithError("durable sequence failed");
        state.PauseTiming();
        std::filesystem::remove_all(PathOf(folder));
        std::filesystem::remove_all(staging);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameSide * kFrameSide);
}
BENCHMARK(SequenceDurableFwrite)->Unit(benchmark::kMillisecond)->MinTime(1);

// The goal holds against the durable anchor; the ratio to the anchor without syncs is for reading.
void Ratio(const vhbench::TimeReporter& reporter, const char* ours, const char* anchor, const char* rawAnchor,
           const char* text, bool throughput, double goal)
{
    // Benchmarks with a minimum time carry it in their names.
    const std::string suffix = "/min_time:1.000";
    const double a = reporter.time(ours + suffix), b = reporter.time(anchor + suffix);
    if (a <= 0 || b <= 0)
        return;
    const double raw = rawAnchor ? reporter.time(rawAnchor + suffix) : 0;
    if (throughput)
        std::printf("%s: %.2fx the throughput of %s (goal >= %.1f)", text, b / a, anchor, goal);
    else
        std::printf("%s: %.2fx the time of %s (goal <= %.1f)", text, a / b, anchor, goal);
    if (raw > 0)
        std::printf("; %.2fx %s, which syncs nothing", throughput ? raw / a : a / raw, rawAnchor);
    std::printf("%s\n", (throughput ? b / a >= goal : a / b <= goal) ? "" : "  ** goal missed **");
}

} // namespace

int main(int argc, char** argv)
{
    // A sync takes as long as the shared disk lets it, and a copy as long as the other programs leave
    // the memory to it: each benchmark runs five times, in a random order among the others, and its
    // median counts. Flags given on the command line come later and win.
    std::vector<char*> arguments(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, {repetitions, interleaving});
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    Ratio(reporter, "RawSave", "RawDurableFwrite", "RawFwrite", "RAW save 2048x2048 Mono16", true, 0.8);
    Ratio(reporter, "RawLoad", "RawFread", nullptr, "RAW load 2048x2048 Mono16", true, 0.8);
    Ratio(reporter, "TiffSave", "LibtiffDurable", "Libtiff", "TIFF save 2048x2048 Mono8", false, 1.3);
    Ratio(reporter, "JpegSave", "TurboJpegDurable", "TurboJpeg", "JPEG save 2048x2048 RGB8 quality 90", false,
          1.5);
    Ratio(reporter, "SequenceSave", "SequenceDurableFwrite", "SequenceFwrite",
          "RAW sequence 100 x 1024x1024 Mono8", true, 0.8);
    std::filesystem::remove_all(Folder());
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
