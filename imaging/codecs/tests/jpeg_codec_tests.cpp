// The JPEG codec judged by libjpeg-turbo's programs: our streams decoded by djpeg, cjpeg's streams decoded by
// us, quality beside cjpeg at the same tables, and the worked examples of tables and stream layout.
#include "jpeg_test_support.h"

#include <set>

using namespace krttest;

namespace {

// Status for a JPEG call handed an image made by KRT_image_create instead of
// KRT_JPEG_image_create. The calls check the kind of image before they use the JPEG record.
constexpr uint32_t kNotJpeg = 0x10040000;

} // namespace

using JpegTables = JpegTest;
using JpegJudged = JpegTest;
using JpegStream = JpegTest;

// Walks one image through a series of quality settings. Setting the factor only records it, so
// KRT_JPEG_make_Q_tables must run again before aaucQ and aaiReciprocal are inspected. Each entry
// is the Annex K value times 16 / quality, rounded and held to 1..255, so quality 16 gives the
// tables unscaled.
TEST_F(JpegTables, QualityFactorScalesTheAnnexKTables)
{
    const uint32_t j = KRT_JPEG_image_create();
    EXPECT_EQ(32, tj(j).uiQuality);
    ASSERT_EQ(0u, KRT_JPEG_set_Quality_factor(j, 16));
    ASSERT_EQ(0u, KRT_JPEG_make_Q_tables(j));
    // The entries are in zigzag order: row by row, the luminance table starts 16, 11, 10, and the
    // 10 arrives sixth, after 12, 14 and 12 from the rows below.
    const uint8_t first[6] = {16, 11, 12, 14, 12, 10};
    EXPECT_EQ(0, std::memcmp(first, tj(j).aaucQ[0], 6));
    EXPECT_EQ(17, tj(j).aaucQ[1][0]);
    // One segment carries both tables: 2 length bytes + 2 x (1 identifier byte + 64 entries) =
    // 132.
    EXPECT_EQ(132, tj(j).uiDqtLength);
    EXPECT_EQ(2, tj(j).uiNumQTables);
    // The third component uses table 1, the chrominance table, which starts with 17.
    EXPECT_EQ(1, tj(j).auiTq[2]);

    KRT_JPEG_set_Quality_factor(j, 32);
    KRT_JPEG_make_Q_tables(j);
    EXPECT_EQ(6, tj(j).aaucQ[0][1]); // 11 / 2 = 5.5 rounds to 6

    KRT_JPEG_set_Quality_factor(j, 400);
    KRT_JPEG_make_Q_tables(j);
    EXPECT_EQ(1, tj(j).aaucQ[0][5]); // 10 x 0.04 truncates to 0, clamped to 1
    // The reciprocal is (q / 2 + 65536) / q in integer arithmetic, so a step of 1 gives exactly
    // 65536 and the quantiser's shift by 16 returns the coefficient unchanged.
    EXPECT_EQ(65536, tj(j).aaiReciprocal[0][5]);

    KRT_JPEG_set_Quality_factor(j, 1);
    KRT_JPEG_make_Q_tables(j);
    // Quality 1 multiplies by 16. The smallest luminance entry is 10, so no result is below 160;
    // the last entry, 99, would be 1584 and is clamped to 255.
    for (int i = 0; i < 64; ++i)
        EXPECT_GE(tj(j).aaucQ[0][i], 160);
    EXPECT_EQ(255, tj(j).aaucQ[0][63]);
    EXPECT_EQ((127 + 65536) / 255, tj(j).aaiReciprocal[0][63]);

    for (int bad : {0, 401})
        EXPECT_EQ(0x10030000u, KRT_JPEG_set_Quality_factor(j, bad));
    EXPECT_TRUE(reported("KRT_JPEG_set_Quality_factor", 0x10030000, "Q factor of range"));
    // The quantization factor runs the other way from quality, which becomes 800 / factor. A
    // factor of 1 would ask for 800, past the limit of 400, so the range starts at 2.
    for (int bad : {1, 801})
        EXPECT_EQ(0x10030000u, KRT_JPEG_set_Quantization_factor(j, bad));
    ASSERT_EQ(0u, KRT_JPEG_set_Quantization_factor(j, 3));
    // 800 / 3 = 266.67, truncated to 266.
    EXPECT_EQ(266, tj(j).uiQuality);
    KRT_JPEG_set_Quantization_factor(j, 800);
    EXPECT_EQ(1, tj(j).uiQuality);
    // Image parameter 27 forwards to the quality factor.
    EXPECT_EQ(0u, KRT_image_set_parameter(j, KRT_PARAM_JPEG_QUALITY, 50));
    EXPECT_EQ(50, tj(j).uiQuality);

    const uint32_t plain = KRT_image_create();
    EXPECT_EQ(kNotJpeg, KRT_JPEG_ConvertToMonoYUV(plain));
    EXPECT_TRUE(reported("KRT_JPEG_ConvertToMonoYUV", kNotJpeg, "Not a JPEG image"));
    EXPECT_EQ(kNotJpeg, KRT_JPEG_set_Quality_factor(plain, 16));
}

