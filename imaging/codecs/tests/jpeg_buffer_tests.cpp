// Compressed-data buffers and JPEG sequences: sizes, appends, compaction, frames counted, positioned and
// extracted (judged by djpeg), and damaged streams refused with their codes.
#include "jpeg_test_support.h"
#include "krt_handle.h"

#include <cstdio>

using namespace krttest;

namespace {

// The whole stream the memory writer makes of the image compressed; empty when that fails.
Bytes compressedStream(uint32_t source)
{
    const uint32_t j = KRT_JPEG_image_create();
    Bytes stream(16384);
    uint32_t length = 0;
    if (KRT_JPEG_compress(source, j) != 0 || KRT_JPEG_buffer_write(j, stream.data(), &length) != 0)
        length = 0;
    KRT_image_destroy(j);
    stream.resize(length);
    return stream;
}

} // namespace

using JpegBuffers = JpegTest;
using JpegSequence = JpegTest;
using JpegDamaged = JpegTest;

TEST_F(JpegBuffers, AllocationSizesFollowTheImageOrItsFile)
{
    const uint32_t j = KRT_JPEG_image_create();
    KRT_image_set_parameter(j, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_parameter(j, KRT_PARAM_WIDTH, 16);
    KRT_image_set_parameter(j, KRT_PARAM_HEIGHT, 16);
    KRT_image_set_parameter(j, KRT_PARAM_ALIGNMENT, 1);
    KRT_image_set_parameter(j, KRT_PARAM_STRIP_LINES, 16);
    ASSERT_EQ(0u, KRT_JPEG_malloc_data(j));
    EXPECT_EQ(10256u, tj(j).uiDataSize);
    for (const auto& [fileSize, expected] : {std::pair<long, uint32_t>{1000, 4200}, {5001, 5002}}) {
        FILE* f = std::fopen(path("f").c_str(), "w+b");
        ASSERT_NE(nullptr, f);
        std::fseek(f, fileSize - 1, SEEK_SET);
        std::fputc(0, f);
        std::fflush(f);
        std::fseek(f, 10, SEEK_SET);
        KRT_JPEG_set_file_ptr(j, f);
        KRT_JPEG_free_data(j);
        ASSERT_EQ(0u, KRT_JPEG_malloc_data(j));
        EXPECT_EQ(expected, tj(j).uiDataSize);
        EXPECT_EQ(10, std::ftell(f)); // the position is kept
        KRT_JPEG_set_file_ptr(j, nullptr);
        std::fclose(f);
    }
}

TEST_F(JpegBuffers, AppendSeparatesFramesAndCompactionShrinks)
{
    const uint32_t a = KRT_JPEG_image_create(), b = KRT_JPEG_image_create(), seq = KRT_JPEG_image_create();
    Bytes first(100, 0x11), second(50, 0x22);
    KRT_image_set_ptr(a, KRT_PTR_JPEG_DATA, first.data());
    KRT_image_set_flags(a, KRT_FLAG_NOT_OWNED, 1);
    KRT_image_set_parameter(a, KRT_PARAM_JPEG_LENGTH, 100);
    KRT_image_set_ptr(b, KRT_PTR_JPEG_DATA, second.data());
    KRT_image_set_flags(b, KRT_FLAG_NOT_OWNED, 1);
    KRT_image_set_parameter(b, KRT_PARAM_JPEG_LENGTH, 50);
    // The caller's word that its buffers hold compressed frames: only claimed frames are appended.
    KRT_image_set_flags(a, KRT_FLAG_JPEG, 1);
    KRT_image_set_flags(b, KRT_FLAG_JPEG, 1);
    KRT_image_set_parameter(seq, KRT_PARAM_NUM_FRAMES, 0);
    ASSERT_EQ(0u, KRT_JPEG_sequence_build(a, seq));
    ASSERT_EQ(0u, KRT_JPEG_sequence_build(b, seq));
    EXPECT_EQ(152u, KRT_image_get_parameter(seq, KRT_PARAM_JPEG_LENGTH));
    EXPECT_EQ(2u, KRT_image_get_parameter(seq, KRT_PARAM_NUM_FRAMES));
    const uint8_t* d = tj(seq).pData;
    EXPECT_EQ(0x11, d[99]);
    EXPECT_EQ(0xFF, d[100]);
    EXPECT_EQ(0xD0, d[101]);
    EXPECT_EQ(0x22, d[102]);
    ASSERT_EQ(0u, KRT_JPEG_sequence_build(0, seq));
    EXPECT_EQ(152u, tj(seq).uiDataSize);
    EXPECT_EQ(0x22, tj(seq).pData[151]);
    // The caller's buffers are never freed.
    ASSERT_EQ(0u, KRT_JPEG_free_data(a));
    EXPECT_EQ(first.data(), KRT_image_get_ptr(a, KRT_PTR_JPEG_DATA));
    // A locked caller's buffer that is full ends the append.
    const uint32_t locked = KRT_JPEG_image_create();
    Bytes small(10000);
    KRT_image_set_ptr(locked, KRT_PTR_JPEG_DATA, small.data());
    KRT_image_set_flags(locked, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    KRT_image_set_parameter(locked, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_parameter(locked, KRT_PARAM_WIDTH, 1);
    KRT_image_set_parameter(locked, KRT_PARAM_HEIGHT, 1);
    KRT_image_set_parameter(locked, KRT_PARAM_STRIP_LINES, 0);
    // A caller's buffer handed over without its size cannot bound what an append writes: it is refused, and
    // nothing is written into it.
    EXPECT_EQ(0x10070000u, KRT_JPEG_sequence_build(a, locked));
    EXPECT_TRUE(reported("KRT_JPEG_sequence_build", 0x10070000, "JPEG data buffer of unknown size"));
    EXPECT_EQ(0u, tj(locked).uiDataLength);
    EXPECT_EQ(0x10070000u, KRT_JPEG_sequence_extract_frame(seq, locked, 1));
    EXPECT_TRUE(reported("KRT_sequence_JPEG_extract_frame", 0x10070000, "JPEG data buffer of unknown size"));
    EXPECT_EQ(0u, tj(locked).uiDataLength);
    // A handle-style image's own buffer of a given size holds that size: the appends end when it is full.
    Bytes room(300);
    uint32_t sized = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&sized, uint32_t(room.size()), room.data()));
    KRT_image_set_parameter(sized, KRT_PARAM_NUM_FRAMES, 0);
    for (int i = 0; i < 10; ++i)
        if (KRT_JPEG_sequence_build(a, sized))
            break;
    EXPECT_LE(tj(sized).uiDataLength, 300u);
    EXPECT_TRUE(reported("KRT_JPEG_sequence_build", 0x10060000, "JPEG data buffer too small"));
    KRT_Image_Destroy(sized);
    KRT_image_set_flags(locked, KRT_FLAG_LOCKED, 0);
}

TEST_F(JpegBuffers, ImageCopyCopiesCompressedDataAndModeFourCopiesNone)
{
    const uint32_t src = makeImage(KRT_Y8, 24, 16);
    for (uint32_t i = 0; i < 24 * 16; ++i)
        data(src)[i] = uint8_t(i * 7);
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    const uint32_t copy = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_image_copy(j, copy));
    ASSERT_EQ(tj(j).uiDataLength, tj(copy).uiDataLength);
    EXPECT_EQ(0, std::memcmp(tj(j).pData, tj(copy).pData, tj(j).uiDataLength));
    EXPECT_EQ(tj(copy).uiDataLength, tj(copy).uiDataSize); // compacted
    EXPECT_EQ(0, std::memcmp(tj(j).aaucQ, tj(copy).aaucQ, 128));
    ASSERT_EQ(0u, KRT_JPEG_build_image(j, copy, KRT_STRIP_RESET));
    EXPECT_EQ(0u, tj(copy).uiDataLength);
}

