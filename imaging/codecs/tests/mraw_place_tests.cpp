// MRAW frames found at their places: frame numbers damaged in the headers, and reads after a read that
// failed (past the end, a torn last frame, a buffer too small), on frames whose pixels look like headers.
#include "krt_files.h"
#include "krt_test_support.h"
#include "vh_testing.h"

#include <functional>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::readFile;
using krttest::writeFile;

namespace {

constexpr uint32_t kWidth = 32, kHeight = 16, kPixels = kWidth * kHeight, kStride = 320 + kPixels;
constexpr uint32_t kShortRead = 0x100D0000u;

class MrawPlace : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-mraw-place"};
    std::string path(const char* name) const { return dir_.str() + "/" + name; }

    // The pixels of frame k (0-based): they begin as a frame header would (length 320, a number, the
    // file's frame size), so that a read a few frames off its place finds a header there and reads on.
    static Bytes pixelsOf(uint32_t k)
    {
        Bytes pixels(kPixels);
        for (uint32_t i = 0; i < kPixels; ++i)
            pixels[i] = uint8_t(k * 16 + i + i / 251);
        KRT_mput_ui16m(&pixels[0], 320);
        KRT_mput_ui32m(&pixels[2], k + 1);
        KRT_mput_ui32m(&pixels[10], kStride);
        return pixels;
    }

    std::string writeSequence(const char* name, uint32_t frames)
    {
        const std::string file = path(name);
        uint32_t mraw = 0;
        EXPECT_EQ(0u, KRT_MRAW_Create(&mraw, file.c_str()));
        const uint32_t image = makeImage(KRT_Y8, kWidth, kHeight);
        for (uint32_t k = 0; k < frames; ++k) {
            const Bytes pixels = pixelsOf(k);
            std::memcpy(data(image), pixels.data(), kPixels);
            EXPECT_EQ(0u, KRT_MRAW_ImageWrite(mraw, image));
        }
        EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
        KRT_image_destroy(image);
        EXPECT_EQ(64u + frames * kStride, readFile(file).size());
        return file;
    }

    // Reads frame argument f: it must succeed with frame n, as written, as the current frame.
    void expectFrame(uint32_t mraw, uint32_t image, int32_t f, uint32_t n)
    {
        SCOPED_TRACE("read " + std::to_string(f) + " for frame " + std::to_string(n));
        ASSERT_EQ(0u, KRT_MRAW_ImageRead(mraw, image, f));
        tKRT_MrawInfo info;
        KRT_MRAW_GetInfo(mraw, &info);
        EXPECT_EQ(n, info.uiFrame);
        EXPECT_TRUE(pixelsOf(n - 1) == Bytes(data(image), data(image) + kPixels));
    }
};

// A frame number is the header's word on which frame it is; the reader knows that from the frame's place
// and goes by the place alone. Every bit of the number of every frame is flipped: each frame read, by
// number upwards and downwards, one after another and as the last, is the frame of that number.
TEST_F(MrawPlace, ADamagedFrameNumberMovesNoRead)
{
    constexpr uint32_t kFrames = 4;
    const Bytes whole = readFile(writeSequence("whole.mraw", kFrames));
    const std::string file = path("damaged.mraw");
    const uint32_t image = KRT_image_create();
    for (uint32_t damaged = 1; damaged <= kFrames; ++damaged)
        for (uint32_t bit = 0; bit < 32; ++bit) {
            SCOPED_TRACE("frame " + std::to_string(damaged) + " bit " + std::to_string(bit));
            Bytes bytes = whole;
            const size_t number = 64 + (damaged - 1) * kStride + 2;
            bytes[number + 3 - bit / 8] ^= uint8_t(1u << (bit % 8));
            writeFile(file, bytes);
            uint32_t mraw = 0;
            ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, file.c_str()));
            tKRT_MrawInfo info;
            KRT_MRAW_GetInfo(mraw, &info);
            EXPECT_EQ(kFrames, info.uiFrames);
            EXPECT_EQ(1u, info.uiFrame);
            expectFrame(mraw, image, 0, 2); // the open read frame 1
            for (uint32_t n = 1; n <= kFrames; ++n)
                expectFrame(mraw, image, int32_t(n), n);
            for (uint32_t n = kFrames; n >= 1; --n)
                expectFrame(mraw, image, int32_t(n), n);
            for (uint32_t n = 2; n <= kFrames; ++n)
                expectFrame(mraw, image, 0, n);
            expectFrame(mraw, image, 0, kFrames); // past the last: the last again
            expectFrame(mraw, image, -1, kFrames);
            expectFrame(mraw, image, 2, 2);
            expectFrame(mraw, image, 0, 3);
            EXPECT_EQ(0u, KRT_MRAW_Close(mraw));

            // The fast open counts the frames from the file's size too, whatever the last header says.
            ASSERT_EQ(0u, KRT_MRAW_OpenFast(&mraw, file.c_str()));
            KRT_MRAW_GetInfo(mraw, &info);
            EXPECT_EQ(kFrames, info.uiFrames);
            EXPECT_EQ(1u, info.uiFrame);
            for (uint32_t n = kFrames; n >= 1; --n)
                expectFrame(mraw, image, int32_t(n), n);
            expectFrame(mraw, image, -1, kFrames);
            expectFrame(mraw, image, 1, 1);
            EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
        }
    KRT_image_destroy(image);
}