// Both frames go into the same JPEG image, grey after colour, so the component count must be
// replaced by the second call and not left at 3.
TEST_F(JpegTables, SetImageDescribesColourAndGreyFrames)
{
    const uint32_t j = KRT_JPEG_image_create();
    const uint32_t colour = makeImage(KRT_BGR24, 16, 8);
    ASSERT_EQ(0u, KRT_JPEG_set_image(colour, j));
    EXPECT_EQ(3u, KRT_JPEG_get_parameter(j, KRT_JPEG_PARAM_SCAN_COMPONENTS));
    EXPECT_EQ(uint32_t(KRT_YUV422), KRT_image_get_parameter(j, KRT_PARAM_TYPE));
    // Frame header length is 8 + 3 bytes per component: 8 + 3 x 3 = 17.
    EXPECT_EQ(17, tj(j).uiFrameHeaderLength);
    const uint32_t grey = makeImage(KRT_Y8, 8, 8);
    ASSERT_EQ(0u, KRT_JPEG_set_image(grey, j));
    EXPECT_EQ(1u, KRT_JPEG_get_parameter(j, KRT_JPEG_PARAM_SCAN_COMPONENTS));
    // Values and status codes share the return value here, so an unknown parameter number comes
    // back as the error code itself.
    EXPECT_EQ(0x10030000u, KRT_JPEG_get_parameter(j, 603));
    EXPECT_TRUE(reported("KRT_JPEG_get_parameter", 0x10030000, "Unknown parameter"));
}

TEST_F(JpegTables, UniformGreyBlockCodesZeroDifferenceAndEndOfBlock)
{
    const uint32_t src = makeImage(KRT_Y8, 8, 8);
    // 128 is the level shift taken off each sample before the transform, so the block becomes all
    // zeros and its DC difference from the initial prediction of 0 is 0.
    std::memset(data(src), 128, 64);
    const uint32_t j = KRT_JPEG_image_create();
    KRT_JPEG_set_Quality_factor(j, 16);
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    // DC code 00, end of block 1010, padded with 1-bits: 0010 1011.
    ASSERT_EQ(1u, KRT_image_get_parameter(j, KRT_PARAM_JPEG_LENGTH));
    // The pointer leads straight to the entropy-coded data, without headers. The length of 1
    // leaves out the end-of-image marker, which stands in the two bytes after it.
    const uint8_t* scan = static_cast<uint8_t*>(KRT_image_get_ptr(j, KRT_PTR_JPEG_DATA));
    EXPECT_EQ(0x2B, scan[0]);
    EXPECT_EQ(0xFF, scan[1]);
    EXPECT_EQ(0xD9, scan[2]);
    // A value of 129 throughout: DC 8 at quality 16 (table entry 16) is quantised to 0 by the dead zone (|8|
    // < 16).
    std::memset(data(src), 129, 64);
    // Compressing again into the same image starts the data afresh, so the result is read from
    // byte 0 once more.
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    EXPECT_EQ(0x2B, static_cast<uint8_t*>(KRT_image_get_ptr(j, KRT_PTR_JPEG_DATA))[0]);
}

