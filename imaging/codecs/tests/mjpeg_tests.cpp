// MJPEG sequence files: layout and distances of the worked example, read order, refusals, and real frames
// decoded by djpeg (frame 1 as it stands, later frames spliced after frame 1's headers) and by us.
#include "jpeg_test_support.h"
#include "krt_mjpeg.h"

using namespace krttest;

namespace {

uint32_t be32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

} // namespace

using Mjpeg = JpegTest;

TEST_F(Mjpeg, LayoutDistancesAndReadOrder)
{
    // Three grey frames whose scans are 20, 30 and 40 bytes long.
    const uint32_t src = makeImage(KRT_Y8, 8, 8);
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    uint32_t h = 0;
    ASSERT_EQ(0u, KRT_MJPEG_Create(&h, path("a.mjpg").c_str(), 1234, 5));
    std::vector<Bytes> scans;
    for (uint32_t n : {20u, 30u, 40u}) {
        Bytes scan(n + 2, uint8_t(n));
        scan[n] = 0xFF;
        scan[n + 1] = 0xD9;
        scans.push_back(scan);
        KRT_JPEG_free_data(j);
        KRT_image_set_flags(j, KRT_FLAG_NOT_OWNED, 1);
        KRT_image_set_ptr(j, KRT_PTR_JPEG_DATA, scans.back().data());
        KRT_image_set_parameter(j, KRT_PARAM_JPEG_LENGTH, n);
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(h, j));
    }
    ASSERT_EQ(0u, KRT_MJPEG_Close(h));
    const Bytes file = readFile(path("a.mjpg"));
    // Frame 1: SOI, APP0, COM (block), DQT of two tables, SOF0 and SOS of one component, scan, EOI.
    const size_t first = 2 + 18 + 300 + 134 + 13 + 10 + 20 + 2;
    ASSERT_EQ(first + 334 + 344, file.size());
    for (size_t at : {size_t(20), first, first + 334}) {
        EXPECT_EQ(0xFF, file[at]);
        EXPECT_EQ(0xFE, file[at + 1]);
        EXPECT_EQ(0x012Au, uint32_t(file[at + 2]) << 8 | file[at + 3]);
    }
    EXPECT_EQ(1u, be32(file, 24));
    EXPECT_EQ(20u, be32(file, 28));
    EXPECT_EQ(1234u, be32(file, 36));
    EXPECT_EQ(0u, be32(file, 40)); // frame 1: no forward distance
    EXPECT_EQ(334u, be32(file, first + 4 + 16));
    EXPECT_EQ(first, be32(file, first + 4 + 28));
    EXPECT_EQ(344u, be32(file, first + 334 + 4 + 16));
    EXPECT_EQ(334u, be32(file, first + 334 + 4 + 28));

    ASSERT_EQ(0u, KRT_MJPEG_Open(&h, path("a.mjpg").c_str()));
    tKRT_MjpegInfo info;
    ASSERT_EQ(0u, KRT_MJPEG_GetInfo(h, &info));
    EXPECT_EQ(3u, info.uiNumFrames);
    EXPECT_EQ(8u, info.uiWidth);
    const uint32_t out = KRT_JPEG_image_create();
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 2));
    EXPECT_EQ(30u, KRT_image_get_parameter(out, KRT_PARAM_JPEG_LENGTH));
    EXPECT_EQ(1u, KRT_MJPEG_ImageRead(h, out, 3));
    EXPECT_EQ(0, std::memcmp(scans[2].data(), KRT_image_get_ptr(out, KRT_PTR_JPEG_DATA), 40));
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 0)); // the next after the last: frame 3 stays
    EXPECT_EQ(40u, KRT_image_get_parameter(out, KRT_PARAM_JPEG_LENGTH));
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 1));
    EXPECT_EQ(20u, KRT_image_get_parameter(out, KRT_PARAM_JPEG_LENGTH));
    EXPECT_EQ(1u, KRT_MJPEG_ImageRead(h, out, -1));
    ASSERT_EQ(0u, KRT_MJPEG_GetInfo(h, &info));
    EXPECT_EQ(3u, info.uiFrameNumber);
    EXPECT_EQ(1234u, info.uiCallerValue);
    ASSERT_EQ(0u, KRT_MJPEG_Close(h));
    EXPECT_EQ(0x10030000u, KRT_MJPEG_Close(h));
    EXPECT_EQ(0x10030000u, KRT_MJPEG_ImageRead(9, out, 1));
}