TEST_F(JpegBuffers, EncoderNeverWritesPastACallersBuffer)
{
    const uint32_t src = makeImage(KRT_Y8, 512, 256);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < 512 * 256; ++i)
        data(src)[i] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    const uint32_t j = KRT_JPEG_image_create();
    KRT_JPEG_set_Quality_factor(j, 400);
    // Noise at the highest quality takes more than the bytes per line x lines + 10000 the library takes a
    // caller's buffer of unknown size to hold.
    const size_t assumed = 512 * 256 + 10000;
    Bytes caller(assumed + 16, 0xA5);
    KRT_image_set_ptr(j, KRT_PTR_JPEG_DATA, caller.data());
    KRT_image_set_flags(j, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    EXPECT_EQ(0x10060000u, KRT_JPEG_compress(src, j));
    EXPECT_TRUE(reported("KRT_JPEG_compress_1_strip", 0x10060000, "JPEG data buffer too small"));
    for (size_t i = assumed; i < caller.size(); ++i)
        ASSERT_EQ(0xA5, caller[i]);
    KRT_image_set_flags(j, KRT_FLAG_LOCKED, 0);
    // The library's own buffer grows instead.
    const uint32_t own = KRT_JPEG_image_create();
    KRT_JPEG_set_Quality_factor(own, 400);
    ASSERT_EQ(0u, KRT_JPEG_compress(src, own));
    EXPECT_GT(tj(own).uiDataLength, assumed);
}