// Checks sizes by arithmetic. Both pictures are a single MCU, and the scan length is added
// separately because it depends on the pixels. Colour takes 10 bytes more than grey: 2 further
// components at 3 bytes each in the frame header and 2 bytes each in the scan header.
TEST_F(JpegStream, MemoryWriterLayoutAndSizes)
{
    for (const bool colour : {true, false}) {
        const uint32_t src = colour ? makeImage(KRT_BGR24, 16, 8) : makeImage(KRT_Y8, 8, 8);
        const uint32_t j = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
        const uint32_t scan = KRT_image_get_parameter(j, KRT_PARAM_JPEG_LENGTH);
        Bytes out(4096);
        uint32_t length = 0;
        ASSERT_EQ(0u, KRT_JPEG_buffer_write(j, out.data(), &length));
        EXPECT_EQ((colour ? 652u : 642u) + scan, length);
        // The comment segment starts at offset 20. Its length 0x29 = 41 counts the two length
        // bytes, leaving 39 of text: the 32-byte comment area at 24..55 and the seven-character
        // signature at 56..62.
        const uint8_t com[] = {0xFF, 0xFE, 0x00, 0x29};
        EXPECT_EQ(0, std::memcmp(com, &out[20], 4));
        EXPECT_EQ("VHL KRT", std::string(&out[56], &out[63]));
        // With the flag set the stream is 420 bytes shorter for either picture, the size of one
        // DHT segment with the four default tables: 4 + 4 x 17 + 2 x 12 + 2 x 162.
        KRT_image_set_flags(j, KRT_FLAG_STREAM_WRITE, 1);
        ASSERT_EQ(0u, KRT_JPEG_buffer_write(j, out.data(), &length));
        EXPECT_EQ((colour ? 232u : 222u) + scan, length);
    }
}

