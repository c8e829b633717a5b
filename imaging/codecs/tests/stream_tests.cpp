// Stream handles: MJPEG frames recorded into AVI files, judged by ffprobe and ffmpeg, and read back; failures
// of the AVI and JPEG layers passed on.
#include "jpeg_test_support.h"
#include "krt_mjpeg.h"
#include "krt_stream.h"

#ifndef KRT_FFPROBE
#define KRT_FFPROBE ""
#endif
#ifndef KRT_FFMPEG
#define KRT_FFMPEG ""
#endif

using namespace krttest;

// Fixture that remembers each stream made through create() and gives it back in TearDown, so a
// test that stops early at an ASSERT still releases its streams.
class Streams : public JpegTest {
protected:
    void TearDown() override
    {
        // The result is left unchecked because a handle may already be gone, as after
        // KRT_image_destroy(KRT_ALL_HANDLES) in the last test.
        for (uint32_t h : made_)
            KRT_Stream_Destroy(h);
        JpegTest::TearDown();
    }
    uint32_t create()
    {
        uint32_t h = 0;
        // EXPECT, not ASSERT: a fatal gtest assertion returns without a value, so it cannot stand
        // in a function that returns the handle.
        EXPECT_EQ(0u, KRT_Stream_Create(&h));
        made_.push_back(h);
        return h;
    }

private:
    std::vector<uint32_t> made_;
};

TEST_F(Streams, DefaultsParametersAndNames)
{
    const uint32_t h = create();
    char name[KRT_STREAM_NAME];
    ASSERT_EQ(0u, KRT_Stream_FilenameGet(h, KRT_STREAM_NAME_INPUT, name));
    EXPECT_STREQ("No file", name);
    ASSERT_EQ(0u, KRT_Stream_FilenameGet(h, KRT_STREAM_NAME_OUTPUT, name));
    EXPECT_STREQ("No file", name);
    uint32_t value = 0;
    KRT_Stream_ParameterGet(h, KRT_PARAM_JPEG_QUALITY, &value);
    EXPECT_EQ(32u, value);
    KRT_Stream_ParameterGet(h, KRT_STREAM_PARAM_USER_1003, &value);
    EXPECT_EQ(1205u, value);
    // Rate and period do not convert back exactly. A rate of 25 reads back as a period of 39999,
    // one below 1000000 / 25 = 40000, while a period of 40000 set directly gives 25 again.
    ASSERT_EQ(0u, KRT_Stream_ParameterSet(h, KRT_STREAM_PARAM_RATE, 25));
    KRT_Stream_ParameterGet(h, KRT_STREAM_PARAM_PERIOD, &value);
    EXPECT_EQ(39999u, value);
    ASSERT_EQ(0u, KRT_Stream_ParameterSet(h, KRT_STREAM_PARAM_PERIOD, 40000));
    KRT_Stream_ParameterGet(h, KRT_STREAM_PARAM_RATE, &value);
    EXPECT_EQ(25u, value);
    // The input frame count can be read but not set, and an unknown parameter number is refused
    // with the same code.
    EXPECT_EQ(0x10030000u, KRT_Stream_ParameterSet(h, KRT_STREAM_PARAM_FRAMES_IN, 3));
    EXPECT_EQ(0x10030000u, KRT_Stream_ParameterGet(h, 1005, &value));
    // 128 characters are refused; dropping one leaves 127, which is accepted, so the limit lies
    // exactly between them.
    const std::string longName(128, 'n');
    EXPECT_EQ(0x10030000u, KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_OUTPUT, longName.c_str()));
    EXPECT_EQ(0u, KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_OUTPUT, longName.substr(1).c_str()));
    // The pointer is fetched before InfoSet and read after it, so it shows what the call changed
    // in the stream's own record.
    void* record = nullptr;
    ASSERT_EQ(0u, KRT_Stream_ParameterPtrGet(h, KRT_STREAM_PTR_RECORD, &record));
    // InfoSet takes only the caller's fields.
    tKRT_StreamInfo info;
    ASSERT_EQ(0u, KRT_Stream_InfoGet(h, &info));
    // Starts as a full copy, so only the three fields altered below can make a difference: the
    // handle and the buffer must keep their values, the quality must change.
    tKRT_StreamInfo foreign = info;
    foreign.hJpeg = 0;
    foreign.pucFrameBuffer = nullptr;
    foreign.uiQuality = 50;
    ASSERT_EQ(0u, KRT_Stream_InfoSet(h, &foreign));
    const auto* live = static_cast<const tKRT_StreamInfo*>(record);
    EXPECT_EQ(info.hJpeg, live->hJpeg);
    EXPECT_EQ(info.pucFrameBuffer, live->pucFrameBuffer);
    EXPECT_EQ(50u, live->uiQuality);
    EXPECT_EQ(0x10030000u, KRT_Stream_Close(17));
    // An output stream without a frame period fails to open instead of dividing by zero.
    KRT_Stream_ParameterSet(h, KRT_PARAM_WIDTH, 64);
    // Width and height are both set, which leaves the zero period as the reason for the failure.
    KRT_Stream_ParameterSet(h, KRT_PARAM_HEIGHT, 48);
    KRT_Stream_ParameterSet(h, KRT_STREAM_PARAM_PERIOD, 0);
    KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_OUTPUT, path("none.avi").c_str());
    EXPECT_EQ(0x10020013u, KRT_Stream_OpenForOutput(h));
    KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_INPUT, path("missing.avi").c_str());
    EXPECT_EQ(0x1002000Du, KRT_Stream_OpenForInput(h));
}