TEST_F(JpegSequence, FramesAreCountedPositionedAndExtractedForDjpeg)
{
    const uint32_t seq = KRT_JPEG_image_create();
    std::vector<Picture> frames;
    const char* sources[3] = {"rose:", "logo:", "plasma:"};
    const uint32_t frame = KRT_JPEG_image_create();
    for (int f = 0; f < 3; ++f) {
        frames.push_back(magick(sources[f], 48, 32, false));
        const uint32_t src = imageOf(frames.back(), KRT_BGR24);
        ASSERT_EQ(0u, KRT_JPEG_compress(src, frame));
        if (f == 0) {
            ASSERT_EQ(0u, KRT_image_copy(frame, seq));
        } else {
            ASSERT_EQ(0u, KRT_JPEG_sequence_build(frame, seq));
        }
    }
    EXPECT_EQ(3u, KRT_image_get_parameter(seq, KRT_PARAM_NUM_FRAMES));
    // Setting frame 3 leaves the current pointer just after the second FF D0.
    ASSERT_EQ(0u, KRT_JPEG_sequence_set_start_frame(seq, 3));
    const uint8_t* current = tj(seq).pCurrent;
    EXPECT_EQ(0xFF, current[-2]);
    EXPECT_EQ(0xD0, current[-1]);
    EXPECT_EQ(0x10030000u, KRT_JPEG_sequence_set_start_frame(seq, 4));
    EXPECT_TRUE(
        reported("KRT_JPEG_sequence_set_start_frame", 0x10030000, "starting frame > number of frames"));
    EXPECT_EQ(0x10030000u, KRT_JPEG_sequence_set_start_frame(seq, 0));
    const uint32_t out = KRT_JPEG_image_create();
    EXPECT_EQ(0x10030000u, KRT_JPEG_sequence_extract_frame(seq, out, 4));
    EXPECT_TRUE(reported("KRT_sequence_JPEG_extract_frame", 0x10030000, "frame number > number of frames"));
    for (uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(0u, KRT_JPEG_sequence_extract_frame(seq, out, n));
        const Tjpeg& o = tj(out);
        const bool separator = o.pData[o.uiDataLength - 2] == 0xFF && o.pData[o.uiDataLength - 1] == 0xD0;
        EXPECT_EQ(n < 3, separator);
        KRT_image_set_outfilename(out, path("frame.jpg").c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_write(out));
        std::string messages;
        const Picture decoded = djpeg(path("frame.jpg"), &messages);
        EXPECT_GT(psnr(frames[n - 1], decoded), 25.0);
    }
    // The whole sequence as one file: its frames counted from the open file, position kept.
    KRT_image_set_outfilename(seq, path("seq.jpg").c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(seq));
    const uint32_t opened = KRT_JPEG_image_create();
    KRT_image_set_infilename(opened, path("seq.jpg").c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_open(opened));
    FILE* file = KRT_JPEG_get_file_ptr(opened);
    ASSERT_NE(nullptr, file);
    const long before = std::ftell(file);
    EXPECT_EQ(before, long(KRT_JPEG_get_parameter(opened, KRT_JPEG_PARAM_DATA_OFFSET)));
    ASSERT_EQ(0u, KRT_JPEG_sequence_calc_length(opened));
    EXPECT_EQ(3u, KRT_image_get_parameter(opened, KRT_PARAM_NUM_FRAMES));
    EXPECT_EQ(before, std::ftell(file));
    ASSERT_EQ(0u, KRT_JPEG_sequence_set_start_frame(opened, 2));
    // Frame 2 starts after frame 1's scan and its FF D0.
    long firstSeparator = 0;
    while (!(tj(seq).pData[firstSeparator] == 0xFF && tj(seq).pData[firstSeparator + 1] == 0xD0))
        ++firstSeparator;
    EXPECT_EQ(before + firstSeparator + 2, std::ftell(file));
    // Its scan is only in the file: extracting refuses instead of copying from nothing.
    EXPECT_EQ(0x10050000u, KRT_JPEG_sequence_extract_frame(opened, out, 1));
    ASSERT_EQ(0u, KRT_JPEG_file_close(opened));
}