TEST_F(JpegStream, MemoryRoundTripRestoresTheRecord)
{
    const Picture p = magick("rose:", 70, 46, false);
    const uint32_t src = imageOf(p, KRT_BGR24);
    const uint32_t j = KRT_JPEG_image_create();
    // The comment area is a fixed 32 bytes without a terminator, which this text fills exactly. It
    // has to be compared and copied by length, not as a C string.
    std::memcpy(KRT_image_get_ptr(j, KRT_PTR_JPEG_COMMENT), "comment area of thirty-two bytes", 32);
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    Bytes out(1 << 20);
    uint32_t length = 0;
    ASSERT_EQ(0u, KRT_JPEG_buffer_write(j, out.data(), &length));
    const uint32_t back = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_buffer_read(back, out.data(), length));
    EXPECT_EQ(uint32_t(KRT_YUV422), KRT_image_get_parameter(back, KRT_PARAM_TYPE));
    EXPECT_EQ(70u, KRT_get_width(back));
    EXPECT_EQ(46u, KRT_get_height(back));
    EXPECT_EQ(0, std::memcmp(tj(j).aaucQ, tj(back).aaucQ, 128));
    EXPECT_EQ(0, std::memcmp(tj(j).aaucBits, tj(back).aaucBits, sizeof tj(j).aaucBits));
    EXPECT_EQ(0, std::memcmp(tj(j).auiSlot, tj(back).auiSlot, sizeof tj(j).auiSlot));
    EXPECT_EQ(0, std::memcmp(tj(j).acComment, tj(back).acComment, 32));
    // Equal lengths are asserted first because this length bounds the memcmp that follows.
    ASSERT_EQ(tj(j).uiDataLength, tj(back).uiDataLength);
    EXPECT_EQ(0, std::memcmp(tj(j).pData, tj(back).pData, tj(j).uiDataLength));
    // A COM segment of 5 bytes changes only the first 5 bytes of the comment area.
    Bytes small(out.begin(), out.begin() + 20);
    small.insert(small.end(), {0xFF, 0xFE, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o'});
    // Skips the original comment segment, 2 marker bytes + 41 = 43, and keeps the rest of the
    // stream. The new segment's length of 7 is its own 2 bytes plus the 5 letters.
    small.insert(small.end(), out.begin() + 20 + 43, out.begin() + length);
    // Reads into the image that already holds the full comment, so that the bytes the short
    // segment does not reach can be seen to survive.
    ASSERT_EQ(0u, KRT_JPEG_buffer_read(back, small.data(), uint32_t(small.size())));
    EXPECT_EQ("hellont area of thirty-two bytes", std::string(tj(back).acComment, 32));
}

TEST_F(JpegJudged, DjpegDecodesOurStreamsCloseToOurDecoder)
{
    struct Case {
        const char* source;
        uint32_t width, height;
        uint32_t type;
        int quality;
    };
    // Sizes are chosen to leave partial MCUs, which cover 16 x 8 pixels in 4:2:2: 18 x 9 spills 2
    // columns and 1 row into new ones, and 6 x 8 fills less than one. The qualities include both
    // ends of the range, 1 and 400.
    const Case cases[] = {
        {"rose:", 70, 46, KRT_BGR24, 32},   {"logo:", 160, 120, KRT_BGRX32, 16},
        {"plasma:", 64, 48, KRT_RGB24, 32}, {"rose:", 18, 9, KRT_BGR24, 32},
        {"rose:", 41, 24, KRT_Y8, 16},      {"logo:", 6, 8, KRT_BGR24, 32},
        {"plasma:", 7, 8, KRT_BGRX32, 100}, {"plasma:", 64, 48, KRT_Y8, 400},
        {"rose:", 41, 24, KRT_RGB24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     " type " + std::to_string(c.type) + " q " + std::to_string(c.quality));
        const Picture p = magick(c.source, c.width, c.height, c.type == KRT_Y8);
        const uint32_t src = imageOf(p, c.type);
        const uint32_t j = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_JPEG_set_Quality_factor(j, c.quality));
        ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
        EXPECT_EQ(c.width, KRT_get_width(j));
        const std::string file = path("ours.jpg");
        KRT_image_set_outfilename(j, file.c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_write(j));
        std::string messages;
        const Picture theirs = djpeg(file, &messages);
        // Any text from djpeg counts as a failure, since it can warn about a damaged stream and
        // still produce a picture.
        EXPECT_EQ("", messages);
        // The output starts at 4 x 4 on purpose: decompression has to resize it to the frame.
        const uint32_t out = makeImage(c.type == KRT_Y8 ? KRT_Y8 : KRT_RGB24, 4, 4);
        ASSERT_EQ(0u, KRT_JPEG_decompress(j, out));
        // The decoded width grows by its own remainder, not to the next multiple: in colour 70
        // becomes 72 and 7 becomes 7 + 3 = 10; in grey 41 becomes 42. The comparison below
        // therefore takes just the picture's own columns.
        const uint32_t expectedWidth = c.type == KRT_Y8 ? c.width + c.width % 2 : c.width + c.width % 4;
        EXPECT_EQ(expectedWidth, KRT_get_width(out));
        EXPECT_EQ(c.height, KRT_get_height(out));
        EXPECT_LE(maxDifference(theirs, pictureOf(out, c.width, c.height)), 3);
        // Decoding leaves the JPEG image's size as it was, and decoding twice gives the same pixels.
        EXPECT_EQ(c.width, KRT_get_width(j));
        const Picture first = pictureOf(out, c.width, c.height);
        ASSERT_EQ(0u, KRT_JPEG_decompress(j, out));
        EXPECT_EQ(0, maxDifference(first, pictureOf(out, c.width, c.height)));
    }
}