// Sixteen streams can exist at once. The sixteen creates must succeed, so this counts on earlier
// tests in the same process having given theirs back. The seventeenth call bypasses create(),
// which would expect success.
TEST_F(Streams, SeventeenthCreateRunsOutOfHandles)
{
    for (int i = 0; i < 16; ++i)
        create();
    uint32_t h = 0;
    EXPECT_EQ(0x10080011u, KRT_Stream_Create(&h));
    EXPECT_TRUE(reported("KRT_Stream_Create", 0x10080011, "Run out of handles"));
}

TEST_F(Streams, RecordedFramesAreJudgedByFfmpegAndReadBack)
{
    const uint32_t h = create();
    const uint32_t width = 64, height = 48;
    KRT_Stream_ParameterSet(h, KRT_PARAM_WIDTH, width);
    KRT_Stream_ParameterSet(h, KRT_PARAM_HEIGHT, height);
    KRT_Stream_ParameterSet(h, KRT_STREAM_PARAM_RATE, 25);
    const std::string avi = path("rec.avi");
    KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_OUTPUT, avi.c_str());
    ASSERT_EQ(0u, KRT_Stream_OpenForOutput(h));
    // Images built into ImageMagick, so no input files are needed; they differ, so a frame read
    // from the wrong place shows up in the comparison.
    const char* sources[3] = {"rose:", "logo:", "plasma:"};
    for (const char* s : sources) {
        const uint32_t src = imageOf(magick(s, width, height, false), KRT_BGR24);
        ASSERT_EQ(0u, KRT_Stream_FileWrite(h, src));
    }
    ASSERT_EQ(0u, KRT_Stream_Close(h));
    // The count of frames written is still readable after the close.
    tKRT_StreamInfo info;
    KRT_Stream_InfoGet(h, &info);
    EXPECT_EQ(3u, info.uiFramesWritten);

    // With -count_frames ffprobe decodes the stream and reports the frames it got, not the number
    // in the file header. The csv option p=0 drops the section name, leaving just the four values.
    const auto probe = runTool(std::string(KRT_FFPROBE) +
                               " -v error -select_streams v:0 -count_frames -show_entries "
                               "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                               krttest::quoted(avi));
    EXPECT_EQ(0, probe.exitCode);
    EXPECT_EQ("mjpeg,64,48,3\n", probe.out);

    // ffmpeg's decoding of each frame against ours.
    KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_INPUT, avi.c_str());
    // The handle that wrote the file now reads it, which needs the close above first.
    ASSERT_EQ(0u, KRT_Stream_OpenForInput(h));
    uint32_t frames = 0;
    KRT_Stream_ParameterGet(h, KRT_STREAM_PARAM_FRAMES_IN, &frames);
    EXPECT_EQ(3u, frames);
    // ffmpeg's decoding of each frame against ours, compared as YCbCr 4:2:2 samples (the colour conversions
    // and chroma upsampling of the two differ by design).
    const uint32_t out = makeImage(KRT_RGB24, 2, 2);
    const uint32_t yuv = makeImage(KRT_YUV422, 2, 2);
    for (uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string raw = path("ff.yuv");
        // ffmpeg's select filter numbers frames from 0 and the stream from 1, hence n - 1. The
        // backslash keeps the filter parser from taking the comma as the end of the filter.
        const auto r = runTool(std::string(KRT_FFMPEG) + " -v error -y -i " + krttest::quoted(avi) +
                               " -vf 'select=eq(n\\," + std::to_string(n - 1) +
                               ")' -frames:v 1 -f rawvideo -pix_fmt yuvj422p " + krttest::quoted(raw));
        ASSERT_EQ(0, r.exitCode) << r.out;
        const Bytes planes = readFile(raw);
        // Planar 4:2:2 at 64x48 is 3072 luma bytes and two chroma planes of 32 * 48 = 1536, 6144
        // in all.
        ASSERT_EQ(size_t(width) * height * 2, planes.size());
        ASSERT_EQ(0u, KRT_Stream_FileRead(h, yuv, n, KRT_YUV422));
        int worst = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // Our samples are packed, two bytes a pixel: luma, then Cb at even x or Cr at odd
                // x. Rows are stepped by the image's own line length, which may exceed 2 * width.
                const uint8_t* ours = data(yuv) + y * KRT_get_bytes_per_line(yuv) + 2 * x;
                // Two neighbouring pixels share a chroma sample. For x = 5, y = 1 the offset is 32
                // + 2 = 34.
                const size_t chroma = size_t(y) * width / 2 + x / 2;
                // Cb starts at 3072 * 2 / 2 = 3072 and Cr at 3072 * 3 / 2 = 4608, so pixel (5, 1)
                // takes luma byte 69 and Cr byte 4608 + 34 = 4642.
                const uint8_t theirs[2] = {planes[size_t(y) * width + x],
                                           planes[size_t(width) * height * (x % 2 ? 3 : 2) / 2 + chroma]};
                worst = std::max({worst, std::abs(ours[0] - theirs[0]), std::abs(ours[1] - theirs[1])});
            }
        // JPEG decoders may round the inverse DCT differently, so small differences pass.
        EXPECT_LE(worst, 3);
        // Reads the same frame a second time in another format; the 2x2 image must take on the
        // frame's size.
        ASSERT_EQ(0u, KRT_Stream_FileRead(h, out, n, KRT_RGB24));
        EXPECT_EQ(width, KRT_get_width(out));
    }
    // Output type 8 gives the JPEG image itself.
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_Stream_FileRead(h, j, 2, 8));
    EXPECT_EQ(uint32_t(KRT_YUV422), KRT_image_get_parameter(j, KRT_PARAM_TYPE));
    // A frame past the end and an unsupported output type have separate codes, and neither stops
    // the stream from closing normally.
    EXPECT_EQ(0x10020014u, KRT_Stream_FileRead(h, out, 4, KRT_RGB24));
    EXPECT_EQ(0x10030000u, KRT_Stream_FileRead(h, out, 1, KRT_BGRX32));
    ASSERT_EQ(0u, KRT_Stream_Close(h));
}