TEST_F(JpegDamaged, MalformedStreamsAreRefusedWithTheirCodes)
{
    const uint32_t src = makeImage(KRT_BGR24, 16, 8);
    const Bytes good = compressedStream(src);
    ASSERT_FALSE(good.empty());
    const uint32_t length = uint32_t(good.size());
    // Offsets in our stream: COM at 20 (43 bytes), DQT at 63 (134), SOF0 at 197 (19), DHT at 216, SOS after
    // it.
    ASSERT_EQ(0xDB, good[64]);
    ASSERT_EQ(0xC0, good[198]);
    ASSERT_EQ(0xC4, good[217]);
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"no SOI", 1, {0xD9}, 0x10050000, "Expecting SOI marker"},
        {"DQT id 4", 67, {0x04}, 0x10070000, "Quantisation table identifier above 3"},
        {"DQT 16-bit", 67, {0x10}, 0x10070000, "16 bit integer precision not supported"},
        {"SOF0 four components", 198 + 8, {0x04}, 0x10070000, "Unsupported image depth"},
        {"SOF0 width 0", 198 + 6, {0x00, 0x00}, 0x10070000, "Image width or height 0"},
        {"SOF1", 198, {0xC1}, 0x100700C1, "Unrecognised marker detected"},
        {"DHT sum above 256",
         217 + 4,
         {0x00, 0xFF, 0xFF},
         0x10070000,
         "Huffman table with more than 256 values"},
        {"DHT codes overflow", 217 + 4, {0x00, 0x04}, 0x10070000, "Huffman table codes overflow"},
        {"segment past the data", 64 + 1, {0x7F, 0xFF}, 0x10050000, "Unexpected end of JPEG stream"},
        {"sampling 3x1",
         198 + 10,
         {0x31},
         0x10070000,
         "Unknown colour image format (sampling 3x1, 1x1, 1x1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.at);
        reports().clear();
        const uint32_t r = KRT_JPEG_image_create();
        EXPECT_EQ(c.code, KRT_JPEG_buffer_read(r, bad.data(), uint32_t(bad.size())));
        EXPECT_TRUE(reported("KRT_JPEG_buffer_read", c.code, c.message))
            << (reports().empty() ? "" : reports()[0].message);
        KRT_image_destroy(r);
    }
    // Chroma sampled 1x2 is read as 4:2:2 but refused by the decoder, which names the factors.
    {
        Bytes odd = good;
        odd[198 + 13] = 0x12;
        const uint32_t r = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_JPEG_buffer_read(r, odd.data(), uint32_t(odd.size())));
        const uint32_t out = makeImage(KRT_BGRX32, 2, 2);
        EXPECT_EQ(0x10070000u, KRT_JPEG_decompress(r, out));
        EXPECT_TRUE(
            reported("KRT_JPEG_decompress", 0x10070000, "Unsupported sampling factors 2x1, 1x2, 1x1"));
    }
    // Every prefix of the stream is read or refused, and what is read decodes or is refused.
    for (size_t n = 0; n < good.size(); ++n) {
        const uint32_t r = KRT_JPEG_image_create();
        const uint32_t out = makeImage(KRT_BGRX32, 2, 2);
        if (KRT_JPEG_buffer_read(r, good.data(), uint32_t(n)) == 0)
            KRT_JPEG_decompress(r, out);
        KRT_image_destroy(r);
        KRT_image_destroy(out);
    }
    // Images without a sub-record are refused by every reader.
    const uint32_t plain = KRT_image_create();
    EXPECT_EQ(0x10090000u, KRT_JPEG_buffer_read(plain, good.data(), length));
    EXPECT_EQ(0x10090000u, KRT_JPEG_file_read(plain));
    EXPECT_TRUE(
        reported("KRT_JPEG_file_read", 0x10090000, "The KRT image handle refers to a non-JPEG image"));
    EXPECT_EQ(0x10040000u, KRT_JPEG_compress(src, plain));
}

