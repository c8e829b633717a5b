// AVI writer: the file layout, segments, audio, codecs, buffered and interlaced frames, refusals; the
// files are judged by ffprobe and ffmpeg.
#include "avi_test_support.h"

#include <cstring>

using namespace krttest;

namespace {

// Writes AVI files through the library's direct, buffered and interlaced calls, then checks them
// twice: byte by byte at fixed offsets, and through ffprobe and ffmpeg as independent readers.
// writeFile covers the plain case of opening, writing frames and closing; tests that need the
// handle between those steps make the calls themselves. The layout behind the offsets is a header
// of 263814 bytes, then segments that reserve index room for 20000 frames before their first
// chunk. Files are inspected after closing, except where a test is about what is on disk before
// that.
constexpr size_t kHeader = 263814;
// 24 bytes of chunk and list headers and two index chunks of 160032 bytes lie before the first
// frame: 24 + 2 * 160032 = 320088.
constexpr size_t kSegmentHead = 320088;

// Writes frames of one size (with the given audio block per frame, if any) and closes the file.
uint32_t writeFile(const std::string& file, uint32_t codec, uint32_t width, uint32_t height,
                   const std::vector<Bytes>& frames, uint32_t microSec = 40000, uint32_t rate = 0,
                   uint32_t bits = 0, uint32_t channels = 0, const std::vector<Bytes>& audio = {})
{
    // Returns the first status that is not AVI_OK. After a failed write the file is still closed,
    // so the handle and the file are released, but the write's status wins over that of the close.
    // When audio is given it needs at least one block for each frame, because it is indexed by
    // frame number.
    tAVI_File avi{};
    uint32_t status =
        AVI_OpenOutputFile(&avi, file.c_str(), width, height, microSec, rate, bits, channels, codec);
    if (status != AVI_OK)
        return status;
    for (size_t i = 0; i < frames.size() && status == AVI_OK; ++i)
        status = AVI_WriteNextFrame(&avi, frames[i].data(), uint32_t(frames[i].size()),
                                    audio.empty() ? nullptr : audio[i].data());
    uint32_t written = 0;
    const uint32_t closed = AVI_CloseOutputFile(&avi, &written);
    return status != AVI_OK ? status : closed;
}

TEST_F(AviTest, ThreeUncompressedFramesGiveTheDocumentedLayoutAndFfmpegDecodesThem)
{
    const std::string file = path("three.avi");
    std::vector<Bytes> frames;
    for (uint32_t i = 0; i < 3; ++i)
        frames.push_back(pattern(64 * 48 * 3, i));
    ASSERT_EQ(writeFile(file, AVI_CODEC_BGR24, 64, 48, frames), AVI_OK);

    const Bytes b = fileBytes(file);
    // 263814 bytes of header, 320088 up to the first frame, and three frames of 8 + 8 + 9216
    // bytes: the empty audio chunk, the video chunk header and the pixels. The RIFF size below
    // leaves out its own 8 bytes, so it is 611590.
    ASSERT_EQ(b.size(), 611598u);
    EXPECT_EQ(text(b, 0, 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 611590u);
    EXPECT_EQ(text(b, 8, 4), "AVI ");
    // The frame count stands in the main header and again in the OpenDML header at 263566, and the
    // two must agree.
    EXPECT_EQ(le32(b, 24 + 8 + 16), 3u); // total frames
    EXPECT_EQ(text(b, 263546, 4), "LIST");
    EXPECT_EQ(text(b, 263558, 4), "dmlh");
    EXPECT_EQ(le32(b, 263566), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[263570])), "24 BIT BGR");
    EXPECT_EQ(text(b, kHeader, 4), "JUNK");
    // The small JUNK chunk at the start of the segment carries the codec number as its body, which
    // puts the movie list 12 bytes after kHeader.
    EXPECT_EQ(le32(b, kHeader + 8), AVI_CODEC_BGR24);
    EXPECT_EQ(text(b, kHeader + 20, 4), "movi");
    // A list's size counts its four-byte type, so an empty movie list is 4 + 2 * 160032 = 320068
    // bytes.
    EXPECT_EQ(le32(b, kHeader + 16), 320068u + 3 * (16 + 9216));
    // The first video chunk follows the empty audio chunk.
    EXPECT_EQ(text(b, kHeader + kSegmentHead, 4), "00wb");
    EXPECT_EQ(le32(b, kHeader + kSegmentHead + 4), 0u);
    EXPECT_EQ(text(b, kHeader + kSegmentHead + 8, 4), "01db");
    EXPECT_EQ(le32(b, kHeader + kSegmentHead + 12), 9216u);

