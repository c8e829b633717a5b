// Files of outside encoders in shapes the codec's own writer never makes: non-interleaved scans (one scan per
// component, in every order, by jpegtran's scan scripts), FFmpeg's 4:2:2 (Y sampled 2x2, each chroma 1x2) and
// an ICC profile in APP2 (Pillow, else ImageMagick). djpeg judges each: a reader either reads the file whole
// and it decodes as djpeg decodes it, or refuses it with its true reason and the image keeps its earlier
// picture (claim, size and compressed bytes; a JPEG written of it is that picture for djpeg). Never a success
// with part of the picture.
#include "jpeg_test_support.h"
#include "krt_mjpeg.h"
#include "krt_stream.h"

#include <algorithm>
#include <functional>

#ifndef KRT_JPEGTRAN
#define KRT_JPEGTRAN ""
#endif
#ifndef KRT_FFMPEG
#define KRT_FFMPEG ""
#endif
#ifndef KRT_PYTHON3
#define KRT_PYTHON3 ""
#endif

using namespace krttest;

namespace {

struct Reader {
    const char* name;
    std::function<uint32_t(uint32_t h, const std::string& file, const Bytes& bytes)> read;
    bool headersOnly;
    uint32_t markerStatus; // the class of an unrecognised marker's refusal
};

const Reader kReaders[] = {
    {"KRT_JPEG_file_read",
     [](uint32_t h, const std::string& file, const Bytes&) {
         KRT_image_set_infilename(h, file.c_str());
         return KRT_JPEG_file_read(h);
     },
     false, 0x10070000},
    {"KRT_JPEG_buffer_read",
     [](uint32_t h, const std::string&, const Bytes& bytes) {
         return KRT_JPEG_buffer_read(h, bytes.data(), uint32_t(bytes.size()));
     },
     false, 0x10070000},
    {"KRT_JPEG_file_open",
     [](uint32_t h, const std::string& file, const Bytes&) {
         KRT_image_set_infilename(h, file.c_str());
         const uint32_t st = KRT_JPEG_file_open(h);
         KRT_JPEG_file_close(h);
         return st;
     },
     true, 0x10050000},
};

// A stream whose chroma Huffman tables are stored and selected under other identifiers: every DHT table of
// identifier `from` (DC and AC) becomes `to`, and so do the chroma components' selectors in the scan.
Bytes withChromaHuffmanIds(Bytes b, uint8_t from, uint8_t to)
{
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA) {
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (b[i + 1] == 0xC4)
            for (size_t k = i + 4; k + 17 <= i + 2 + length;) {
                if ((b[k] & 0x0F) == from)
                    b[k] = uint8_t((b[k] & 0xF0) | to);
                size_t values = 0;
                for (size_t n = 1; n <= 16; ++n)
                    values += b[k + n];
                k += 17 + values;
            }
        i += 2 + length;
    }
    EXPECT_LT(i + 10, b.size());
    for (const size_t selector : {i + 8, i + 10})
        b[selector] = uint8_t(to << 4 | to);
    return b;
}

} // namespace

using JpegOutsideFiles = JpegTest;

