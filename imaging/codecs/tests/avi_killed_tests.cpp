// AVI recordings whose writer was killed, or whose file was cut after closing: every whole frame reads back,
// as FFmpeg counts them, and the reader says the file was cut.
#include "avi_test_support.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace krttest;

namespace {

struct Recording {
    uint32_t codec;
    uint32_t width, height, bytesPerPixel;
    uint32_t rate, bits, channels;
};

uint32_t audioBytes(const Recording& r)
{
    return r.rate * r.channels * r.bits / 8 / 25;
}

Bytes videoOf(const Recording& r, uint32_t frame)
{
    return pattern(size_t(r.width) * r.height * r.bytesPerPixel, frame);
}

Bytes audioOf(const Recording& r, uint32_t frame)
{
    return pattern(audioBytes(r), 5000 + frame);
}

// A child process writes `frames` frames and is killed before it closes the file, as a crash or a power
// cut leaves a recording. True when the child died of the kill.
bool recordAndKill(const std::string& file, const Recording& r, uint32_t frames)
{
    const pid_t child = ::fork();
    if (child == 0) {
        tAVI_File avi{};
        if (AVI_OpenOutputFile(&avi, file.c_str(), r.width, r.height, 40000, r.rate, r.bits, r.channels,
                               r.codec) != AVI_OK)
            ::_exit(2);
        for (uint32_t i = 0; i < frames; ++i) {
            const Bytes video = videoOf(r, i), audio = audioOf(r, i);
            if (AVI_WriteNextFrame(&avi, video.data(), uint32_t(video.size()),
                                   audio.empty() ? nullptr : audio.data()) != AVI_OK)
                ::_exit(3);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

// The frames FFmpeg decodes from the file's video stream (a packet cut short decodes to none).
int ffprobeFrames(const std::string& file)
{
    const std::string out = runTool(std::string(KRT_FFPROBE) +
                                    " -v quiet -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of default=noprint_wrappers=1 " +
                                    quoted(file))
                                .out;
    const size_t at = out.find("nb_read_frames=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 15);
}

// Opens the file and expects `frames` whole frames as written, the cut said at the open and past the last.
void expectWholeFramesAndCut(const std::string& file, const Recording& r, uint32_t frames,
                             const std::vector<std::pair<std::string, uint32_t>>& messages,
                             size_t messagesBefore)
{
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    EXPECT_EQ(avi.uiFrames, frames);
    ASSERT_GT(messages.size(), messagesBefore) << "the open must say that the file was cut";
    EXPECT_EQ(messages.back().second, AVI_FILE_CORRUPT);
    if (frames > 0) { // no frame, no audio of one
        EXPECT_EQ(avi.uiAudioChannels, r.channels);
    }
    for (uint32_t i = 0; i < avi.uiFrames; ++i) {
        uint32_t size = 0;
        ASSERT_EQ(AVI_GetFrame(&avi, i, &size, nullptr), AVI_OK) << i;
        const Bytes video = videoOf(r, i), audio = audioOf(r, i);
        ASSERT_GE(size, video.size());
        EXPECT_TRUE(std::equal(video.begin(), video.end(), avi.pucVideoBuffer)) << i;
        if (!audio.empty()) {
            EXPECT_TRUE(std::equal(audio.begin(), audio.end(), avi.pucAudioBuffer)) << i;
        }
    }
    uint32_t size = 0;
    EXPECT_EQ(AVI_GetFrame(&avi, frames, &size, nullptr), AVI_FILE_CORRUPT);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
}

const Recording kRecordings[] = {
    {AVI_CODEC_BGR24, 32, 16, 3, 0, 0, 0},
    {AVI_CODEC_MONO8, 13, 7, 1, 8000, 16, 1},
    {AVI_CODEC_BGR32, 8, 8, 4, 11025, 8, 1}, // 441 audio bytes a frame: odd chunks
};

TEST_F(AviTest, KilledRecordingsKeepEveryWholeFrameAndSayTheyWereCut)
{
    std::mt19937 random(124);
    for (const Recording& r : kRecordings) {
        for (int run = 0; run < 3; ++run) {
            const uint32_t frames = std::uniform_int_distribution<uint32_t>(1, 300)(random);
            SCOPED_TRACE("codec " + std::to_string(r.codec) + ", killed after " + std::to_string(frames));
            const std::string file = path("killed.avi");
            ASSERT_TRUE(recordAndKill(file, r, frames));
            EXPECT_EQ(ffprobeFrames(file), int(frames));
            expectWholeFramesAndCut(file, r, frames, messages(), messages().size());

            // Killed inside the last frame's write: the frames before it.
            const Bytes killed = fileBytes(file);
            const size_t frameBytes = 16 + audioBytes(r) + ((videoOf(r, 0).size() + 3) & ~size_t(3));
            std::uniform_int_distribution<size_t> into(1, frameBytes - 1);
            const std::string torn = path("torn.avi");
            writeBytes(torn, Bytes(killed.begin(), killed.end() - into(random)));
            EXPECT_EQ(ffprobeFrames(torn), int(frames - 1));
            expectWholeFramesAndCut(torn, r, frames - 1, messages(), messages().size());
        }
    }
}

// Killed before its first frame, a recording ends with its header, before any movie list: it opens with no
// frame and says that it was cut. Closed without a frame, it says nothing.
TEST_F(AviTest, ARecordingKilledBeforeItsFirstFrameSaysItWasCut)
{
    for (const Recording& r : kRecordings) {
        SCOPED_TRACE("codec " + std::to_string(r.codec));
        const std::string file = path("header-only.avi");
        ASSERT_TRUE(recordAndKill(file, r, 0));
        EXPECT_EQ(std::max(ffprobeFrames(file), 0), 0);
        expectWholeFramesAndCut(file, r, 0, messages(), messages().size());
    }
    tAVI_File avi{};
    const std::string file = path("empty.avi");
    ASSERT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), 8, 4, 40000, 0, 0, 0, AVI_CODEC_MONO8), AVI_OK);
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);
    messages().clear();
    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    EXPECT_EQ(avi.uiFrames, 0u);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
}

TEST_F(AviTest, ARecordingKilledAfterItsFirstSegmentKeepsBothSegments)
{
    const Recording r{AVI_CODEC_MONO8, 4, 2, 1, 0, 0, 0};
    const std::string file = path("segments.avi");
    ASSERT_TRUE(recordAndKill(file, r, 20007));
    EXPECT_EQ(ffprobeFrames(file), 20007);
    expectWholeFramesAndCut(file, r, 20007, messages(), messages().size());
}

// The read calls this process has made so far (the kernel's count), or -1 where it keeps none.
long long readCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return -1;
}