    const std::string video = probe(file, "v:0");
    EXPECT_NE(video.find("codec_name=rawvideo"), std::string::npos) << video;
    EXPECT_NE(video.find("width=64\nheight=48"), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_packets=3"), std::string::npos) << video;
    // The unused audio stream carries a valid PCM format and no samples.
    const std::string audio = probe(file, "a:0");
    EXPECT_NE(audio.find("codec_name=pcm_u8"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=8000"), std::string::npos) << audio;
    EXPECT_NE(audio.find("channels=1"), std::string::npos) << audio;

    int exitCode = 0;
    const Bytes decoded = decodedFrames(file, "bgr24", exitCode);
    ASSERT_EQ(exitCode, 0);
    Bytes expected;
    for (const Bytes& f : frames) {
        // Uncompressed AVI pictures are taken as bottom-up, so ffmpeg returns the stored lines in
        // reverse order. The line of 64 * 3 = 192 bytes is a multiple of four, so rows need no
        // padding.
        const Bytes shown = flipped(f, 64 * 3);
        expected.insert(expected.end(), shown.begin(), shown.end());
    }
    EXPECT_TRUE(decoded == expected);
}

TEST_F(AviTest, MonoFramesCarryAGreyPaletteAndDecodeToTheirBytes)
{
    const std::string file = path("mono.avi");
    std::vector<Bytes> frames = {pattern(32 * 16, 1), pattern(32 * 16, 2)};
    ASSERT_EQ(writeFile(file, AVI_CODEC_MONO8, 32, 16, frames), AVI_OK);
    const Bytes b = fileBytes(file);
    // Body of the video format chunk: a 40-byte bitmap header, then a palette of 256 entries of
    // four bytes.
    const size_t format = 131370 + 8;
    EXPECT_EQ(le16(b, format + 14), 8u);       // bits per pixel
    EXPECT_EQ(le32(b, format + 20), 32u * 16); // image size
    EXPECT_EQ(le32(b, format + 32), 256u);     // colours used
    // Entry 200 is grey level 200, C8 in hexadecimal, in all three colours, with the fourth byte
    // set to FF.
    EXPECT_EQ(le32(b, format + 40 + 4 * 200), 0xFFC8C8C8u);

    // Paletted output keeps the indices (a grey conversion would round them); each frame is followed
    // by its palette as blue, green, red, alpha.
    int exitCode = 0;
    // A decoded frame is 32 * 16 = 512 index bytes followed by 1024 palette bytes, which is how
    // the expected bytes are put together below.
    const Bytes decoded = decodedFrames(file, "pal8", exitCode);
    ASSERT_EQ(exitCode, 0);
    Bytes grey;
    for (uint32_t i = 0; i < 256; ++i)
        grey.insert(grey.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0xFF});
    Bytes expected;
    for (const Bytes& f : frames) {
        const Bytes shown = flipped(f, 32);
        expected.insert(expected.end(), shown.begin(), shown.end());
        expected.insert(expected.end(), grey.begin(), grey.end());
    }
    EXPECT_TRUE(decoded == expected);
}

TEST_F(AviTest, StereoAudioFiguresAndSamplesReachFfmpeg)
{
    const std::string file = path("audio.avi");
    std::vector<Bytes> frames, audio;
    for (uint32_t i = 0; i < 5; ++i) {
        frames.push_back(pattern(16 * 8, i));
        // One frame lasts 1/25 second: 8000 / 25 = 320 samples, times 2 channels, times 2 bytes,
        // is 1280 bytes.
        audio.push_back(pattern(1280, 100 + i));
    }
    ASSERT_EQ(writeFile(file, AVI_CODEC_MONO8, 16, 8, frames, 40000, 8000, 16, 2, audio), AVI_OK);
    const Bytes b = fileBytes(file);
    EXPECT_EQ(le32(b, 100 + 8 + 20), 2u);            // scale
    // Rate divided by scale is the sample rate, 16000 / 2 = 8000, so the stream length counts
    // sample blocks of 4 bytes and not bytes.
    EXPECT_EQ(le32(b, 100 + 8 + 24), 16000u);        // rate
    EXPECT_EQ(le32(b, 100 + 8 + 32), 5u * 320);      // length in samples
    EXPECT_EQ(le16(b, 164 + 8 + 12), 4u);            // block align
    // The duration field of the first super index entry: 8 bytes of chunk header, 24 of index
    // header, then 12 into the entry. It uses the same unit as the stream length.
    EXPECT_EQ(le32(b, 190 + 8 + 24 + 12), 5u * 320); // segment duration
    EXPECT_EQ(le32(b, kHeader + kSegmentHead + 4), 1280u);

    const std::string probed = probe(file, "a:0");
    EXPECT_NE(probed.find("codec_name=pcm_s16le"), std::string::npos) << probed;
    EXPECT_NE(probed.find("sample_rate=8000"), std::string::npos) << probed;
    EXPECT_NE(probed.find("channels=2"), std::string::npos) << probed;
    EXPECT_NE(probed.find("nb_read_packets=5"), std::string::npos) << probed;
    const std::string video = probe(file, "v:0");
    // Five frames of 40 ms, the same 0.2 s as the audio's 1600 samples at 8000 Hz.
    EXPECT_NE(video.find("duration=0.200000"), std::string::npos) << video;
    int exitCode = 0;
    const Bytes samples = decodedAudio(file, "s16le", exitCode);
    ASSERT_EQ(exitCode, 0);
    Bytes expected;
    for (const Bytes& a : audio)
        expected.insert(expected.end(), a.begin(), a.end());
    // Comparing the whole stream also shows that nothing was inserted between the audio blocks of
    // neighbouring frames.
    EXPECT_TRUE(samples == expected);
}

TEST_F(AviTest, TwentyThousandAndThreeFramesOpenASecondSegment)
{
    const std::string file = path("long.avi");
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), 4, 2, 40000, 0, 0, 0, AVI_CODEC_MONO8), AVI_OK);
    const Bytes frame = pattern(8, 7);
    for (uint32_t i = 0; i < 20003; ++i)
        ASSERT_EQ(AVI_WriteNextFrame(&avi, frame.data(), 8, nullptr), AVI_OK);
    uint32_t frames = 0;
    ASSERT_EQ(AVI_CloseOutputFile(&avi, &frames), AVI_OK);
    EXPECT_EQ(frames, 20003u);

    const Bytes b = fileBytes(file);
    // Size of the first segment's movie list. A frame takes 24 bytes, two chunk headers and 8
    // pixels, so the list is 320068 + 480000 = 800068 bytes.
    const uint64_t firstMovi = 320068 + 20000ull * (16 + 8);
    // The 20 bytes are the 12-byte JUNK chunk and the 8-byte list header. The second segment
    // therefore starts at 263814 + 800068 + 20 = 1063902.
    const uint64_t second = kHeader + firstMovi + 20;
    ASSERT_EQ(b.size(), second + 20 + 320068 + 3 * (16 + 8));
    // The first RIFF chunk ends where the second begins; its size is second - 8, which is
    // firstMovi + 263826.
    EXPECT_EQ(le32(b, 4), firstMovi + 263826);
    EXPECT_EQ(text(b, second, 4), "RIFF");
    EXPECT_EQ(text(b, second + 8, 4), "AVIX");
    // 12 bytes for the AVIX type and the list header, then a movie list with three frames of 24
    // bytes.
    EXPECT_EQ(le32(b, second + 4), 320068u + 3 * 24 + 12);
    for (size_t indx : {size_t(190), size_t(132442)}) {
        EXPECT_EQ(le32(b, indx + 8 + 4), 2u); // entries in use
        // Second entry of the super index, 16 bytes after the first; its 64-bit offset points at
        // the segment's index chunk for that stream. The index chunks start 24 bytes into this
        // segment as in the first, here after a RIFF and a list header of 12 bytes each, and the
        // video index follows the audio one.
        EXPECT_EQ(le64(b, indx + 32 + 16), second + 24 + (indx == 190 ? 0 : 160032));
    }
    // The durations in the super index split the frames between the segments, 20000 + 3.
    EXPECT_EQ(le32(b, 132442 + 32 + 12), 20000u);
    EXPECT_EQ(le32(b, 132442 + 32 + 16 + 12), 3u);
    EXPECT_EQ(le32(b, second + 24 + 160032 + 12), 3u); // the second ix01 holds three entries

    const std::string video = probe(file, "v:0");
    EXPECT_NE(video.find("nb_read_packets=20003"), std::string::npos) << video;
}

