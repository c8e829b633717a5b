// Baseline JPEG encoding (BGR24 to 4:2:2, Y8) and decoding (to BGRX32, Y8) of photographic 4096 x 3072 and
// 1920 x 1080 pictures at quality factor 16 (the Annex K tables), beside TurboJPEG at quality 50 (the same
// tables) with the accurate DCT, 4:2:2 or grey, on one thread.
#include "krt_jpeg.h"
#include "ratio_reporter.h"
#include "vh_bench_picture.h"
#include "vh_bench_run.h"

#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Dimensions in pixels. Rows are packed everywhere here, so a picture takes width * height *
// channels bytes.
struct Size {
    uint32_t width, height;
};
// The first benchmark argument indexes this table, so its order must match the legend that main
// prints.
const Size kSizes[2] = {{4096, 3072}, {1920, 1080}};

// The camera-like picture of each size, made once.
const std::vector<uint8_t>& picture(int size, int channels)
{
    // References into a std::map survive later insertions, so a picture handed out earlier stays
    // valid when another is added. There is no lock: the benchmarks call this from one thread.
    static std::map<int, std::vector<uint8_t>> cache;
    // With 1 or 3 channels the keys cannot collide: size 0 gives 1 and 3, size 1 gives 9 and 11.
    auto& v = cache[size * 8 + channels];
    if (v.empty())
        v = vhbench::CameraPicture(kSizes[size].width, kSizes[size].height, channels);
    return v;
}

// Builds the encoder's input as a KRT image holding its own copy of the picture. The caller must
// destroy the returned handle.
uint32_t krtSource(int size, bool colour)
{
    KRT_Init();
    const Size s = kSizes[size];
    const uint32_t h = KRT_image_create();
    KRT_image_set_parameter(h, KRT_PARAM_TYPE, colour ? KRT_BGR24 : KRT_Y8);
    KRT_image_set_parameter(h, KRT_PARAM_WIDTH, s.width);
    KRT_image_set_parameter(h, KRT_PARAM_HEIGHT, s.height);
    // One strip as high as the picture, so a single memcpy fills it all.
    KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, s.height);
    // The memcpy below needs rows without padding: 1920 BGR24 pixels must take exactly 5760 bytes.
    KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, 1);
    KRT_image_malloc_a_strip(h);
    const auto& pixels = picture(size, colour ? 3 : 1);
    std::memcpy(KRT_image_get_ptr(h, KRT_PTR_DATA), pixels.data(), pixels.size());
    return h;
}

// TurboJPEG's stream of the picture: what both decoders read.
std::vector<uint8_t> turboStream(int size, bool colour)
{
    tjhandle tj = tjInitCompress();
    // With a null pointer and no TJFLAG_NOREALLOC, tjCompress2 allocates the output itself. It has
    // to go back through tjFree, hence the copy into a vector first.
    unsigned char* out = nullptr;
    unsigned long length = 0;
    const Size s = kSizes[size];
    tjCompress2(tj, picture(size, colour ? 3 : 1).data(), int(s.width), 0, int(s.height),
                colour ? TJPF_BGR : TJPF_GRAY, &out, &length, colour ? TJSAMP_422 : TJSAMP_GRAY, 50,
                TJFLAG_ACCURATEDCT);
    std::vector<uint8_t> v(out, out + length);
    tjFree(out);
    tjDestroy(tj);
    return v;
}

// Source and output image are made before the loop, so only compression is timed.
void OursEncode(benchmark::State& state)
{
    const int size = int(state.range(0));
    const bool colour = state.range(1) != 0;
    const uint32_t src = krtSource(size, colour);
    const uint32_t jpeg = KRT_JPEG_image_create();
    KRT_JPEG_set_Quality_factor(jpeg, 16);
    for (auto _ : state)
        if (KRT_JPEG_compress(src, jpeg) != 0)
            state.SkipWithError("compress failed");
    // Size of the last stream, under the same counter name as in TurboEncode, so the two outputs
    // can be compared.
    state.counters["bytes"] = KRT_image_get_parameter(jpeg, KRT_PARAM_JPEG_LENGTH);
    KRT_image_destroy(jpeg);
    KRT_image_destroy(src);
}

void TurboEncode(benchmark::State& state)
{
    const int size = int(state.range(0));
    const bool colour = state.range(1) != 0;
    const Size s = kSizes[size];
    const auto& pixels = picture(size, colour ? 3 : 1);
    tjhandle tj = tjInitCompress();
    // TJFLAG_NOREALLOC forbids the library to grow this buffer, so it must hold the worst case.
    // The 4:2:2 bound also covers grey, which needs less.
    unsigned char* out = tjAlloc(int(tjBufSize(int(s.width), int(s.height), TJSAMP_422)));
    unsigned long length = 0;
    for (auto _ : state)
        if (tjCompress2(tj, pixels.data(), int(s.width), 0, int(s.height), colour ? TJPF_BGR : TJPF_GRAY,
                        &out, &length, colour ? TJSAMP_422 : TJSAMP_GRAY, 50,
                        TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC) != 0)
            state.SkipWithError("tjCompress2 failed");
    state.counters["bytes"] = double(length);
    tjFree(out);
    tjDestroy(tj);
}