// Only ffmpeg's own success is asserted. Opening and reading may succeed or fail, as long as the
// calls return.
TEST_F(Streams, FfmpegMjpegFilesAreReadOrRefused)
{
    const uint32_t h = create();
    const uint32_t out = makeImage(KRT_RGB24, 2, 2);
    for (const char* options : {"", "-huffman optimal", "-pix_fmt yuvj422p"}) {
        SCOPED_TRACE(options);
        const std::string avi = path("ff.avi");
        const auto r = runTool(std::string(KRT_FFMPEG) +
                               " -v error -y -f lavfi -i testsrc=size=64x48:rate=25 "
                               "-frames:v 3 -c:v mjpeg " +
                               options + " " + krttest::quoted(avi));
        ASSERT_EQ(0, r.exitCode) << r.out;
        KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_INPUT, avi.c_str());
        if (KRT_Stream_OpenForInput(h) == 0) {
            // The files hold three frames, so the fourth read goes one past the end.
            for (uint32_t n = 1; n <= 4; ++n)
                KRT_Stream_FileRead(h, out, n, KRT_RGB24);
            // The next pass overwrites the same file name, so the stream is closed first.
            KRT_Stream_Close(h);
        }
    }
}

TEST_F(Streams, DestroyingEveryImageClosesStreamsAndMjpegFiles)
{
    const uint32_t h = create();
    KRT_Stream_ParameterSet(h, KRT_PARAM_WIDTH, 32);
    KRT_Stream_ParameterSet(h, KRT_PARAM_HEIGHT, 16);
    KRT_Stream_ParameterSet(h, KRT_STREAM_PARAM_RATE, 25);
    KRT_Stream_FilenameSet(h, KRT_STREAM_NAME_OUTPUT, path("kept.avi").c_str());
    ASSERT_EQ(0u, KRT_Stream_OpenForOutput(h));
    const uint32_t src = makeImage(KRT_BGR24, 32, 16);
    ASSERT_EQ(0u, KRT_Stream_FileWrite(h, src));
    uint32_t m = 0;
    ASSERT_EQ(0u, KRT_MJPEG_Create(&m, path("kept.mjpg").c_str(), 0, 0));
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(m, j));
    // Their images go with every other image: the handles are closed and given back, the files complete.
    KRT_image_destroy(KRT_ALL_HANDLES);
    // Both handles must now be refused, since the destroy has already closed them.
    EXPECT_EQ(0x10030000u, KRT_Stream_Close(h));
    EXPECT_EQ(0x10030000u, KRT_MJPEG_Close(m));
    const auto probe =
        runTool(std::string(KRT_FFPROBE) +
                " -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                "-of csv=p=0 " +
                krttest::quoted(path("kept.avi")));
    EXPECT_EQ("1\n", probe.out);
    // Reopening and finding one frame shows that the MJPEG file was finished without an explicit
    // close.
    ASSERT_EQ(0u, KRT_MJPEG_Open(&m, path("kept.mjpg").c_str()));
    tKRT_MjpegInfo info;
    KRT_MJPEG_GetInfo(m, &info);
    EXPECT_EQ(1u, info.uiNumFrames);
    KRT_MJPEG_Close(m);
}