TEST_F(AviTest, CodecRulesForChunkSizesIndexSizesAndMjpegIdentifiers)
{
    struct Case {
        uint32_t codec;
        uint32_t length;
        uint32_t chunkSize;
        uint32_t indexSize;
        const char* chunkId;
    };
    // Chunk sizes are rounded up to a multiple of four, 13 to 16 and 21 to 24. The size in the
    // index follows another rule in some codecs: three quarters of the length for BGR32 (32 gives
    // 24), half the unpadded length for the 16-bit formats (30 gives 15, 6 gives 3), and the
    // padded chunk size for BGR24 and MJPEG.
    const Case cases[] = {
        {AVI_CODEC_BGR32, 32, 32, 24, "01db"}, {AVI_CODEC_BGR48, 30, 32, 15, "01db"},
        {AVI_CODEC_MONO16, 6, 8, 3, "01db"},   {AVI_CODEC_BGR24, 13, 16, 16, "01db"},
        {AVI_CODEC_MJPEG, 21, 24, 24, "01dc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string file = path("codec" + std::to_string(c.codec) + ".avi");
        Bytes frame = pattern(c.length, c.codec);
        // The lengths are not those of a 2 x 2 picture: the writer stores as many bytes as it is
        // given.
        ASSERT_EQ(writeFile(file, c.codec, 2, 2, {frame}), AVI_OK);
        const Bytes b = fileBytes(file);
        const size_t chunk = kHeader + kSegmentHead + 8;
        EXPECT_EQ(text(b, chunk, 4), c.chunkId);
        EXPECT_EQ(le32(b, chunk + 4), c.chunkSize);
        const size_t ix01 = kHeader + 24 + 160032;
        // The data lies after the 8-byte empty audio chunk and the 8-byte video chunk header, so
        // the base is the segment's first chunk.
        EXPECT_EQ(le32(b, ix01 + 32), 16u); // offset from the base to the data
        EXPECT_EQ(le32(b, ix01 + 36), c.indexSize);
        // For MJPEG the writer changes the frame: bytes 6 to 9 become the AVI1 identifier and byte
        // 10 is zero for a frame without fields. The same change is made to the expected bytes,
        // and the rest must match unaltered.
        if (c.codec == AVI_CODEC_MJPEG) {
            std::memcpy(&frame[6], "AVI1", 4);
            frame[10] = 0;
        }
        EXPECT_TRUE(Bytes(b.begin() + chunk + 8, b.begin() + chunk + 8 + c.length) == frame);
        for (uint32_t i = c.length; i < c.chunkSize; ++i)
            EXPECT_EQ(b[chunk + 8 + i], 0) << "padding byte " << i;
    }
}

TEST_F(AviTest, MjpegFramesDecodeInFfmpegLikeTheJpegTheyCameFrom)
{
    ASSERT_FALSE(std::string(KRT_IM_CONVERT).empty())
        << "ImageMagick's convert was not found when the build was configured (scripts/deps installs it)";
    const std::string jpeg = path("rose.jpg");
    // ImageMagick's built-in rose picture; the exclamation mark forces exactly 64 x 48 whatever
    // its proportions.
    ASSERT_EQ(
        runTool(std::string(KRT_IM_CONVERT) + " rose: -resize 64x48! -quality 90 " + quoted(jpeg)).exitCode,
        0);
    const Bytes frame = fileBytes(jpeg);
    // The JFIF identifier stands at byte 6, after the start marker, the segment marker and the
    // segment length of two bytes each. The writer puts AVI1 in that very place, so the test needs
    // a JPEG that has it there.
    ASSERT_EQ(text(frame, 6, 4), std::string("JFIF", 4));
    const std::string file = path("mjpeg.avi");
    ASSERT_EQ(writeFile(file, AVI_CODEC_MJPEG, 64, 48, {frame, frame}), AVI_OK);

    const Bytes b = fileBytes(file);
    EXPECT_EQ(text(b, kHeader + kSegmentHead + 8 + 8 + 6, 4), "AVI1");
    EXPECT_EQ(b[kHeader + kSegmentHead + 8 + 8 + 10], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[263570])), "MJPEG");
    const std::string video = probe(file, "v:0");
    EXPECT_NE(video.find("codec_name=mjpeg"), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_packets=2"), std::string::npos) << video;

    int exitCode = 0;
    const Bytes decoded = decodedFrames(file, "rgb24", exitCode);
    ASSERT_EQ(exitCode, 0);
    // The JPEG is decoded by the same ffmpeg, so both sides go through the same decoder and can be
    // compared exactly, without a tolerance.
    const Bytes original = decodedFrames(jpeg, "rgb24", exitCode);
    ASSERT_EQ(exitCode, 0);
    // Has to be an ASSERT: the slices below would run past the end of a shorter result.
    ASSERT_EQ(decoded.size(), 2 * original.size());
    EXPECT_TRUE(Bytes(decoded.begin(), decoded.begin() + original.size()) == original);
    EXPECT_TRUE(Bytes(decoded.begin() + original.size(), decoded.end()) == original);
}

