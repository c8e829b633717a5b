// AVI reader: our files read back, fields, buffers the caller owns, and damaged or foreign files refused.
#include "avi_test_support.h"

#include <cstring>

using namespace krttest;

namespace {

// Writes AVI files with the library's own writer, reads them back through AVI_OpenInputFile and
// AVI_GetFrame, and compares pixels, audio and stream fields with what went in. Damage is made by
// overwriting 32-bit values at fixed byte offsets of a finished file, so those tests depend on the
// writer's exact header layout: the header ends at 263814, where the first segment begins. A
// handle has to be closed before it is opened again, so tests that reuse one pair the two calls.
// Status codes and recorded messages tell refused files from files read in spite of damage.
constexpr size_t kHeader = 263814;
// Distance from the start of the first segment to its first frame: 24 bytes of chunk and list
// headers, then an audio and a video index chunk of 160032 bytes, so 24 + 2 * 160032 = 320088. An
// index chunk is 32 bytes of header and 20000 entries of 8 bytes.
constexpr size_t kSegmentHead = 320088;
// 12 bytes of RIFF header, 12 of the header list and 8 of the chunk's own header come before it.
constexpr size_t kAvih = 32;     // body of the main header
// The body is a frame count of 4 bytes and 244 bytes of codec text, so it ends at 263566 + 248 =
// 263814, which is kHeader.
constexpr size_t kDmlh = 263566; // body of the OpenDML header

// What went into a file, kept so that frame i from the reader can be compared with video[i] and
// audio[i]. A file without audio still gets one empty audio entry per frame.
struct Written {
    std::vector<Bytes> video, audio;
};

// Writes a closed file of seeded pattern frames and returns their bytes. The pixel size is not
// derived from the codec: a caller using anything but three bytes a pixel has to pass it. Failures
// are EXPECTs because gtest's ASSERT macros need a function returning void.
Written writeSample(const std::string& file, uint32_t codec, uint32_t width, uint32_t height, uint32_t frames,
                    uint32_t rate = 0, uint32_t bits = 0, uint32_t channels = 0, uint32_t bytesPerPixel = 3)
{
    Written w;
    tAVI_File avi{};
    EXPECT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), width, height, 40000, rate, bits, channels, codec),
              AVI_OK);
    // The frame period is fixed at 40000 microseconds, 25 frames a second, so 8000 Hz, two
    // channels and 16 bits give 8000 * 2 * 16 / 8 / 25 = 1280 bytes a frame.
    const uint32_t audioBytes = rate * channels * bits / 8 / 25;
    for (uint32_t i = 0; i < frames; ++i) {
        w.video.push_back(pattern(size_t(width) * height * bytesPerPixel, i));
        w.audio.push_back(pattern(audioBytes, 1000 + i));
        EXPECT_EQ(AVI_WriteNextFrame(&avi, w.video[i].data(), uint32_t(w.video[i].size()),
                                     audioBytes ? w.audio[i].data() : nullptr),
                  AVI_OK);
    }
    EXPECT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);
    return w;
}

// Overwrites four bytes in little-endian order, whatever the host's order, by rewriting the whole
// file. The file must be closed and at least at + 4 bytes long, since the index is not checked.
void patch32(const std::string& file, size_t at, uint32_t value)
{
    Bytes b = fileBytes(file);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(value >> (8 * i));
    writeBytes(file, b);
}