// A stream without DQT decodes only with tables an earlier stream left in the record: read into a fresh
// record it is refused, as djpeg refuses it, instead of decoding to flat grey.
TEST_F(JpegDamaged, AStreamWithoutQuantisationTablesNeedsThemInTheRecord)
{
    const Picture p = magick("rose:", 32, 16, false);
    const Bytes good = compressedStream(imageOf(p, KRT_BGR24));
    ASSERT_FALSE(good.empty());
    // The DQT segment (at 63, 134 bytes) taken out.
    ASSERT_EQ(0xDB, good[64]);
    Bytes abbreviated = good;
    abbreviated.erase(abbreviated.begin() + 63, abbreviated.begin() + 63 + 134);
    writeFile(path("noq.jpg"), abbreviated);
    const auto judged = runTool(std::string(KRT_DJPEG) + " -outfile /dev/null " + quoted(path("noq.jpg")));
    EXPECT_NE(0, judged.exitCode);
    EXPECT_NE(std::string::npos, judged.out.find("Quantization table 0x00 was not defined")) << judged.out;

    const uint32_t fresh = KRT_JPEG_image_create();
    EXPECT_EQ(0x10050000u, KRT_JPEG_buffer_read(fresh, abbreviated.data(), uint32_t(abbreviated.size())));
    EXPECT_TRUE(reported("KRT_JPEG_buffer_read", 0x10050000, "Quantisation table 0 was not defined"));
    KRT_image_set_infilename(fresh, path("noq.jpg").c_str());
    EXPECT_EQ(0x10050000u, KRT_JPEG_file_read(fresh));
    EXPECT_TRUE(reported("KRT_JPEG_file_read", 0x10050000, "Quantisation table 0 was not defined"));

    // After a whole stream, the abbreviated one decodes with its tables to the same pixels.
    const uint32_t kept = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_buffer_read(kept, good.data(), uint32_t(good.size())));
    const uint32_t whole = makeImage(KRT_YUV422, 2, 2), again = makeImage(KRT_YUV422, 2, 2);
    ASSERT_EQ(0u, KRT_JPEG_decompress(kept, whole));
    ASSERT_EQ(0u, KRT_JPEG_buffer_read(kept, abbreviated.data(), uint32_t(abbreviated.size())));
    ASSERT_EQ(0u, KRT_JPEG_decompress(kept, again));
    const uint32_t bytes = KRT_image_get_parameter(whole, KRT_PARAM_TOTAL_BYTES);
    ASSERT_EQ(bytes, KRT_image_get_parameter(again, KRT_PARAM_TOTAL_BYTES));
    EXPECT_EQ(0, std::memcmp(data(whole), data(again), bytes));
}

TEST_F(JpegDamaged, MonoConversionGivesNeutralChroma)
{
    const Picture p = magick("rose:", 32, 16, false);
    const uint32_t src = imageOf(p, KRT_BGR24);
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    ASSERT_EQ(0u, KRT_JPEG_ConvertToMonoYUV(j));
    const uint32_t out = makeImage(KRT_YUV422, 2, 2);
    ASSERT_EQ(0u, KRT_JPEG_decompress(j, out));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t* px = data(out) + y * KRT_get_bytes_per_line(out) + 4 * x;
            ASSERT_EQ(128, px[1]);
            ASSERT_EQ(128, px[3]);
        }
    // A colour JPEG image decoded into a Y8 destination gives BGRX32.
    const uint32_t grey = makeImage(KRT_Y8, 2, 2);
    ASSERT_EQ(0u, KRT_JPEG_decompress(j, grey));
    EXPECT_EQ(uint32_t(KRT_BGRX32), KRT_image_get_parameter(grey, KRT_PARAM_TYPE));
}