// A read that fails leaves the reader as it was: the current frame, the record's header fields and the
// frame the next read gives. Each miss is tried after each frame of a file, then every whole frame is read
// in both directions and one after another.
TEST_F(MrawPlace, AFailedReadLeavesTheNextReadWhereItWas)
{
    constexpr uint32_t kFrames = 3;
    const Bytes whole = readFile(writeSequence("whole.mraw", kFrames));
    const uint64_t lastFrame = 64 + (kFrames - 1) * kStride;
    std::vector<uint8_t> small(8, 0xEE);
    const uint32_t fixed = makeImage(KRT_Y8, 8, 1);
    KRT_image_free_data(fixed);
    KRT_image_set_ptr(fixed, KRT_PTR_DATA, small.data());
    KRT_image_set_flags(fixed, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    const uint32_t image = KRT_image_create();
    const struct {
        const char* name;
        uint64_t size;  // of the file: a size short of the whole cuts the last frame
        int32_t frame;  // the read that fails
        uint32_t image; // into this image (0: the usual one)
        uint32_t status;
    } misses[] = {
        {"past the end", whole.size(), 10, 0, kShortRead},
        {"far past the end", whole.size(), 0x7FFFFFFF, 0, kShortRead},
        {"a buffer too small", whole.size(), 2, fixed, 0x10070000u},
        {"a frame cut 5 bytes into its header", lastFrame + 5, 3, 0, kShortRead},
        {"a frame cut after its header", lastFrame + 320, 3, 0, kShortRead},
        {"a frame cut inside its pixels", lastFrame + 320 + 100, 3, 0, kShortRead},
        {"a frame without its last byte", whole.size() - 1, 3, 0, kShortRead},
    };
    for (const auto& miss : misses) {
        SCOPED_TRACE(miss.name);
        const std::string file = path("miss.mraw");
        writeFile(file, Bytes(whole.begin(), whole.begin() + miss.size));
        const uint32_t frames = uint32_t((miss.size - 64) / kStride);
        for (uint32_t before = 1; before <= frames; ++before) {
            SCOPED_TRACE("after frame " + std::to_string(before));
            uint32_t mraw = 0;
            ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, file.c_str()));
            expectFrame(mraw, image, int32_t(before), before);
            tKRT_MrawInfo was, is;
            KRT_MRAW_GetInfo(mraw, &was);
            EXPECT_EQ(miss.status, KRT_MRAW_ImageRead(mraw, miss.image ? miss.image : image, miss.frame));
            EXPECT_EQ(Bytes(8, 0xEE), Bytes(small.begin(), small.end()));
            KRT_MRAW_GetInfo(mraw, &is);
            EXPECT_EQ(before, is.uiFrame);
            EXPECT_EQ(0, std::memcmp(was.aucFrameHeader, is.aucFrameHeader, sizeof was.aucFrameHeader));
            EXPECT_EQ(was.uiTimeStamp, is.uiTimeStamp);
            // The next frame is the one after the frame read before the miss.
            expectFrame(mraw, image, 0, std::min(before + 1, frames));
            for (uint32_t n = frames; n >= 1; --n)
                expectFrame(mraw, image, int32_t(n), n);
            EXPECT_EQ(miss.status, KRT_MRAW_ImageRead(mraw, miss.image ? miss.image : image, miss.frame));
            for (uint32_t n = 2; n <= frames; ++n)
                expectFrame(mraw, image, 0, n);
            EXPECT_EQ(miss.status, KRT_MRAW_ImageRead(mraw, miss.image ? miss.image : image, miss.frame));
            expectFrame(mraw, image, -1, frames);
            expectFrame(mraw, image, 1, 1);
            EXPECT_EQ(miss.status, KRT_MRAW_ImageRead(mraw, miss.image ? miss.image : image, miss.frame));
            for (uint32_t n = 1; n <= frames; ++n)
                expectFrame(mraw, image, int32_t(n), n);
            EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
        }
    }
    KRT_image_destroy(image);
    KRT_image_destroy(fixed);
}

// Skipping moves the next read by whole frames from the frame read last, also after a miss.
TEST_F(MrawPlace, SkippingCountsFromTheFrameReadLast)
{
    const std::string file = writeSequence("skip.mraw", 5);
    const uint32_t image = KRT_image_create();
    uint32_t mraw = 0;
    ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, file.c_str()));
    EXPECT_EQ(0u, KRT_MRAW_SkipFrames(mraw, 2));
    expectFrame(mraw, image, 0, 4);
    EXPECT_EQ(0u, KRT_MRAW_SkipFrames(mraw, -3));
    expectFrame(mraw, image, 0, 2);
    EXPECT_EQ(kShortRead, KRT_MRAW_ImageRead(mraw, image, 9));
    EXPECT_EQ(0u, KRT_MRAW_SkipFrames(mraw, 1));
    expectFrame(mraw, image, 0, 4);
    EXPECT_EQ(0x10030000u, KRT_MRAW_SkipFrames(mraw, -10)); // before the first frame
    expectFrame(mraw, image, 0, 5);
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
    KRT_image_destroy(image);
}

} // namespace