TEST_F(JpegOutsideFiles, AreReadWholeAndDecodedAsDjpegOrRefusedWithTheirReason)
{
    writePnm(path("src.ppm"), magick("rose:", 48, 32, false));
    writePnm(path("odd.ppm"), magick("plasma:", 42, 23, false));
    const std::string q = " -outfile ";
    ASSERT_EQ(0, runTool(std::string(KRT_CJPEG) + " -sample 2x1" + q + quoted(path("base.jpg")) + " " +
                         quoted(path("src.ppm")))
                     .exitCode);
    // The earlier picture every read starts from: one of the library's own.
    const uint32_t earlierSource = makeImage(KRT_Y8, 32, 16);
    for (uint32_t i = 0; i < 32 * 16; ++i)
        data(earlierSource)[i] = uint8_t(i * 7);
    const uint32_t earlier = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(earlierSource, earlier));
    KRT_image_set_outfilename(earlier, path("earlier.jpg").c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(earlier));
    const Picture earlierPicture = djpeg(path("earlier.jpg"));

    struct Row {
        std::string name;
        std::string make;    // shell command writing the row's file
        uint32_t type;       // the image type a whole read gives (when the row reads)
        const char* refusal; // text of the refusal; null: the file reads whole
        uint32_t status;     // a refused marker (its status class is the reader's), else 0
    };
    std::vector<Row> rows;
    const auto scans = [&](const std::string& name, const std::string& script, const char* refusal) {
        const std::string file = path(name + ".scans");
        writeFile(file, Bytes(script.begin(), script.end()));
        rows.push_back({"jpegtran -scans " + name,
                        std::string(KRT_JPEGTRAN) + " -scans " + quoted(file) + q + quoted(path("row.jpg")) +
                            " " + quoted(path("base.jpg")),
                        0, refusal, 0x0000});
    };
    std::string order = "012";
    do {
        scans(order, std::string(1, order[0]) + ";\n" + order[1] + ";\n" + order[2] + ";\n",
              "Non-interleaved scan (1 of the frame's 3 components) is not supported");
    } while (std::next_permutation(order.begin(), order.end()));
    scans("1 2, 0", "1 2;\n0;\n", "Non-interleaved scan (2 of the frame's 3 components) is not supported");
    scans("0, 1 2", "0;\n1 2;\n", "Non-interleaved scan (1 of the frame's 3 components) is not supported");
    // One interleaved scan of every component, as a scan script writes it too: read whole.
    scans("0 1 2", "0 1 2;\n", nullptr);
    rows.back().type = KRT_YUV422;
    for (const char* input : {"src.ppm", "odd.ppm"})
        rows.push_back({std::string("ffmpeg 4:2:2 of ") + input,
                        std::string(KRT_FFMPEG) + " -v error -y -i " + quoted(path(input)) +
                            " -pix_fmt yuvj422p -frames:v 1 " + quoted(path("row.jpg")),
                        KRT_JPEG_STAGE_106, nullptr, 0});
    // Components naming quantisation tables 0, 1, 2 or 0, 2, 2 (tables given in a file; cjpeg defines only
    // the tables named): read whole, and written again with every table a component names.
    std::string tables;
    for (int t = 0; t < 3; ++t)
        for (int n = 0; n < 64; ++n)
            tables += std::to_string(t == 2 ? 3 : 2 + (n * 5 + t) % 40) + (n % 8 == 7 ? "\n" : " ");
    writeFile(path("tables.txt"), Bytes(tables.begin(), tables.end()));
    for (const char* slots : {"0,1,2", "0,2,2"})
        rows.push_back({std::string("cjpeg -qslots ") + slots,
                        std::string(KRT_CJPEG) + " -sample 2x1 -qtables " + quoted(path("tables.txt")) +
                            " -qslots " + slots + q + quoted(path("row.jpg")) + " " + quoted(path("src.ppm")),
                        KRT_YUV422, nullptr, 0});
    // Chroma Huffman tables of cjpeg's own (-optimize) stored as tables 3 instead of 1: decoded with them
    // and written again under the identifiers the scan selects.
    ASSERT_EQ(0, runTool(std::string(KRT_CJPEG) + " -optimize -sample 2x1" + q + quoted(path("opt.jpg")) +
                         " " + quoted(path("odd.ppm")))
                     .exitCode);
    writeFile(path("ids3.jpg"), withChromaHuffmanIds(readFile(path("opt.jpg")), 1, 3));
    rows.push_back({"chroma Huffman tables 3",
                    "cp " + quoted(path("ids3.jpg")) + " " + quoted(path("row.jpg")), KRT_YUV422, nullptr,
                    0});
    const bool pillow = runTool(std::string(KRT_PYTHON3) + " -c 'import PIL.ImageCms'").exitCode == 0;
    rows.push_back({"ICC profile in APP2",
                    pillow ? std::string(KRT_PYTHON3) +
                                 " -c 'import sys; from PIL import Image, ImageCms; "
                                 "Image.open(sys.argv[1]).save(sys.argv[2], icc_profile=ImageCms."
                                 "ImageCmsProfile(ImageCms.createProfile(\"sRGB\")).tobytes())' " +
                                 quoted(path("src.ppm")) + " " + quoted(path("row.jpg"))
                           : std::string(KRT_IM_CONVERT) + " " + quoted(path("src.ppm")) +
                                 " -profile /usr/share/color/icc/ghostscript/srgb.icc " +
                                 quoted(path("row.jpg")),
                    0, "Unrecognised marker detected", 0xE2});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = runTool(row.make);
        ASSERT_EQ(0, made.exitCode) << made.out;
        const std::string file = path("row.jpg");
        const Bytes bytes = readFile(file);
        std::string messages;
        const Picture theirs = djpeg(file, &messages);
        ASSERT_EQ("", messages);
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(reader.name);
            const uint32_t h = KRT_JPEG_image_create();
            ASSERT_EQ(0u, KRT_JPEG_buffer_read(h, readFile(path("earlier.jpg")).data(),
                                               uint32_t(readFile(path("earlier.jpg")).size())));
            const uint32_t length = rec(h)->psJpeg->uiDataLength;
            const Bytes held(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + length);
            reports().clear();
            const uint32_t st = reader.read(h, file, bytes);
            if (!row.refusal) {
                ASSERT_EQ(0u, st) << (reports().empty() ? "" : reports()[0].message);
                EXPECT_EQ(row.type, KRT_image_get_parameter(h, KRT_PARAM_TYPE));
                EXPECT_EQ(theirs.width, KRT_get_width(h));
                if (reader.headersOnly) {
                    KRT_image_destroy(h);
                    continue;
                }
                const uint32_t out = makeImage(KRT_BGR24, 4, 4);
                ASSERT_EQ(0u, KRT_JPEG_decompress(h, out)) << (reports().empty() ? "" : reports()[0].message);
                EXPECT_LE(maxDifference(theirs, pictureOf(out, theirs.width, theirs.height)), 3);
                // The stage decoder's block images hold no 4:2:2 in 16-line MCUs: it says so.
                if (row.type == KRT_JPEG_STAGE_106) {
                    const uint32_t s1 = KRT_JPEG_image_create(), s2 = KRT_JPEG_image_create();
                    const uint32_t s3 = KRT_image_create(), raster = KRT_image_create();
                    EXPECT_EQ(0x10070000u, KRT_JPEG_decompress_1_strip(h, s1, s2, s3, raster));
                    EXPECT_TRUE(reported("KRT_JPEG_decompress_1_strip", 0x10070000,
                                         "Unsupported sampling factors 2x2, 1x2, 1x2"));
                    for (uint32_t stage : {s1, s2, s3, raster})
                        KRT_image_destroy(stage);
                }
                // Written again, the picture is whole for djpeg: every component, no warning.
                KRT_image_set_outfilename(h, path("again.jpg").c_str());
                ASSERT_EQ(0u, KRT_JPEG_file_write(h));
                EXPECT_LE(maxDifference(theirs, djpeg(path("again.jpg"), &messages)), 0);
                EXPECT_EQ("", messages);
                KRT_image_destroy(out);
                KRT_image_destroy(h);
                continue;
            }
            const uint32_t expected = row.status ? reader.markerStatus | row.status : 0x10070000;
            EXPECT_EQ(expected, st);
            EXPECT_TRUE(reported(reader.name, expected, row.refusal));
            // The earlier picture is kept whole: claim, size, compressed bytes, and a file written of it.
            EXPECT_EQ(1u, KRT_image_get_flags(h, KRT_FLAG_JPEG));
            EXPECT_EQ(32u, KRT_get_width(h));
            EXPECT_EQ(16u, KRT_get_height(h));
            EXPECT_EQ(uint32_t(KRT_Y8), KRT_image_get_parameter(h, KRT_PARAM_TYPE));
            ASSERT_EQ(length, rec(h)->psJpeg->uiDataLength);
            EXPECT_TRUE(Bytes(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + length) == held);
            KRT_image_set_outfilename(h, path("again.jpg").c_str());
            ASSERT_EQ(0u, KRT_JPEG_file_write(h));
            EXPECT_EQ(0, maxDifference(earlierPicture, djpeg(path("again.jpg"))));
            KRT_image_destroy(h);
        }
    }
}

