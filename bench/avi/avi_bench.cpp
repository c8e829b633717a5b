// AVI_WriteNextFrame of pre-encoded MJPEG frames and of 1920 x 1080 BGR24 (codec 1) frames, beside fwrite of
// the same bytes into a file of the same folder. Each iteration writes a whole file of frames.
#include "krt_avi.h"
#include "ratio_reporter.h"
#include "vh_bench_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the writing of complete files, opening and closing included, once through the AVI library
// and once through plain stdio. Both sides take their bytes from frame and their path from
// scratch, and the benchmark argument picks the frame kind. main then prints one time ratio per
// argument.
constexpr uint32_t kFrames = 100;
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// An empty TMPDIR counts as unset. The process id keeps simultaneous runs from writing to the same
// file.
std::string scratch(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/krt-bench-" + std::to_string(::getpid()) + "-" + name;
}

// One frame's bytes: a JPEG stream of about 300 KB (MJPEG) or a raw BGR24 picture.
std::vector<uint8_t> frame(bool mjpeg)
{
    std::vector<uint8_t> v(mjpeg ? 300000 : size_t(kWidth) * kHeight * 3);
    uint32_t noise = 3;
    // Unsigned wrap-around is intended. Bits 16 to 23 are taken because the lowest bits of such a
    // generator repeat quickly; from 3 the first state is 3310558080, giving byte 83.
    for (auto& b : v)
        b = uint8_t((noise = noise * 1103515245u + 12345u) >> 16);
    // Only the start and end look like a JPEG stream; the noise between them cannot be decoded as
    // a picture. The markers overwrite noise, so the size stays 300000.
    if (mjpeg) {
        const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
        std::copy(head, head + sizeof head, v.begin());
        v[v.size() - 2] = 0xFF;
        v[v.size() - 1] = 0xD9;
    }
    return v;
}

// Every iteration reuses one path, and the file is removed only after the loop. With argument 1 a
// file holds 100 frames of 6,220,800 bytes, about 622 MB, so the folder needs that much room.
void OursWrite(benchmark::State& state)
{
    const bool mjpeg = state.range(0) == 0;
    const auto bytes = frame(mjpeg);
    AVI_Init_Library(nullptr, nullptr);
    const std::string file = scratch("ours.avi");
    for (auto _ : state) {
        tAVI_File avi{};
        if (AVI_OpenOutputFile(&avi, file.c_str(), kWidth, kHeight, 40000, 0, 0, 0,
                               mjpeg ? AVI_CODEC_MJPEG : AVI_CODEC_BGR24) != AVI_OK) {
            state.SkipWithError("open failed");
            break;
        }
        for (uint32_t i = 0; i < kFrames; ++i)
            AVI_WriteNextFrame(&avi, bytes.data(), uint32_t(bytes.size()), nullptr);
        uint32_t frames = 0;
        AVI_CloseOutputFile(&avi, &frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * int64_t(bytes.size()));
    std::remove(file.c_str());
}

// Must keep the same frame count and open-to-close span as OursWrite, or the ratio loses its
// meaning.
void FwriteWrite(benchmark::State& state)
{
    const auto bytes = frame(state.range(0) == 0);
    const std::string file = scratch("fwrite.bin");
    for (auto _ : state) {
        FILE* f = std::fopen(file.c_str(), "wb");
        for (uint32_t i = 0; i < kFrames; ++i)
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * int64_t(bytes.size()));
    std::remove(file.c_str());
}

// Wall time is used because waiting on the disk does not show up as CPU time.
BENCHMARK(OursWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FwriteWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // args owns the array handed to Initialize, so it stays alive through the run.
    auto args = withRepetitions(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    reporter.ratio("OursWrite/0", "FwriteWrite/0");
    reporter.ratio("OursWrite/1", "FwriteWrite/1");
    std::printf(
        "argument: 0 = MJPEG frames of 300 KB, 1 = 1920 x 1080 BGR24 frames; time ratio, goal at most 1.11 "
        "(0.9 of fwrite's rate)\n");
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