TEST_F(AviTest, BufferedFilesEqualDirectOnesAndRefuseTheEntryAfterTheTable)
{
    std::vector<Bytes> frames, audio;
    for (uint32_t i = 0; i < 4; ++i) {
        frames.push_back(pattern(8 * 4 * 3, i));
        audio.push_back(pattern(320, 50 + i));
    }
    const std::string direct = path("direct.avi"), buffered = path("buffered.avi");
    ASSERT_EQ(writeFile(direct, AVI_CODEC_BGR24, 8, 4, frames, 40000, 8000, 8, 1, audio), AVI_OK);
    tAVI_File avi{};
    ASSERT_EQ(
        AVI_OpenBufferedOutputFile(&avi, buffered.c_str(), 8, 4, 40000, 8000, 8, 1, AVI_CODEC_BGR24, 0, 0),
        AVI_OK);
    // From here on frames are held back until the close, which is when the file gets its segments.
    EXPECT_EQ(avi.uiBuffered, 1u);
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(AVI_WriteNextFrame(&avi, frames[i].data(), uint32_t(frames[i].size()), audio[i].data()),
                  AVI_OK);
    EXPECT_EQ(fileBytes(buffered).size(), kHeader); // nothing but the header before closing
    uint32_t count = 0;
    ASSERT_EQ(AVI_CloseOutputFile(&avi, &count), AVI_OK);
    EXPECT_EQ(count, 4u);
    // Same arguments and frames give the same bytes, so the layout checks made on direct files
    // hold for this buffered one too.
    EXPECT_TRUE(fileBytes(buffered) == fileBytes(direct));

    // The frame table holds 100000 entries; the next frame is refused, the file still closes.
    const std::string full = path("full.avi");
    ASSERT_EQ(AVI_OpenBufferedOutputFile(&avi, full.c_str(), 2, 2, 40000, 0, 0, 0, AVI_CODEC_MONO8, 0, 0),
              AVI_OK);
    const uint8_t pixels[4] = {1, 2, 3, 4};
    // At 20000 frames a segment, a full table fills five segments, so closing this file also
    // covers writing several of them in one go.
    for (uint32_t i = 0; i < 100000; ++i)
        ASSERT_EQ(AVI_WriteNextFrame(&avi, pixels, 4, nullptr), AVI_OK);
    EXPECT_EQ(AVI_WriteNextFrame(&avi, pixels, 4, nullptr), AVI_MEMORY_BUFFER_FULL);
    ASSERT_EQ(AVI_CloseOutputFile(&avi, &count), AVI_OK);
    // The refused frame is not counted and does not spoil those before it.
    EXPECT_EQ(count, 100000u);
    const std::string video = probe(full, "v:0");
    EXPECT_NE(video.find("nb_read_packets=100000"), std::string::npos) << video;
}

