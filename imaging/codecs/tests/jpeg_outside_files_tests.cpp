// Files of outside encoders in shapes the codec's own writer never makes: non-interleaved scans (one scan per
// component, in every order, by jpegtran's scan scripts), FFmpeg's 4:2:2 (Y sampled 2x2, each chroma 1x2) and
// an ICC profile in APP2 (Pillow, else ImageMagick). djpeg judges each: a reader either reads the file whole
// and it decodes as djpeg decodes it, or refuses it with its true reason and the image keeps its earlier
// picture (claim, size and compressed bytes; a JPEG written of it is that picture for djpeg). Never a success
// with part of the picture.
#include "jpeg_test_support.h"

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
