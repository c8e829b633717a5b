// LZW TIFF coding of the imaging library beside libtiff's LZW (both with the horizontal predictor, one strip)
// on a 4096 x 3072 grey image: writing the file, and reading the same file back.
#include "krt_files.h"
#include "ratio_reporter.h"
#include "vh_bench_run.h"

#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Compares LZW TIFF writing and reading between the KRT library and libtiff on one generated grey
// picture. Both read benchmarks first have libtiff write their file, so the two decoders work on
// the output of the same encoder. Scratch files carry the process id and are removed once the
// timed loop is over. main runs the benchmarks and then divides KRT times by libtiff times, which
// it looks up by function name.
constexpr uint32_t kWidth = 4096, kHeight = 3072;

// A grey picture with smooth areas, edges and some noise, as camera images have.
const std::vector<uint8_t>& picture()
{
    // Built once, on the first call, and shared by reference afterwards, so no benchmark may
    // change these pixels.
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> v(size_t(kWidth) * kHeight);
        uint32_t noise = 1;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                // Tiles of 256 x 256 alternate between a ramp rising along x (60 to 187) and one
                // falling along y (180 to 85). With noise of 0 to 3 added, values stay within 60
                // to 190 and never wrap. At x = 300, y = 0 the tile sum is 1, so the base is 60 +
                // 9 = 69 and the pixel 69 to 72.
                const uint32_t base = ((x / 256 + y / 256) % 2) ? 60 + x / 32 : 180 - y / 32;
                v[size_t(y) * kWidth + x] = uint8_t(base + ((noise >> 16) & 3));
            }
        return v;
    }();
    return pixels;
}

std::string scratch(const char* name)
{
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps concurrent runs apart, and
    // the name keeps the benchmarks of one run apart.
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/krt-bench-" + std::to_string(::getpid()) + "-" + name;
}

uint32_t krtImage()
{
    KRT_Init();
    const uint32_t h = KRT_image_create();
    KRT_image_set_parameter(h, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_parameter(h, KRT_PARAM_WIDTH, kWidth);
    KRT_image_set_parameter(h, KRT_PARAM_HEIGHT, kHeight);
    KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, kHeight);
    // Rows of 4096 bytes follow each other without padding, as in picture(). No pixel pointer is
    // set here; each caller attaches its own buffer and destroys the handle.
    KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, 1);
    KRT_image_check(h);
    return h;
}

void writeWithLibtiff(const std::string& file)
{
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so libtiff accepts it only after the compression
    // has been set.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // One strip holds the whole image, which is why strip 0 below takes all 12,582,912 bytes at
    // once.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    std::vector<uint8_t> copy = picture(); // libtiff differences in place
    TIFFWriteEncodedStrip(tif, 0, copy.data(), tmsize_t(copy.size()));
    TIFFClose(tif);
}

void BM_KrtLzwWrite(benchmark::State& state)
{
    const uint32_t h = krtImage();
    // KRT gets the shared pixels themselves, not a copy, so the write must leave them unchanged.
    KRT_image_set_ptr(h, KRT_PTR_DATA, const_cast<uint8_t*>(picture().data()));
    KRT_image_set_flags(h, KRT_FLAG_NOT_OWNED | KRT_FLAG_LZW, 1);
    KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, 1);
    const std::string file = scratch("krt-write.tif");
    KRT_image_set_outfilename(h, file.c_str());
    for (auto _ : state)
        if (KRT_write_TIFF_file(h, KRT_STRIP_PROCESS) != 0)
            state.SkipWithError("write failed");
    // Counts uncompressed pixel bytes, not the size of the file.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
    KRT_image_destroy(h);
    std::remove(file.c_str());
}

void BM_LibtiffLzwWrite(benchmark::State& state)
{
    const std::string file = scratch("libtiff-write.tif");
    for (auto _ : state)
        writeWithLibtiff(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
    std::remove(file.c_str());
}

void BM_KrtLzwRead(benchmark::State& state)
{
    const std::string file = scratch("read.tif");
    writeWithLibtiff(file);
    const uint32_t h = krtImage();
    KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, 1);
    KRT_image_set_infilename(h, file.c_str());
    // The pixels land in a buffer of ours, as libtiff's do below (a locked buffer stays in place).
    std::vector<uint8_t> out(picture().size());
    KRT_image_set_ptr(h, KRT_PTR_DATA, out.data());
    KRT_image_set_flags(h, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    for (auto _ : state)
        if (KRT_read_TIFF_file(h, KRT_STRIP_PROCESS) != 0)
            state.SkipWithError("read failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
    KRT_image_destroy(h);
    std::remove(file.c_str());
}

void BM_LibtiffLzwRead(benchmark::State& state)
{
    const std::string file = scratch("read-libtiff.tif");
    writeWithLibtiff(file);
    std::vector<uint8_t> out(picture().size());
    for (auto _ : state) {
        // Opening and closing stay inside the loop, so parsing the TIFF directory is part of the
        // measured time.
        TIFF* tif = TIFFOpen(file.c_str(), "r");
        if (TIFFReadEncodedStrip(tif, 0, out.data(), tmsize_t(out.size())) < 0)
            state.SkipWithError("read failed");
        TIFFClose(tif);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
    std::remove(file.c_str());
}

} // namespace

// The reporter stores each time in the run's own unit, so both sides of a ratio need the same one.
BENCHMARK(BM_KrtLzwWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffLzwWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KrtLzwRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffLzwRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Silences libtiff's warnings only; its error handler stays in place.
    TIFFSetWarningHandler(nullptr);
    std::vector<char*> args = withRepetitions(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    // Ratios can be read only after the run, which fills the reporter's table. Below 1 means KRT
    // was faster: 20 ms against 40 ms prints 0.50.
    reporter.ratio("BM_KrtLzwWrite", "BM_LibtiffLzwWrite");
    reporter.ratio("BM_KrtLzwRead", "BM_LibtiffLzwRead");
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