TEST_F(AviTest, InterlacedFramesJoinTheirFields)
{
    const uint32_t w = 4, h = 6, line = w * 3;
    // Each field holds three of the six lines, 3 * 12 = 36 bytes.
    const Bytes even = pattern(line * 3, 1), odd = pattern(line * 3, 2);
    const std::string file = path("fields.avi");
    tAVI_File avi{};
    ASSERT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), w, h, 40000, 0, 0, 0, AVI_CODEC_BGR24_INTERLACED),
              AVI_OK);
    ASSERT_EQ(AVI_WriteNextFrame_Interlaced(&avi, even.data(), odd.data(), line * 3, line * 3, nullptr),
              AVI_OK);
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);
    const Bytes b = fileBytes(file);
    const size_t data = kHeader + kSegmentHead + 16;
    for (uint32_t y = 0; y < h; ++y) {
        const Bytes& field = y % 2 ? odd : even;
        EXPECT_TRUE(std::equal(field.begin() + (y / 2) * line, field.begin() + (y / 2 + 1) * line,
                               b.begin() + data + y * line))
            << "line " << y;
    }

    // Two JPEG fields: the second one's identifier becomes "AVI1" with polarity 2, the first one's 1.
    const std::string mjpeg = path("fields-mjpeg.avi");
    Bytes field1 = pattern(40, 3), field2 = pattern(36, 4);
    ASSERT_EQ(AVI_OpenOutputFile(&avi, mjpeg.c_str(), w, h, 40000, 0, 0, 0, AVI_CODEC_MJPEG_INTERLACED),
              AVI_OK);
    ASSERT_EQ(AVI_WriteNextFrame_Interlaced(&avi, field1.data(), field2.data(), 40, 36, nullptr), AVI_OK);
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);
    const Bytes m = fileBytes(mjpeg);
    // The chunk size is the four bytes before the data. Both fields share one chunk, 40 + 36 = 76
    // bytes, already a multiple of four.
    EXPECT_EQ(le32(m, data - 4), 76u);
    EXPECT_EQ(text(m, data + 6, 4), "AVI1");
    EXPECT_EQ(m[data + 10], 1);
    // The second field begins right after the first, at byte 40, and carries its own identifier 6
    // bytes in.
    EXPECT_EQ(text(m, data + 40 + 6, 4), "AVI1");
    EXPECT_EQ(m[data + 40 + 10], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[263570])), "Interlaced MJPEG");

    // Other codecs refuse fields.
    ASSERT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), w, h, 40000, 0, 0, 0, AVI_CODEC_BGR24), AVI_OK);
    EXPECT_EQ(AVI_WriteNextFrame_Interlaced(&avi, even.data(), odd.data(), 36, 36, nullptr),
              AVI_INVALID_HANDLE);
    // A refused call does not end the recording: the handle stays open and still closes normally.
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);
}