// A scan header the decoders cannot follow, and segments that would describe the picture anew after its scan,
// patched into a file of cjpeg's: djpeg refuses each, or (tables after the scan) decodes the picture of the
// tables before it. Every reader refuses with the reason and the image keeps its earlier picture.
TEST_F(JpegOutsideFiles, ScansTheDecodersCannotFollowAndSegmentsAfterTheScanAreRefused)
{
    writePnm(path("src.ppm"), magick("rose:", 48, 32, false));
    ASSERT_EQ(0, runTool(std::string(KRT_CJPEG) + " -sample 2x1 -outfile " + quoted(path("base.jpg")) + " " +
                         quoted(path("src.ppm")))
                     .exitCode);
    const Bytes base = readFile(path("base.jpg"));
    const Picture basePicture = djpeg(path("base.jpg"));
    const auto at = [&](uint8_t marker) {
        const uint8_t m[2] = {0xFF, marker};
        return size_t(std::search(base.begin(), base.end(), m, m + 2) - base.begin());
    };
    const size_t sos = at(0xDA), sof = at(0xC0), dht = at(0xC4);
    ASSERT_LT(sos, base.size());
    ASSERT_EQ(3, base[sos + 4]); // one interleaved scan: 1 0x00, 2 0x11, 3 0x11
    const auto patched = [&](std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        Bytes b = base;
        for (const auto& [offset, value] : bytes)
            b[offset] = value;
        return b;
    };
    // A segment put in after the scan, before the end of image.
    const auto beforeEoi = [&](Bytes segment) {
        Bytes b(base.begin(), base.end() - 2);
        b.insert(b.end(), segment.begin(), segment.end());
        b.insert(b.end(), {0xFF, 0xD9});
        return b;
    };
    Bytes ones = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    ones.resize(ones.size() + 64, 1);
    Bytes smallFrame(base.begin() + long(sof), base.begin() + long(sof) + 19);
    smallFrame[5] = 0, smallFrame[6] = 16, smallFrame[7] = 0, smallFrame[8] = 16;

    struct Row {
        const char* name;
        Bytes file;
        uint32_t status;
        const char* refusal;
    };
    const Row rows[] = {
        {"component 1 three times", patched({{sos + 7, 1}, {sos + 9, 1}}), 0x10050000,
         "Scan component 1 is not the frame's component 2 (identifier 2)"},
        {"chroma out of order", patched({{sos + 7, 3}, {sos + 9, 2}}), 0x10050000,
         "Scan component 3 is not the frame's component 2 (identifier 2)"},
        {"chroma with the luminance tables", patched({{sos + 8, 0x00}, {sos + 10, 0x00}}), 0x10070000,
         "Huffman table selection not supported (component 2: DC 0, AC 0)"},
        {"luminance with the chroma tables", patched({{sos + 6, 0x11}}), 0x10070000,
         "Huffman table selection not supported (component 1: DC 1, AC 1)"},
        {"spectral selection from 5", patched({{sos + 11, 5}}), 0x10070000,
         "Not a sequential scan (Ss 5, Se 63, Ah 0, Al 0)"},
        {"spectral selection to 40", patched({{sos + 12, 40}}), 0x10070000,
         "Not a sequential scan (Ss 0, Se 40, Ah 0, Al 0)"},
        {"successive approximation", patched({{sos + 13, 0x11}}), 0x10070000,
         "Not a sequential scan (Ss 0, Se 63, Ah 1, Al 1)"},
        {"chroma naming quantisation table 2, never defined", patched({{sof + 15, 2}, {sof + 18, 2}}),
         0x10050000, "Quantisation table 2 was not defined"},
        {"Cr naming quantisation table 5", patched({{sof + 18, 5}}), 0x10050000,
         "Quantisation table 5 was not defined"},
        {"chroma Huffman tables under identifier 5", withChromaHuffmanIds(base, 1, 5), 0x10070000,
         "Huffman table class 0, identifier 5 not supported"},
        {"a Huffman table of class 2", patched({{dht + 4, 0x20}}), 0x10070000,
         "Huffman table class 2, identifier 0 not supported"},
        {"4:4:4 of 2x2 each (12 blocks an MCU)",
         patched({{sof + 11, 0x22}, {sof + 14, 0x22}, {sof + 17, 0x22}}), 0x10070000,
         "Unknown colour image format (4:4:4, sampling 2x2, 2x2, 2x2)"},
        {"a frame of 16 x 16 after the scan", beforeEoi(smallFrame), 0x10050000,
         "Picture segment after its scan"},
        {"a quantisation table after the scan", beforeEoi(ones), 0x10050000,
         "Picture segment after its scan"},
    };
    const uint32_t earlierSource = makeImage(KRT_Y8, 32, 16);
    const uint32_t earlier = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(earlierSource, earlier));
    KRT_image_set_outfilename(earlier, path("earlier.jpg").c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(earlier));
    const Bytes earlierBytes = readFile(path("earlier.jpg"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = path("row.jpg");
        writeFile(file, row.file);
        // djpeg's word: the file is refused, or its picture is the one of the tables before the scan.
        const auto theirs = runTool(std::string(KRT_DJPEG) + " -dct int -nosmooth -outfile " +
                                    quoted(path("theirs.ppm")) + " " + quoted(file));
        EXPECT_TRUE(theirs.exitCode != 0 || readPnm(path("theirs.ppm")).samples == basePicture.samples)
            << theirs.out;
        // The frame after the scan is no matter of the header reader, which stops at the scan.
        const bool afterScan = std::string(row.refusal) == "Picture segment after its scan";
        for (const Reader& reader : kReaders) {
            if (afterScan && reader.headersOnly)
                continue;
            SCOPED_TRACE(reader.name);
            const uint32_t h = KRT_JPEG_image_create();
            ASSERT_EQ(0u, KRT_JPEG_buffer_read(h, earlierBytes.data(), uint32_t(earlierBytes.size())));
            const Bytes held(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + rec(h)->psJpeg->uiDataLength);
            reports().clear();
            EXPECT_EQ(row.status, reader.read(h, file, row.file));
            EXPECT_TRUE(reported(reader.name, row.status, row.refusal))
                << (reports().empty() ? "" : reports().back().message);
            EXPECT_EQ(1u, KRT_image_get_flags(h, KRT_FLAG_JPEG));
            EXPECT_EQ(32u, KRT_get_width(h));
            EXPECT_EQ(16u, KRT_get_height(h));
            EXPECT_TRUE(Bytes(rec(h)->psJpeg->pData, rec(h)->psJpeg->pData + rec(h)->psJpeg->uiDataLength) ==
                        held);
            KRT_image_destroy(h);
        }
    }
}