TEST_F(AviTest, ReadsBackFramesAndAudioOfItsOwnFiles)
{
    const std::string file = path("roundtrip.avi");
    const Written w = writeSample(file, AVI_CODEC_BGR24, 64, 48, 5, 8000, 16, 2);
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    EXPECT_EQ(avi.uiMode, 0u);
    EXPECT_EQ(avi.uiCodec, AVI_CODEC_BGR24);
    EXPECT_EQ(avi.uiFrames, 5u);
    EXPECT_EQ(avi.uiWidth, 64u);
    EXPECT_EQ(avi.uiHeight, 48u);
    EXPECT_EQ(avi.uiMicroSecPerFrame, 40000u);
    EXPECT_EQ(avi.uiAudioSamplesPerSec, 8000u);
    EXPECT_EQ(avi.uiAudioBitsPerSample, 16u);
    EXPECT_EQ(avi.uiAudioChannels, 2u);
    EXPECT_STREQ(avi.pszFileName, file.c_str());
    // Out of order on purpose: a frame has to be found by its index, not by reading on from the
    // last one.
    for (uint32_t i : {4u, 0u, 2u}) {
        uint32_t size = 0;
        ASSERT_EQ(AVI_GetFrame(&avi, i, &size, nullptr), AVI_OK);
        ASSERT_EQ(size, 9216u);
        EXPECT_TRUE(std::equal(w.video[i].begin(), w.video[i].end(), avi.pucVideoBuffer)) << i;
        EXPECT_TRUE(std::equal(w.audio[i].begin(), w.audio[i].end(), avi.pucAudioBuffer)) << i;
    }
    // With a field offset the even lines come first.
    uint32_t size = 0, field = 0;
    ASSERT_EQ(AVI_GetFrame(&avi, 1, &size, &field), AVI_OK);
    EXPECT_EQ(field, 4608u);
    const size_t line = 64 * 3;
    EXPECT_TRUE(
        std::equal(w.video[1].begin() + 2 * line, w.video[1].begin() + 3 * line, avi.pucVideoBuffer + line));
    EXPECT_TRUE(
        std::equal(w.video[1].begin() + line, w.video[1].begin() + 2 * line, avi.pucVideoBuffer + field));

    EXPECT_EQ(AVI_GetFrame(&avi, 5, &size, nullptr), AVI_BEYOND_END);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(AVI_GetFrame(&avi, 0, nullptr, nullptr), AVI_NULL_POINTER);
    tAVI_File again{}, other{};
    // A file already open is refused to a second handle as a file that cannot be opened, while
    // opening through the busy handle itself gives a status of its own.
    EXPECT_EQ(AVI_OpenInputFile(&again, nullptr, nullptr, file.c_str()), AVI_INPUT_FILE_OPEN);
    EXPECT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_HANDLE_IN_USE);
    EXPECT_EQ(AVI_GetFrame(&other, 0, &size, nullptr), AVI_INVALID_HANDLE);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
    // Closing clears the state pointer, so the second close and the late read below are refused by
    // status.
    EXPECT_EQ(avi.pState, nullptr);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_INVALID_HANDLE);
    EXPECT_EQ(AVI_GetFrame(&avi, 0, &size, nullptr), AVI_INVALID_HANDLE);
}

TEST_F(AviTest, FilesWithoutAudioAndLongFilesReadBack)
{
    const std::string file = path("long.avi");
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), 4, 2, 40000, 0, 0, 0, AVI_CODEC_MONO8), AVI_OK);
    for (uint32_t i = 0; i < 20003; ++i) {
        // The first two bytes carry the frame number, which stays unique because 20003 is below
        // 65536.
        const uint8_t frame[8] = {uint8_t(i), uint8_t(i >> 8), 1, 2, 3, 4, 5, 6};
        ASSERT_EQ(AVI_WriteNextFrame(&avi, frame, 8, nullptr), AVI_OK);
    }
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);

    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    EXPECT_EQ(avi.uiFrames, 20003u);
    EXPECT_EQ(avi.uiCodec, AVI_CODEC_MONO8);
    // Without audio the reader reports zeros.
    EXPECT_EQ(avi.uiAudioSamplesPerSec, 0u);
    EXPECT_EQ(avi.uiAudioChannels, 0u);
    // A segment indexes 20000 frames, so 19999 is the last of the first segment and 20000 the
    // first of the second.
    for (uint32_t i : {0u, 19999u, 20000u, 20002u}) {
        uint32_t size = 0;
        ASSERT_EQ(AVI_GetFrame(&avi, i, &size, nullptr), AVI_OK);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(avi.pucVideoBuffer[0] | avi.pucVideoBuffer[1] << 8, int(i & 0xFFFF));
    }
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
}