TEST_F(Mjpeg, RefusalsAndHandles)
{
    uint32_t h = 0;
    // A file that cannot be made gives its handle back: more than eight failures leave the table usable.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0x10090000u, KRT_MJPEG_Create(&h, path("no/such/dir.mjpg").c_str(), 0, 0));
    uint32_t handles[8];
    for (uint32_t& one : handles)
        ASSERT_EQ(0u, KRT_MJPEG_Create(&one, path("h" + std::to_string(&one - handles)).c_str(), 0, 0));
    EXPECT_EQ(0x10080009u, KRT_MJPEG_Create(&h, path("ninth").c_str(), 0, 0));
    EXPECT_TRUE(reported("KRT_MJPEG_Create", 0x10080009, "Run out of MJPEG handles"));
    for (uint32_t one : handles)
        KRT_MJPEG_Close(one);
    // A frame larger than the buffer less 1024 bytes is refused and not written; the file keeps frame 1.
    const uint32_t src = makeImage(KRT_Y8, 8, 8);
    const uint32_t j = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
    ASSERT_EQ(0u, KRT_MJPEG_Create(&h, path("b.mjpg").c_str(), 0, 0));
    ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(h, j));
    const size_t one = readFile(path("b.mjpg")).size();
    Bytes big(20000, 0x55);
    KRT_JPEG_free_data(j);
    KRT_image_set_flags(j, KRT_FLAG_NOT_OWNED, 1);
    KRT_image_set_ptr(j, KRT_PTR_JPEG_DATA, big.data());
    KRT_image_set_parameter(j, KRT_PARAM_JPEG_LENGTH, 20000);
    EXPECT_EQ(0x10064E20u, KRT_MJPEG_ImageWrite(h, j));
    ASSERT_EQ(0u, KRT_MJPEG_Close(h));
    EXPECT_EQ(one, readFile(path("b.mjpg")).size());
    // SetInfo copies only the caller's fields.
    ASSERT_EQ(0u, KRT_MJPEG_Open(&h, path("b.mjpg").c_str()));
    tKRT_MjpegInfo info;
    KRT_MJPEG_GetInfo(h, &info);
    tKRT_MjpegInfo foreign = info;
    foreign.pFile = nullptr;
    foreign.hJpeg = 0;
    foreign.apBuffer[0] = nullptr;
    foreign.uiCallerValue = 77;
    std::strcpy(foreign.szText1, "first text");
    ASSERT_EQ(0u, KRT_MJPEG_SetInfo(h, &foreign));
    KRT_MJPEG_GetInfo(h, &foreign);
    EXPECT_EQ(info.pFile, foreign.pFile);
    EXPECT_EQ(info.hJpeg, foreign.hJpeg);
    EXPECT_EQ(77u, foreign.uiCallerValue);
    EXPECT_STREQ("first text", foreign.szText1);
    const uint32_t out = KRT_JPEG_image_create();
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(h, out, 5)); // frame 1, the last, is loaded already
    KRT_MJPEG_Close(h);
    // Damaged files: every prefix, and a data length that runs past the file.
    const Bytes file = readFile(path("b.mjpg"));
    for (size_t n = 0; n < file.size(); n += 7) {
        writeFile(path("cut.mjpg"), Bytes(file.begin(), file.begin() + n));
        if (KRT_MJPEG_Open(&h, path("cut.mjpg").c_str()) == 0) {
            KRT_MJPEG_ImageRead(h, out, -1);
            KRT_MJPEG_Close(h);
        }
    }
    Bytes bad = file;
    bad[28] = 0x7F;
    writeFile(path("bad.mjpg"), bad);
    EXPECT_EQ(0x100C0000u, KRT_MJPEG_Open(&h, path("bad.mjpg").c_str()));
}

TEST_F(Mjpeg, RealFramesDecodeInDjpegAndInOurDecoder)
{
    const char* sources[3] = {"rose:", "logo:", "plasma:"};
    const uint32_t j = KRT_JPEG_image_create();
    uint32_t h = 0;
    ASSERT_EQ(0u, KRT_MJPEG_Create(&h, path("c.mjpg").c_str(), 0, 0));
    std::vector<Picture> pictures;
    for (const char* s : sources) {
        pictures.push_back(magick(s, 40, 24, false));
        const uint32_t src = imageOf(pictures.back(), KRT_BGR24);
        ASSERT_EQ(0u, KRT_JPEG_compress(src, j));
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(h, j));
        KRT_image_destroy(src);
    }
    ASSERT_EQ(0u, KRT_MJPEG_Close(h));
    const Bytes file = readFile(path("c.mjpg"));
    ASSERT_EQ(0u, KRT_MJPEG_Open(&h, path("c.mjpg").c_str()));
    tKRT_MjpegInfo info;
    KRT_MJPEG_GetInfo(h, &info);
    const uint32_t scanStart = KRT_JPEG_get_parameter(info.hJpeg, KRT_JPEG_PARAM_DATA_OFFSET);
    const uint32_t frame = KRT_JPEG_image_create();
    const uint32_t out = makeImage(KRT_RGB24, 2, 2);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        KRT_MJPEG_ImageRead(h, frame, n);
        const uint32_t length = KRT_image_get_parameter(frame, KRT_PARAM_JPEG_LENGTH);
        const uint8_t* scan = static_cast<uint8_t*>(KRT_image_get_ptr(frame, KRT_PTR_JPEG_DATA));
        Bytes stream(file.begin(), file.begin() + scanStart);
        stream.insert(stream.end(), scan, scan + length);
        stream.insert(stream.end(), {0xFF, 0xD9});
        if (n == 1) { // frame 1 as it stands in the file
            EXPECT_EQ(0, std::memcmp(stream.data(), file.data(), stream.size()));
        }
        writeFile(path("frame.jpg"), stream);
        std::string messages;
        const Picture theirs = djpeg(path("frame.jpg"), &messages);
        EXPECT_EQ("", messages);
        EXPECT_GT(psnr(pictures[size_t(n - 1)], theirs), 20.0);
        ASSERT_EQ(0u, KRT_JPEG_decompress(frame, out));
        EXPECT_LE(maxDifference(theirs, pictureOf(out, 40, 24)), 3);
    }
    KRT_MJPEG_Close(h);
}