// 4:4:4 (every component sampled alike: cjpeg's 1x1, FFmpeg's yuvj444p as its version writes it, 1x2 or 2x2
// each): the decoders have rasters of grey and 4:2:2 only. Sampled 1 across it is read as RGB24 (the picture
// kept whole: written again it is the file's picture for djpeg) and refused by the decoder; sampled otherwise
// it is refused by the readers naming its sampling. Never a picture of half its chroma.
TEST_F(JpegOutsideFiles, FourFourFourIsHeldWholeOrRefusedNamingItsSampling)
{
    writePnm(path("src.ppm"), magick("rose:", 48, 32, false));
    const std::string makers[] = {
        std::string(KRT_CJPEG) + " -sample 1x1 -outfile " + quoted(path("row.jpg")) + " " +
            quoted(path("src.ppm")),
        std::string(KRT_FFMPEG) + " -v error -y -i " + quoted(path("src.ppm")) +
            " -pix_fmt yuvj444p -frames:v 1 " + quoted(path("row.jpg")),
    };
    for (const std::string& make : makers) {
        SCOPED_TRACE(make);
        const auto made = runTool(make);
        ASSERT_EQ(0, made.exitCode) << made.out;
        const Bytes bytes = readFile(path("row.jpg"));
        const uint8_t sofMarker[2] = {0xFF, 0xC0};
        const size_t sof =
            size_t(std::search(bytes.begin(), bytes.end(), sofMarker, sofMarker + 2) - bytes.begin());
        ASSERT_LT(sof + 18, bytes.size());
        ASSERT_EQ(3, bytes[sof + 9]);
        const uint8_t sampling = bytes[sof + 11];
        ASSERT_TRUE(bytes[sof + 14] == sampling && bytes[sof + 17] == sampling);
        std::string messages;
        const Picture theirs = djpeg(path("row.jpg"), &messages);
        ASSERT_EQ("", messages);
        char refusal[96];
        std::snprintf(refusal, sizeof refusal,
                      "Unknown colour image format (4:4:4, sampling %dx%d, %dx%d, %dx%d)", sampling >> 4,
                      sampling & 15, sampling >> 4, sampling & 15, sampling >> 4, sampling & 15);
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(reader.name);
            const uint32_t h = KRT_JPEG_image_create();
            reports().clear();
            const uint32_t st = reader.read(h, path("row.jpg"), bytes);
            if (sampling >> 4 != 1) {
                EXPECT_EQ(0x10070000u, st);
                EXPECT_TRUE(reported(reader.name, 0x10070000, refusal));
                KRT_image_destroy(h);
                continue;
            }
            ASSERT_EQ(0u, st);
            EXPECT_EQ(uint32_t(KRT_RGB24), KRT_image_get_parameter(h, KRT_PARAM_TYPE));
            if (reader.headersOnly) {
                KRT_image_destroy(h);
                continue;
            }
            const uint32_t out = makeImage(KRT_BGR24, 4, 4);
            EXPECT_EQ(0x10070007u, KRT_JPEG_decompress(h, out));
            EXPECT_TRUE(reported("KRT_JPEG_decompress", 0x10070007, "Unsupported image format"));
            EXPECT_EQ(4u, KRT_get_width(out));
            KRT_image_set_outfilename(h, path("again.jpg").c_str());
            ASSERT_EQ(0u, KRT_JPEG_file_write(h));
            EXPECT_EQ(0, maxDifference(theirs, djpeg(path("again.jpg"), &messages)));
            EXPECT_EQ("", messages);
            KRT_image_destroy(out);
            KRT_image_destroy(h);
        }
    }
}