// A recording killed after its first frame, followed by a million small chunks of one kind: the open walks
// them a block of the file at a time, whatever their number, and keeps no more audio than frames.
TEST_F(AviTest, AMillionSmallChunksAreWalkedInBlocks)
{
    if (readCalls() < 0)
        GTEST_SKIP() << "the kernel counts no read calls here";
    const Recording r{AVI_CODEC_MONO8, 4, 2, 1, 0, 0, 0};
    const std::string file = path("small-chunks.avi");
    ASSERT_TRUE(recordAndKill(file, r, 1));
    const Bytes killed = fileBytes(file);
    constexpr uint32_t kChunks = 1000000;
    const struct {
        const char* name;
        Bytes chunk;
        uint32_t frames;
    } cases[] = {
        {"empty video chunks", {'0', '1', 'd', 'b', 0, 0, 0, 0}, 1 + kChunks},
        {"padding chunks of one byte, padded", {'J', 'U', 'N', 'K', 1, 0, 0, 0, 0, 0}, 1},
        {"audio chunks without video", {'0', '0', 'w', 'b', 0, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = killed;
        bytes.reserve(killed.size() + kChunks * c.chunk.size());
        for (uint32_t i = 0; i < kChunks; ++i)
            bytes.insert(bytes.end(), c.chunk.begin(), c.chunk.end());
        writeBytes(file, bytes);
        const long long before = readCalls();
        tAVI_File avi{};
        ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
        const long long calls = readCalls() - before;
        EXPECT_EQ(avi.uiFrames, c.frames);
        // Header and indexes take a few dozen reads; the chunks at most two for every block of 4 KiB.
        EXPECT_LT(calls, 1000 + 2 * static_cast<long long>(bytes.size() / 4096)) << "read calls";
        EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
    }
}

// A recording cut between a frame's audio chunk and its video chunk keeps the frames before and says that
// it was cut: the audio of the frame is there, its picture is not.
TEST_F(AviTest, AudioWithoutItsPictureIsACut)
{
    const Recording r{AVI_CODEC_BGR24, 8, 4, 3, 8000, 16, 1};
    const std::string file = path("audio-only.avi");
    for (const uint32_t frames : {1u, 3u}) {
        SCOPED_TRACE(frames);
        ASSERT_TRUE(recordAndKill(file, r, frames));
        const Bytes killed = fileBytes(file);
        const size_t videoChunk = 8 + videoOf(r, 0).size();
        writeBytes(file, Bytes(killed.begin(), killed.end() - videoChunk));
        EXPECT_EQ(std::max(ffprobeFrames(file), 0), int(frames - 1));
        expectWholeFramesAndCut(file, r, frames - 1, messages(), messages().size());
    }
}

TEST_F(AviTest, AClosedFileCutAtItsEndKeepsTheFramesBeforeTheCut)
{
    const Recording r{AVI_CODEC_BGR24, 32, 16, 3, 8000, 16, 2};
    const std::string file = path("closed.avi");
    tAVI_File avi{};
    ASSERT_EQ(
        AVI_OpenOutputFile(&avi, file.c_str(), r.width, r.height, 40000, r.rate, r.bits, r.channels, r.codec),
        AVI_OK);
    for (uint32_t i = 0; i < 5; ++i) {
        const Bytes video = videoOf(r, i), audio = audioOf(r, i);
        ASSERT_EQ(AVI_WriteNextFrame(&avi, video.data(), uint32_t(video.size()), audio.data()), AVI_OK);
    }
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);
    const Bytes whole = fileBytes(file);
    // 1000 bytes cut the last frame's video; a cut inside its audio chunk leaves four frames too.
    for (size_t cut : {size_t(1000), size_t(1), size_t(1536 + 8 + 100)}) {
        SCOPED_TRACE(cut);
        const std::string cutFile = path("cut.avi");
        writeBytes(cutFile, Bytes(whole.begin(), whole.end() - cut));
        EXPECT_EQ(ffprobeFrames(cutFile), 4);
        expectWholeFramesAndCut(cutFile, r, 4, messages(), messages().size());
    }
    // The whole file says nothing of a cut.
    messages().clear();
    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    EXPECT_EQ(avi.uiFrames, 5u);
    EXPECT_TRUE(messages().empty());
    uint32_t size = 0;
    EXPECT_EQ(AVI_GetFrame(&avi, 5, &size, nullptr), AVI_BEYOND_END);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
}

} // namespace