TEST_F(JpegJudged, QualityWithinThreeDecibelsOfCjpegAtTheSameTables)
{
    const Picture p = magick("rose:", 140, 92, false);
    writePnm(path("src.ppm"), p);
    // Pairs of settings that scale the Annex K tables alike: our 16 and cjpeg's 50 leave them as
    // they are, our 32 and cjpeg's 75 halve them.
    for (const auto& [ours, theirs] : {std::pair<int, int>{16, 50}, {32, 75}}) {
        const uint32_t src = imageOf(p, KRT_BGR24);
        const uint32_t j = KRT_JPEG_image_create();
        KRT_JPEG_set_Quality_factor(j, ours);
        ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
        KRT_image_set_outfilename(j, path("ours.jpg").c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_write(j));
        // djpeg decodes both files, so the difference in PSNR comes from the encoders alone.
        const double ourPsnr = psnr(p, djpeg(path("ours.jpg")));
        const auto r = runTool(std::string(KRT_CJPEG) + " -dct int -sample 2x1 -quality " +
                               std::to_string(theirs) + " -outfile " + krttest::quoted(path("theirs.jpg")) +
                               " " + krttest::quoted(path("src.ppm")));
        ASSERT_EQ(0, r.exitCode) << r.out;
        const double theirPsnr = psnr(p, djpeg(path("theirs.jpg")));
        // 3 dB allows about twice cjpeg's mean squared error. The fixed floor of 25 dB below keeps
        // the test from passing when both results are poor.
        EXPECT_GE(ourPsnr, theirPsnr - 3.0) << "q " << ours;
        EXPECT_GT(ourPsnr, 25.0);
    }
}

TEST_F(JpegJudged, WeDecodeCjpegStreamsCloseToDjpeg)
{
    const Picture colour = magick("rose:", 70, 46, false);
    writePnm(path("colour.ppm"), colour);
    const Picture grey = magick("plasma:", 41, 37, true);
    writePnm(path("grey.pgm"), grey);
    struct Case {
        const char* options;
        const char* input;
        uint32_t type;
    };
    // Sampling decides the type the reader must report. Without -sample, cjpeg subsamples colour
    // 2x2, so plain -optimize expects the same type as -sample 2x2. The -optimize cases carry
    // Huffman tables built for the picture, so decoding works only with the tables read from the
    // stream.
    const Case cases[] = {
        {"-grayscale", "colour.ppm", KRT_Y8},
        {"", "grey.pgm", KRT_Y8},
        {"-sample 2x1", "colour.ppm", KRT_YUV422},
        {"-sample 2x2", "colour.ppm", KRT_JPEG_STAGE_106},
        {"-sample 2x1 -optimize", "colour.ppm", KRT_YUV422},
        {"-optimize", "colour.ppm", KRT_JPEG_STAGE_106},
        {"-optimize -quality 95", "grey.pgm", KRT_Y8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string file = path("cjpeg.jpg");
        const auto r = runTool(std::string(KRT_CJPEG) + " -dct int " + c.options + " -outfile " +
                               krttest::quoted(file) + " " + krttest::quoted(path(c.input)));
        ASSERT_EQ(0, r.exitCode) << r.out;
        const Picture reference = djpeg(file);
        const uint32_t j = KRT_JPEG_image_create();
        KRT_image_set_infilename(j, file.c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_read(j));
        EXPECT_EQ(c.type, KRT_image_get_parameter(j, KRT_PARAM_TYPE));
        const uint32_t out = makeImage(c.type == KRT_Y8 ? KRT_Y8 : KRT_BGR24, 4, 4);
        ASSERT_EQ(0u, KRT_JPEG_decompress(j, out));
        EXPECT_LE(maxDifference(reference, pictureOf(out, reference.width, reference.height)), 3);
        // The same stream from memory.
        const Bytes bytes = readFile(file);
        const uint32_t m = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_JPEG_buffer_read(m, bytes.data(), uint32_t(bytes.size())));
        ASSERT_EQ(0u, KRT_JPEG_decompress(m, out));
        EXPECT_LE(maxDifference(reference, pictureOf(out, reference.width, reference.height)), 3);
    }
}