TEST_F(AviTest, OpeningRefusesBadArgumentsWithTheirStatusAndMessage)
{
    struct Case {
        uint32_t width, height, microSec, rate, bits, channels, codec;
        uint32_t status;
    };
    // The sample case has 11025 * 0.033333, about 367.5 blocks a frame, where a period of 40000
    // would give exactly 441. The size case needs 40000 * 40000 * 3 = 4.8 billion bytes, above the
    // 4294967295 that 32 bits hold.
    const Case cases[] = {
        {64, 48, 40000, 0, 0, 0, 9, AVI_UNSUPPORTED},
        {64, 48, 40000, 0, 0, 0, uint32_t(-1), AVI_UNSUPPORTED},
        {64, 48, 0, 0, 0, 0, AVI_CODEC_BGR24, AVI_UNSUPPORTED},             // no frame period
        {64, 48, 2000000, 8000, 16, 1, AVI_CODEC_BGR24, AVI_INVALID_AUDIO}, // period above a second
        {64, 48, 33333, 11025, 16, 2, AVI_CODEC_BGR24, AVI_INVALID_AUDIO},  // not whole sample blocks
        {40000, 40000, 40000, 0, 0, 0, AVI_CODEC_BGR24, AVI_UNSUPPORTED},   // frame bytes past 32 bits
    };
    for (const Case& c : cases) {
        const std::string file = path("refused.avi");
        tAVI_File avi{};
        // The list is shared by all tests of the fixture, so it is emptied for each case to make
        // the count of one message below mean this call.
        messages().clear();
        EXPECT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), c.width, c.height, c.microSec, c.rate, c.bits,
                                     c.channels, c.codec),
                  c.status)
            << c.codec << " " << c.microSec;
        EXPECT_EQ(avi.pState, nullptr);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].second, c.status);
    }
    // The list still holds the message of the last case, the oversized frame, which is reported
    // with the same text as an unsupported codec.
    EXPECT_EQ(messages()[0].first, "Unsupported Codec or File Type");

    tAVI_File avi{}, other{};
    const uint8_t pixels[4] = {};
    EXPECT_EQ(AVI_OpenOutputFile(&avi, nullptr, 8, 8, 40000, 0, 0, 0, 1), AVI_INVALID_FILE_NAME);
    EXPECT_EQ(AVI_OpenOutputFile(&avi, path("no/such/folder.avi").c_str(), 8, 8, 40000, 0, 0, 0, 1),
              AVI_OUTPUT_FILE_OPEN);
    const std::string file = path("twice.avi");
    ASSERT_EQ(AVI_OpenOutputFile(&avi, file.c_str(), 8, 8, 40000, 0, 0, 0, 1), AVI_OK);
    // A busy handle and a busy file are told apart: opening again through avi gives
    // AVI_HANDLE_IN_USE, while another handle asking for the same file gets AVI_OUTPUT_FILE_OPEN.
    // Both checks need the first file still open.
    EXPECT_EQ(AVI_OpenOutputFile(&avi, path("x.avi").c_str(), 8, 8, 40000, 0, 0, 0, 1), AVI_HANDLE_IN_USE);
    EXPECT_EQ(AVI_OpenOutputFile(&other, file.c_str(), 8, 8, 40000, 0, 0, 0, 1), AVI_OUTPUT_FILE_OPEN);
    EXPECT_EQ(AVI_WriteNextFrame(&avi, nullptr, 0, nullptr), AVI_NULL_POINTER);
    // Writing through a handle that was never opened is reported as a null pointer, whereas
    // closing a closed handle, below, is an invalid handle.
    EXPECT_EQ(AVI_WriteNextFrame(&other, pixels, 4, nullptr), AVI_NULL_POINTER);
    ASSERT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_OK);
    EXPECT_EQ(AVI_CloseOutputFile(&avi, nullptr), AVI_INVALID_HANDLE);
    EXPECT_EQ(AVI_WriteNextFrame(nullptr, pixels, 4, nullptr), AVI_NULL_POINTER);
    EXPECT_EQ(AVI_CloseOutputFile(nullptr, nullptr), AVI_NULL_POINTER);
}

TEST_F(AviTest, AFileWithoutFramesIsStillOneFfprobeReads)
{
    const std::string file = path("empty.avi");
    ASSERT_EQ(writeFile(file, AVI_CODEC_BGR24, 8, 8, {}), AVI_OK);
    // The first segment with both full-size index chunks is there even without frames: 263814 +
    // 320088 = 583902 bytes.
    EXPECT_EQ(fileBytes(file).size(), kHeader + kSegmentHead);
    const std::string video = probe(file, "v:0");
    EXPECT_NE(video.find("codec_name=rawvideo"), std::string::npos) << video;
    int exitCode = -1;
    EXPECT_TRUE(decodedFrames(file, "bgr24", exitCode).empty());
    // No output alone could also mean that ffmpeg failed, so its exit code is checked too.
    EXPECT_EQ(exitCode, 0);
}

} // namespace