TEST_F(AviTest, CallersBuffersAreUsedNeverEnlargedAndNeverFreed)
{
    const std::string file = path("caller.avi");
    const Written w = writeSample(file, AVI_CODEC_MONO8, 16, 8, 2, 8000, 8, 1, 1);
    // The open call takes pointers without sizes. With the claim lowered to the 64 bytes the
    // caller really has, a frame of 16 * 8 = 128 bytes must be refused, not written past the
    // buffer.
    patch32(file, 24 + 8 + 28, 64); // the suggested buffer size claims 64 bytes
    Bytes video(64), audio(320);
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenInputFile(&avi, video.data(), audio.data(), file.c_str()), AVI_OK);
    EXPECT_EQ(avi.pucVideoBuffer, video.data());
    uint32_t size = 0;
    EXPECT_EQ(AVI_GetFrame(&avi, 1, &size, nullptr), AVI_MEMORY_BUFFER_FULL);
    EXPECT_EQ(avi.pucVideoBuffer, video.data());
    // The audio block of 8000 / 25 = 320 bytes is delivered even though the picture did not fit.
    EXPECT_TRUE(Bytes(audio.begin(), audio.end()) == w.audio[1]);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK); // under ASan a free of the caller's buffers would show

    // The library's own buffer grows to the chunk.
    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    ASSERT_EQ(AVI_GetFrame(&avi, 1, &size, nullptr), AVI_OK);
    EXPECT_EQ(size, 128u);
    EXPECT_TRUE(std::equal(w.video[1].begin(), w.video[1].end(), avi.pucVideoBuffer));
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
}

TEST_F(AviTest, MjpegCodecsComeFromTheOpenDmlTextAndInterlacedFramesGiveTheSecondField)
{
    const std::string file = path("fields.avi");
    Bytes field1 = pattern(40, 1), field2 = pattern(36, 2);
    // Both fields begin with the JPEG start-of-image marker, as real JPEG fields would; the rest
    // is pattern.
    field1[0] = field2[0] = 0xFF;
    field1[1] = field2[1] = 0xD8;
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), 8, 8, 40000, 0, 0, 0, AVI_CODEC_MJPEG_INTERLACED),
              AVI_OK);
    ASSERT_EQ(AVI_WriteNextFrame_Interlaced(&avi, field1.data(), field2.data(), 40, 36, nullptr), AVI_OK);
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);

    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    EXPECT_EQ(avi.uiCodec, AVI_CODEC_MJPEG_INTERLACED);
    uint32_t size = 0, field = 0;
    ASSERT_EQ(AVI_GetFrame(&avi, 0, &size, &field), AVI_OK);
    // The fields are stored back to back, 40 + 36 = 76 bytes, and the second one starts at 40.
    EXPECT_EQ(size, 76u);
    EXPECT_EQ(field, 40u);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);

    // Without the OpenDML text the first frame's identifiers tell the interlaced layout.
    Bytes b = fileBytes(file);
    // Clears the codec text but leaves the frame count in the four bytes before it, because a
    // count that differs from the main header gets the file refused.
    std::memset(&b[kDmlh + 4], 0, 244);
    writeBytes(file, b);
    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    EXPECT_EQ(avi.uiCodec, AVI_CODEC_MJPEG_INTERLACED);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
}