TEST_F(JpegJudged, ProgressiveArithmeticAndRestartStreamsAreRefused)
{
    writePnm(path("src.ppm"), magick("rose:", 32, 16, false));
    struct Case {
        const char* options;
        uint32_t code;
    };
    // For an unsupported frame type the low byte of the code is the marker's second byte: C2 for
    // progressive, C9 for arithmetic coding. The restart interval has a code of its own without a
    // marker byte.
    const Case cases[] = {
        {"-progressive", 0x100700C2}, {"-arithmetic", 0x100700C9}, {"-restart 1", 0x10070000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string file = path("cjpeg.jpg");
        ASSERT_EQ(0, runTool(std::string(KRT_CJPEG) + " " + c.options + " -outfile " + krttest::quoted(file) +
                             " " + krttest::quoted(path("src.ppm")))
                         .exitCode);
        const uint32_t j = KRT_JPEG_image_create();
        KRT_image_set_infilename(j, file.c_str());
        // Emptied for each case, so a report left by an earlier one cannot satisfy the check.
        reports().clear();
        EXPECT_EQ(c.code, KRT_JPEG_file_read(j));
        // A refused read must not leave an open file attached to the image.
        EXPECT_EQ(nullptr, KRT_JPEG_get_file_ptr(j));
        const char* text =
            c.code == 0x10070000 ? "Define Restart Interval not supported" : "Unrecognised marker detected";
        EXPECT_TRUE(reported("KRT_JPEG_file_read", c.code, text));
    }
}

// A scan written bit by bit with the default luminance tables: '0'/'1' characters, padded with 1-bits
// to a whole byte and stuffed after 0xFF.
namespace {
Bytes scanBits(const std::string& bits)
{
    // The outer % 8 turns a padding of 8 into 0 when the bits already fill whole bytes. Six bits
    // such as 001010 get two more: 00101011, or 0x2B.
    std::string padded = bits + std::string((8 - bits.size() % 8) % 8, '1');
    Bytes out;
    for (size_t i = 0; i < padded.size(); i += 8) {
        out.push_back(uint8_t(std::stoi(padded.substr(i, 8), nullptr, 2)));
        // Without the zero byte a decoder would take 0xFF and the byte after it for a marker and
        // end the scan early.
        if (out.back() == 0xFF)
            out.push_back(0x00);
    }
    return out;
}
} // namespace

// A zero run (ZRL, sixteen zeros) may end exactly at the last coefficient, without an end-of-block code
// after it (T.81 F.1.2.2); one running past it is refused. A 16 x 8 grey stream of cjpeg's gets a scan of
// two blocks written here; djpeg judges the first case.
TEST_F(JpegJudged, AZeroRunEndingAtTheLastCoefficientIsReadAsDjpegReadsIt)
{
    writePnm(path("src.pgm"), magick("plasma:", 16, 8, true));
    const std::string made = path("cjpeg.jpg");
    ASSERT_EQ(0, runTool(std::string(KRT_CJPEG) + " -outfile " + krttest::quoted(made) + " " +
                         krttest::quoted(path("src.pgm")))
                     .exitCode);
    const Bytes original = readFile(made);
    // The scan's data follows the SOS segment and runs to the EOI marker.
    size_t sos = 0;
    // Stops at the first SOS marker. Zero can stand for "not found" because a stream begins with
    // SOI, and the i + 3 bound keeps the two length bytes read below inside the buffer.
    for (size_t i = 0; i + 3 < original.size() && !sos; ++i)
        if (original[i] == 0xFF && original[i + 1] == 0xDA)
            sos = i;
    ASSERT_NE(0u, sos);
    // The segment length counts its own two bytes but not the marker, hence the extra 2. With one
    // component it is 8, so the data starts at sos + 10.
    const size_t dataStart = sos + 2 + (size_t(original[sos + 2]) << 8 | original[sos + 3]);

    // Codes of the default luminance tables, which cjpeg writes when run without -optimize. Adding
    // that option above would make these strings mean something else.
    const std::string dcZero = "00", endOfBlock = "1010", zrl = "11111111001",
                      run14Size1 = "1111111111101011";
    struct Case {
        const char* what;
        std::string bits;
        bool valid;
    };
    // In the refused case the DC and three runs fill coefficients 0 to 48, and the fourth run
    // would cover 49 to 64, one past the end.
    const Case cases[] = {
        // 1 + 16 + 16 zeros, +1 at coefficient 47, 16 zeros to 63; then a flat block.
        {"ends at 63", dcZero + zrl + zrl + run14Size1 + "1" + zrl + dcZero + endOfBlock, true},
        {"past 63", dcZero + zrl + zrl + zrl + zrl + dcZero + endOfBlock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream(original.begin(), original.begin() + dataStart);
        const Bytes scan = scanBits(c.bits);
        stream.insert(stream.end(), scan.begin(), scan.end());
        stream.insert(stream.end(), {0xFF, 0xD9});
        const std::string file = path(std::string("zrl ") + c.what + ".jpg");
        writeFile(file, stream);
        const uint32_t j = KRT_JPEG_image_create();
        // Reading succeeds even for the bad scan, because the headers are intact; the Huffman
        // error comes up only in decompression.
        ASSERT_EQ(0u, KRT_JPEG_buffer_read(j, stream.data(), uint32_t(stream.size())));
        const uint32_t out = makeImage(KRT_Y8, 4, 4);
        reports().clear();
        if (!c.valid) {
            EXPECT_EQ(0x100B0000u, KRT_JPEG_decompress(j, out));
            EXPECT_TRUE(reported("KRT_JPEG_decompress", 0x100B0000,
                                 "corrupt AC Huffman sequence (> 63 coeffs read)"));
            continue;
        }
        ASSERT_EQ(0u, KRT_JPEG_decompress(j, out)) << (reports().empty() ? "" : reports()[0].message);
        std::string messages;
        const Picture theirs = djpeg(file, &messages);
        EXPECT_EQ("", messages);
        const Picture ours = pictureOf(out, 16, 8);
        EXPECT_LE(maxDifference(theirs, ours), 1);
        // The coefficient at 47 shows: the first block is not flat, the second is.
        std::set<uint8_t> first, second;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                first.insert(ours.samples[y * 16 + x]);
                second.insert(ours.samples[y * 16 + 8 + x]);
            }
        EXPECT_GT(first.size(), 1u);
        EXPECT_EQ(second.size(), 1u);
    }
}

TEST_F(JpegStream, FileWriterCommentReadByRdjpgcom)
{
    const uint32_t src = makeImage(KRT_Y8, 16, 16);
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    // Filled in after compression, since the writer takes the comment area as it stands when the
    // file is written. Trailing spaces pad the text to 32 bytes and come back in rdjpgcom's
    // output, which adds the final newline itself.
    std::memcpy(KRT_image_get_ptr(j, KRT_PTR_JPEG_COMMENT), "frame 17 of camera 2            ", 32);
    KRT_image_set_outfilename(j, path("c.jpg").c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(j));
    const auto r = runTool(std::string(KRT_RDJPGCOM) + " " + krttest::quoted(path("c.jpg")));
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("frame 17 of camera 2            Generated by Varnholt's KRT Library\n", r.out);
}