// Components naming other quantisation tables than 0 and 1 (cjpeg -qslots), read into an image that is then
// made grey (`KRT_JPEG_ConvertToMonoYUV`) and compressed again: the grey decodes with chroma 128 and the
// luminance of the file; the compression decodes, and is written, as the same compression into a fresh image
// (djpeg judging the files): no selector of the file read before names another table than the one the
// picture is quantised with.
TEST_F(JpegOutsideFiles, TablesNamedByAFileReadBeforeLeaveNoTraceInGreyOrInACompression)
{
    const Picture source = magick("rose:", 48, 32, false);
    writePnm(path("src.ppm"), source);
    std::string tables;
    for (int t = 0; t < 3; ++t)
        for (int n = 0; n < 64; ++n)
            tables += std::to_string(t == 2 ? 3 : 2 + (n * 5 + t) % 40) + (n % 8 == 7 ? "\n" : " ");
    writeFile(path("tables.txt"), Bytes(tables.begin(), tables.end()));
    const uint32_t picture = imageOf(source, KRT_BGR24);
    const uint32_t fresh = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(picture, fresh));
    const uint32_t freshOut = makeImage(KRT_BGR24, 4, 4);
    ASSERT_EQ(0u, KRT_JPEG_decompress(fresh, freshOut));
    KRT_image_set_outfilename(fresh, path("fresh.jpg").c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_write(fresh));
    const Picture freshPicture = djpeg(path("fresh.jpg"));
    for (const char* slots : {"0,1,1", "1,0,0", "2,1,1", "0,2,2", "2,2,2"}) {
        SCOPED_TRACE(slots);
        ASSERT_EQ(0, runTool(std::string(KRT_CJPEG) + " -sample 2x1 -qtables " + quoted(path("tables.txt")) +
                             " -qslots " + slots + " -outfile " + quoted(path("row.jpg")) + " " +
                             quoted(path("src.ppm")))
                         .exitCode);
        // djpeg's luminance of the file
        ASSERT_EQ(0, runTool(std::string(KRT_DJPEG) + " -grayscale -dct int -outfile " + quoted(path("y.pgm")) +
                             " " + quoted(path("row.jpg")))
                         .exitCode);
        const Picture theirs = readPnm(path("y.pgm"));
        ASSERT_EQ(48u * 32u, theirs.samples.size());
        const uint32_t h = KRT_JPEG_image_create();
        KRT_image_set_infilename(h, path("row.jpg").c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_read(h));
        ASSERT_EQ(0u, KRT_JPEG_ConvertToMonoYUV(h));
        const uint32_t grey = makeImage(KRT_YUV422, 4, 4);
        ASSERT_EQ(0u, KRT_JPEG_decompress(h, grey));
        int chroma = 0, luma = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 48; ++x) {
                const uint8_t* pixel = data(grey) + y * KRT_get_bytes_per_line(grey) + 2 * x;
                chroma = std::max(chroma, std::abs(int(pixel[1]) - 128));
                luma = std::max(luma, std::abs(int(pixel[0]) - int(theirs.samples[size_t(y) * 48 + x])));
            }
        EXPECT_EQ(0, chroma);
        EXPECT_LE(luma, 1);
        ASSERT_EQ(0u, KRT_JPEG_compress(picture, h));
        const uint32_t out = makeImage(KRT_BGR24, 4, 4);
        ASSERT_EQ(0u, KRT_JPEG_decompress(h, out));
        EXPECT_EQ(0, maxDifference(pictureOf(freshOut, 48, 32), pictureOf(out, 48, 32)));
        KRT_image_set_outfilename(h, path("again.jpg").c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_write(h));
        EXPECT_EQ(0, maxDifference(freshPicture, djpeg(path("again.jpg"))));
        for (const uint32_t image : {grey, out, h})
            KRT_image_destroy(image);
    }
    for (const uint32_t image : {picture, fresh, freshOut})
        KRT_image_destroy(image);
}