TEST_F(AviTest, DamagedHeadersAndIndexesAreRefusedWithTheirStatus)
{
    const std::string good = path("good.avi");
    writeSample(good, AVI_CODEC_BGR24, 8, 4, 7);
    const Bytes original = fileBytes(good);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        uint32_t status;
    };
    // Each case changes one 32-bit value of an otherwise good file. The offsets are sums of a
    // chunk's start, its 8-byte header and the field's place in the body: the super index at 190
    // has its entry count at 190 + 8 + 4, and its table holds 8192 entries, so 8193 is one too
    // many.
    const Case cases[] = {
        {"OpenDML frames differ from the main header", kDmlh, 2, AVI_FILE_CORRUPT},
        {"no frame period", kAvih, 0, AVI_FILE_CORRUPT},
        {"not RIFF", 0, 0x46464952 ^ 1, AVI_FILE_CORRUPT},
        {"not AVI", 8, 0x20495641 ^ 1, AVI_UNSUPPORTED},
        {"header list past the file", 16, 0x7FFFFFFF, AVI_FILE_CORRUPT},
        {"video super index past the file", 132442 + 32, 0x7FFFFFF0, AVI_FILE_CORRUPT},
        {"video index entries in use past the chunk", kHeader + 24 + 160032 + 12, 0x10000000,
         AVI_FILE_CORRUPT},
        {"too many super index entries", 190 + 12, 8193, AVI_UNSUPPORTED},
        {"video stream length differs", 131306 + 8 + 32, 6, AVI_FILE_CORRUPT},
        {"unknown video handler", 131306 + 8 + 4, 0x34363248, AVI_FILE_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("damaged.avi");
        writeBytes(file, original);
        patch32(file, c.at, c.value);
        tAVI_File avi{};
        EXPECT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), c.status);
        // A refused open must leave the handle free for another open.
        EXPECT_EQ(avi.pState, nullptr);
    }

    // An index entry that points past the file is damage the movie list makes good: every frame is read
    // from where the list holds it, and the damage is said.
    {
        const std::string file = path("index.avi");
        writeBytes(file, original);
        // Hits the offset of the first entry, just after the 32-byte header of the video index. A
        // wrong entry count in that same header is refused in the table above, but a wrong entry
        // is not.
        patch32(file, kHeader + 24 + 160032 + 32, 0x7FFFFFF0);
        messages().clear();
        tAVI_File avi{};
        ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
        EXPECT_EQ(avi.uiFrames, 7u);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].second, AVI_FILE_CORRUPT);
        uint32_t size = 0;
        ASSERT_EQ(AVI_GetFrame(&avi, 6, &size, nullptr), AVI_OK);
        EXPECT_EQ(size, 8u * 4 * 3);
        EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);
    }

    // A damaged chunk header is found when the frame is read.
    const std::string file = path("chunk.avi");
    writeBytes(file, original);
    // Steps over the first frame, an empty audio chunk of 8 bytes and a video chunk of 8 + 96,
    // then over the second frame's empty audio chunk. The flipped bit changes one letter of that
    // frame's video chunk identifier, so frame 0 still reads and frame 1 does not.
    patch32(file, kHeader + kSegmentHead + 8 + 8 + 96 + 8, 0x62643130 ^ 0x00010000);
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()), AVI_OK);
    uint32_t size = 0;
    EXPECT_EQ(AVI_GetFrame(&avi, 0, &size, nullptr), AVI_OK);
    EXPECT_EQ(AVI_GetFrame(&avi, 1, &size, nullptr), AVI_UNSUPPORTED);
    EXPECT_EQ(AVI_CloseInputFile(&avi), AVI_OK);

    // Every prefix of the file is refused or read without harm.
    for (size_t length = 0; length < original.size(); length += 997) {
        writeBytes(file, Bytes(original.begin(), original.begin() + length));
        if (AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()) == AVI_OK) {
            for (uint32_t i = 0; i < avi.uiFrames; ++i)
                AVI_GetFrame(&avi, i, &size, nullptr);
            AVI_CloseInputFile(&avi);
        }
    }
    EXPECT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, path("missing.avi").c_str()), AVI_INPUT_FILE_OPEN);
    EXPECT_EQ(AVI_OpenInputFile(&avi, nullptr, nullptr, nullptr), AVI_INVALID_FILE_NAME);
}

TEST_F(AviTest, FilesFfmpegWritesAreReadOrRefusedNeverCrashedOn)
{
    for (const char* options : {"-c:v mjpeg", "-c:v mjpeg -huffman optimal", "-c:v rawvideo -pix_fmt bgr24",
                                "-c:v mjpeg -c:a pcm_s16le"}) {
        SCOPED_TRACE(options);
        const std::string file = path("ffmpeg.avi");
        // A PCM codec option needs an audio stream to work on, so a sine input is added for that
        // case.
        const std::string audio = std::strstr(options, "pcm") ? " -f lavfi -i sine=r=8000:d=0.2" : "";
        ASSERT_EQ(runTool(std::string(KRT_FFMPEG) + " -v error -y -f lavfi -i testsrc=s=32x16:r=25:d=0.2" +
                          audio + " " + options + " " + quoted(file))
                      .exitCode,
                  0);
        tAVI_File avi{};
        const uint32_t status = AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str());
        EXPECT_NE(status, AVI_OK) << "these files carry no OpenDML super index";
        // The check above is an EXPECT, so if a file does open, its frames are still read and the
        // handle is closed.
        if (status == AVI_OK) {
            uint32_t size = 0;
            for (uint32_t i = 0; i < avi.uiFrames; ++i)
                AVI_GetFrame(&avi, i, &size, nullptr);
            AVI_CloseInputFile(&avi);
        }
    }
}

} // namespace