// Decodes a TurboJPEG stream, read once before the loop, into a buffer that every iteration
// overwrites.
void OursDecode(benchmark::State& state)
{
    const int size = int(state.range(0));
    const bool colour = state.range(1) != 0;
    const auto stream = turboStream(size, colour);
    KRT_Init();
    const uint32_t jpeg = KRT_JPEG_image_create();
    // An error set before the loop makes it run no iterations, yet the cleanup at the end still
    // happens.
    if (KRT_JPEG_buffer_read(jpeg, stream.data(), uint32_t(stream.size())) != 0)
        state.SkipWithError("read failed");
    // The destination holds a buffer of its own, as a program that shows pictures keeps one.
    const Size s = kSizes[size];
    // Four bytes a pixel suit BGRX32, 50,331,648 bytes for 4096 x 3072; Y8 fills only the first
    // quarter.
    std::vector<uint8_t> pixels(size_t(s.width) * s.height * 4);
    const uint32_t out = KRT_image_create();
    KRT_image_set_parameter(out, KRT_PARAM_TYPE, colour ? KRT_BGRX32 : KRT_Y8);
    KRT_image_set_parameter(out, KRT_PARAM_WIDTH, s.width);
    KRT_image_set_parameter(out, KRT_PARAM_HEIGHT, s.height);
    KRT_image_set_parameter(out, KRT_PARAM_STRIP_LINES, s.height);
    KRT_image_set_parameter(out, KRT_PARAM_ALIGNMENT, 1);
    KRT_image_check(out);
    KRT_image_set_ptr(out, KRT_PTR_DATA, pixels.data());
    // The memory belongs to the vector, which outlives the image handle.
    KRT_image_set_flags(out, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    for (auto _ : state)
        if (KRT_JPEG_decompress(jpeg, out) != 0)
            state.SkipWithError("decompress failed");
    // Only the lock is lifted. The not-owned flag stays set for the destroy that follows, because
    // the vector frees the pixels.
    KRT_image_set_flags(out, KRT_FLAG_LOCKED, 0);
    KRT_image_destroy(out);
    KRT_image_destroy(jpeg);
}

// Same stream and same buffer size as OursDecode; the pitch of 0 means packed rows.
void TurboDecode(benchmark::State& state)
{
    const int size = int(state.range(0));
    const bool colour = state.range(1) != 0;
    const Size s = kSizes[size];
    const auto stream = turboStream(size, colour);
    std::vector<uint8_t> out(size_t(s.width) * s.height * 4);
    tjhandle tj = tjInitDecompress();
    for (auto _ : state)
        if (tjDecompress2(tj, stream.data(), stream.size(), out.data(), int(s.width), 0, int(s.height),
                          colour ? TJPF_BGRX : TJPF_GRAY, TJFLAG_ACCURATEDCT) != 0)
            state.SkipWithError("tjDecompress2 failed");
    tjDestroy(tj);
}

// Gives each benchmark four runs, named by their arguments: OursEncode/0/1 is the large picture in
// colour.
void sizes(benchmark::internal::Benchmark* b)
{
    for (int size : {0, 1})
        for (int colour : {1, 0})
            b->Args({size, colour});
    // Wall-clock time includes work done on other threads, which the main thread's CPU time would
    // miss.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The function names become the run names from which main builds its pairs, so renaming one means
// changing main too.
BENCHMARK(OursEncode)->Apply(sizes);
BENCHMARK(TurboEncode)->Apply(sizes);
BENCHMARK(OursDecode)->Apply(sizes);
BENCHMARK(TurboDecode)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    auto args = withRepetitions(argc, argv);
    int count = int(args.size());
    // Initialize removes the flags it recognises and lowers count to match.
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    // Pairs runs with equal arguments, such as OursDecode/1/0 with TurboDecode/1/0. This must
    // follow RunBenchmarks, which feeds the reporter. The inner args hides the argument vector.
    for (const char* op : {"Encode", "Decode"})
        for (const char* args : {"0/1", "0/0", "1/1", "1/0"})
            reporter.ratio(std::string("Ours") + op + "/" + args, std::string("Turbo") + op + "/" + args);
    std::printf(
        "arguments: size (0 = 4096 x 3072, 1 = 1920 x 1080) / colour (1 = BGR24 4:2:2 or BGRX32, 0 = Y8); "
        "goal within 1.5 for 4096 x 3072\n");
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