// Writers of streams without Huffman tables (an AVI frame: `KRT_JPEG_buffer_write` of an image flagged
// KRT_FLAG_STREAM_WRITE; an MJPEG sequence frame) given a scan coded with cjpeg's own tables (-optimize, also
// held under other identifiers): the AVI frame carries the tables and is the file's picture for djpeg; the
// sequence, whose frames carry no tables, refuses it. A scan of the default tables is written without them.
TEST_F(JpegOutsideFiles, StreamsWithoutTablesCarryOrRefuseAScanOfOtherHuffmanTables)
{
    writePnm(path("odd.ppm"), magick("plasma:", 42, 23, false));
    for (const char* options : {"", "-optimize "})
        ASSERT_EQ(0, runTool(std::string(KRT_CJPEG) + " " + options + "-sample 2x1 -outfile " +
                             quoted(path(*options ? "opt.jpg" : "default.jpg")) + " " + quoted(path("odd.ppm")))
                         .exitCode);
    writeFile(path("ids3.jpg"), withChromaHuffmanIds(readFile(path("opt.jpg")), 1, 3));
    const uint8_t dht[2] = {0xFF, 0xC4};
    for (const char* name : {"default.jpg", "opt.jpg", "ids3.jpg"}) {
        SCOPED_TRACE(name);
        const bool defaults = std::string(name) == "default.jpg";
        const Picture theirs = djpeg(path(name));
        const uint32_t h = KRT_JPEG_image_create();
        KRT_image_set_infilename(h, path(name).c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_read(h));
        KRT_image_set_flags(h, KRT_FLAG_STREAM_WRITE, 1);
        Bytes out(65536);
        uint32_t length = 0;
        ASSERT_EQ(0u, KRT_JPEG_buffer_write(h, out.data(), &length));
        out.resize(length);
        EXPECT_EQ(defaults, std::search(out.begin(), out.end(), dht, dht + 2) == out.end());
        writeFile(path("frame.jpg"), out);
        std::string messages;
        EXPECT_EQ(0, maxDifference(theirs, djpeg(path("frame.jpg"), &messages)));
        EXPECT_EQ("", messages);
        Bytes block(KRT_MJPEG_BLOCK_BYTES);
        out.assign(65536, 0);
        reports().clear();
        const uint32_t st = KRT_MJPEG_BufferWrite(h, out.data(), &length, block.data());
        if (defaults) {
            EXPECT_EQ(0u, st);
        } else {
            EXPECT_EQ(0x10070000u, st);
            EXPECT_TRUE(reported("KRT_MJPEG_BufferWrite", 0x10070000,
                                 "Huffman tables other than the default ones (a sequence frame carries none)"));
            uint32_t sequence = 0;
            ASSERT_EQ(0u, KRT_MJPEG_Create(&sequence, path("seq.mjpg").c_str(), 0, 0));
            EXPECT_EQ(0x10070000u, KRT_MJPEG_ImageWrite(sequence, h));
            ASSERT_EQ(0u, KRT_MJPEG_Close(sequence));
        }
        // Recorded into an AVI file, the frame is the file's picture for FFmpeg (as 4:2:2 samples) and for
        // the stream's reader.
        uint32_t stream = 0;
        ASSERT_EQ(0u, KRT_Stream_Create(&stream));
        KRT_Stream_ParameterSet(stream, KRT_PARAM_WIDTH, 42);
        KRT_Stream_ParameterSet(stream, KRT_PARAM_HEIGHT, 23);
        KRT_Stream_ParameterSet(stream, KRT_STREAM_PARAM_RATE, 25);
        KRT_Stream_FilenameSet(stream, KRT_STREAM_NAME_OUTPUT, path("rec.avi").c_str());
        ASSERT_EQ(0u, KRT_Stream_OpenForOutput(stream)) << (reports().empty() ? "" : reports().back().message);
        ASSERT_EQ(0u, KRT_Stream_FileWrite(stream, h));
        ASSERT_EQ(0u, KRT_Stream_Close(stream));
        const auto ffmpeg = runTool(std::string(KRT_FFMPEG) + " -v error -y -i " + quoted(path("rec.avi")) +
                                    " -frames:v 1 -f rawvideo -pix_fmt yuvj422p " + quoted(path("ff.yuv")));
        ASSERT_EQ(0, ffmpeg.exitCode) << ffmpeg.out;
        EXPECT_EQ("", ffmpeg.out);
        const Bytes planes = readFile(path("ff.yuv"));
        ASSERT_EQ(size_t(42) * 23 * 2, planes.size());
        KRT_Stream_FilenameSet(stream, KRT_STREAM_NAME_INPUT, path("rec.avi").c_str());
        ASSERT_EQ(0u, KRT_Stream_OpenForInput(stream));
        const uint32_t yuv = makeImage(KRT_YUV422, 2, 2), direct = makeImage(KRT_YUV422, 2, 2);
        ASSERT_EQ(0u, KRT_Stream_FileRead(stream, yuv, 1, KRT_YUV422));
        ASSERT_EQ(0u, KRT_JPEG_decompress(h, direct));
        int worst = 0;
        for (uint32_t y = 0; y < 23; ++y)
            for (uint32_t x = 0; x < 42; ++x) {
                const uint8_t* ours = data(yuv) + y * KRT_get_bytes_per_line(yuv) + 2 * x;
                const uint8_t* file = data(direct) + y * KRT_get_bytes_per_line(direct) + 2 * x;
                const size_t chroma = size_t(y) * 21 + x / 2;
                const uint8_t theirs[2] = {planes[size_t(y) * 42 + x],
                                           planes[size_t(42) * 23 * (x % 2 ? 3 : 2) / 2 + chroma]};
                worst = std::max({worst, std::abs(ours[0] - theirs[0]), std::abs(ours[1] - theirs[1]),
                                  std::abs(ours[0] - file[0]), std::abs(ours[1] - file[1])});
            }
        EXPECT_LE(worst, 3);
        ASSERT_EQ(0u, KRT_Stream_Close(stream));
        KRT_Stream_Destroy(stream);
        for (const uint32_t image : {h, yuv, direct})
            KRT_image_destroy(image);
    }
}
