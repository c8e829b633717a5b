// Sequences of calls that once left an image described beyond the bytes its buffer holds, freed a caller's
// memory or kept a strip sequence for images it was not set up for. Every caller's buffer ends at an
// inaccessible page: a read or write past it fails the test in the plain build as under ASan.
#include "guarded_buffer.h"
#include "krt_bayer.h"
#include "krt_convert.h"
#include "krt_draw.h"
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_jpeg.h"
#include "krt_mjpeg.h"
#include "krt_process.h"
#include "krt_test_support.h"
#include "vh_testing.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using krttest::GuardedBuffer;
using krttest::KrtTest;

namespace {

// A grey picture with varied pixels.
uint32_t greyPicture(uint32_t width, uint32_t height)
{
    const uint32_t image = krttest::describedImage(KRT_Y8, width, height);
    auto* pixels = static_cast<uint8_t*>(KRT_image_get_ptr(image, KRT_PTR_DATA));
    for (uint32_t i = 0; i < width * height; ++i)
        pixels[i] = uint8_t(i * 7 + i / width);
    return image;
}

// An image whose buffer is the caller's (locked, not owned), described as the given picture.
uint32_t callerImage(GuardedBuffer& buffer, uint32_t type, uint32_t width, uint32_t height)
{
    const uint32_t image = KRT_image_create();
    KRT_image_set_parameter(image, KRT_PARAM_TYPE, type);
    KRT_image_set_parameter(image, KRT_PARAM_WIDTH, width);
    KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, height);
    KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, height);
    KRT_image_set_parameter(image, KRT_PARAM_ALIGNMENT, 1);
    EXPECT_EQ(0u, KRT_image_check(image));
    KRT_image_set_ptr(image, KRT_PTR_DATA, buffer.data());
    KRT_image_set_flags(image, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    return image;
}

struct Description {
    uint32_t type, width, height, strip, bytesPerLine;
    bool operator==(const Description& o) const
    {
        return type == o.type && width == o.width && height == o.height && strip == o.strip &&
               bytesPerLine == o.bytesPerLine;
    }
};
Description describe(uint32_t h)
{
    return {KRT_image_get_parameter(h, KRT_PARAM_TYPE), KRT_get_width(h), KRT_get_height(h),
            KRT_get_lines_this_strip(h), KRT_get_bytes_per_line(h)};
}

class ImageBounds : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-image-bounds"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    // A 64 x 32 grey picture in TIFF, EPS (32 x 16) and JPEG files, and a two-frame MJPEG file.
    std::string tiff_, eps_, jpeg_, mjpeg_;
    uint32_t jpegLength_ = 0;

    void SetUp() override
    {
        KrtTest::SetUp();
        const uint32_t grey = greyPicture(64, 32);
        tiff_ = path("grey.tif");
        KRT_image_set_outfilename(grey, tiff_.c_str());
        ASSERT_EQ(0u, KRT_write_TIFF_file(grey, KRT_STRIP_PROCESS));
        const uint32_t small = greyPicture(32, 16);
        eps_ = path("grey.eps");
        KRT_image_set_outfilename(small, eps_.c_str());
        ASSERT_EQ(0u, KRT_write_EPS_file(small, KRT_STRIP_PROCESS));
        const uint32_t jpeg = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_JPEG_compress(grey, jpeg));
        jpegLength_ = KRT_image_get_parameter(jpeg, KRT_PARAM_JPEG_LENGTH);
        jpeg_ = path("grey.jpg");
        KRT_image_set_outfilename(jpeg, jpeg_.c_str());
        ASSERT_EQ(0u, KRT_JPEG_file_write(jpeg));
        mjpeg_ = path("two.mjpg");
        uint32_t writer = 0;
        ASSERT_EQ(0u, KRT_MJPEG_Create(&writer, mjpeg_.c_str(), 0, 0));
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(writer, jpeg));
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(writer, jpeg));
        ASSERT_EQ(0u, KRT_MJPEG_Close(writer));
        KRT_image_destroy(jpeg);
        KRT_image_destroy(small);
        KRT_image_destroy(grey);
    }
};

// The library never takes over a buffer it did not allocate: extracting a frame into a handle-style image on
// a caller's buffer leaves the buffer the caller's, and destroying the image leaves it alone.
TEST_F(ImageBounds, AFrameExtractedIntoACallersBufferLeavesItTheCallers)
{
    GuardedBuffer buffer(65536);
    uint32_t h = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&h, uint32_t(buffer.size()), buffer.data()));
    const uint32_t grey = greyPicture(64, 32);
    const uint32_t jp = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(grey, jp));
    ASSERT_EQ(0u, KRT_JPEG_sequence_extract_frame(jp, h, 1));
    EXPECT_EQ(1u, KRT_image_get_flags(h, KRT_FLAG_NOT_OWNED));
    EXPECT_EQ(buffer.data(), KRT_image_get_ptr(h, KRT_PTR_DATA));
    EXPECT_EQ(buffer.data(), KRT_image_get_ptr(h, KRT_PTR_JPEG_DATA)); // the frame went into the buffer
    EXPECT_EQ(KRT_image_get_parameter(jp, KRT_PARAM_JPEG_LENGTH), KRT_image_get_parameter(h, KRT_PARAM_JPEG_LENGTH));
    // A decoder takes the frame from the caller's buffer.
    const uint32_t out = KRT_image_create();
    EXPECT_EQ(0u, KRT_JPEG_decompress(h, out));
    EXPECT_EQ(64u, KRT_get_width(out));
    EXPECT_EQ(0u, KRT_Image_Destroy(h)); // frees nothing of the caller's (the mapping would not survive it)
    buffer.data()[0] = 1;
    // A frame larger than the caller's buffer is refused, the image left as it was.
    GuardedBuffer tiny(64);
    ASSERT_EQ(0u, KRT_Image_Create(&h, 64, tiny.data()));
    const Description before = describe(h);
    EXPECT_EQ(KRT_STATUS(KRT_ERR_MEMORY, 0), KRT_JPEG_sequence_extract_frame(jp, h, 1));
    EXPECT_TRUE(before == describe(h));
    KRT_Image_Destroy(h);
}

// Compressing into a caller's buffer too small for the compressed data is refused: nothing is written past the
// buffer and the output keeps the description it had, so that a later reader measures against the buffer's
// real room.
TEST_F(ImageBounds, ACompressRefusedForRoomWritesNothingPastTheBufferAndKeepsTheDescription)
{
    const uint32_t grey = greyPicture(64, 32);
    using Compress = uint32_t (*)(uint32_t, uint32_t);
    const std::pair<const char*, Compress> compressors[] = {{"KRT_JPEG_compress", KRT_JPEG_compress},
                                                             {"KRT_IP_JPEG_Compress", KRT_IP_JPEG_Compress}};
    for (const auto& [name, compress] : compressors)
        for (const uint32_t given : {64u, 0u}) { // the buffer's size handed over, or not
            SCOPED_TRACE(std::string(name) + (given ? " (size given)" : " (size not given)"));
            GuardedBuffer buffer(64);
            uint32_t h = 0;
            ASSERT_EQ(0u, KRT_Image_Create(&h, given, buffer.data()));
            KRT_Image_ParameterSet(h, KRT_PARAM_TYPE, KRT_BGRX32);
            KRT_Image_ParameterSet(h, KRT_PARAM_WIDTH, 4);
            KRT_Image_ParameterSet(h, KRT_PARAM_HEIGHT, 4);
            ASSERT_EQ(0u, KRT_image_check(h));
            const Description before = describe(h);
            EXPECT_GT(compress(grey, h), 0xFFFFu);
            EXPECT_TRUE(before == describe(h));
            // The reader is measured against the 64 bytes: a 64 x 32 grey picture is refused.
            KRT_image_set_infilename(h, tiff_.c_str());
            EXPECT_GT(KRT_read_TIFF_file(h, KRT_STRIP_PROCESS), 0xFFFFu);
            KRT_Image_Destroy(h);
        }
    KRT_image_destroy(grey);
}

// Calls that leave an image described beyond its buffer (or that fail after describing it) and every kind of
// reader after them: no reader reads past the buffer; a refused or failed call leaves the description as it
// was.
TEST_F(ImageBounds, NoReaderReadsPastTheBytesAnImageHolds)
{
    struct Maker {
        const char* name;
        std::function<void(uint32_t image)> run; // leaves the image as the row says
        bool keepsDescription;                   // a refused or failed call: the description stays
    };
    const std::vector<Maker> makers = {
        {"header-only TIFF read",
         [&](uint32_t h) {
             KRT_image_set_infilename(h, tiff_.c_str());
             EXPECT_EQ(0u, KRT_read_TIFF_file(h, 1));
         },
         false},
        {"refused KRT_ImageMake",
         [&](uint32_t h) { EXPECT_GT(KRT_ImageMake(h, 64, 32, KRT_Y8, 0), 0xFFFFu); }, true},
        {"refused KRT_MJPEG_ImageRead",
         [&](uint32_t h) {
             uint32_t reader = 0;
             ASSERT_EQ(0u, KRT_MJPEG_Open(&reader, mjpeg_.c_str()));
             EXPECT_GT(KRT_MJPEG_ImageRead(reader, h, 2), 0xFFFFu);
             KRT_MJPEG_Close(reader);
         },
         true},
        {"refused compress",
         [&](uint32_t h) {
             const uint32_t grey = greyPicture(64, 32);
             EXPECT_GT(KRT_JPEG_compress(grey, h), 0xFFFFu);
             KRT_image_destroy(grey);
         },
         true},
        {"failed KRT_Image_FileRead",
         [&](uint32_t h) {
             KRT_Image_FilenameSet(h, KRT_FILENAME_IN, path("missing.tif").c_str());
             EXPECT_GT(KRT_Image_FileRead(h), 0xFFFFu);
         },
         true},
        {"JPEG length claimed beyond the buffer",
         [&](uint32_t h) { KRT_image_set_parameter(h, KRT_PARAM_JPEG_LENGTH, 4096); }, false},
    };
    struct Reader {
        const char* name;
        std::function<uint32_t(uint32_t image)> read;
    };
    auto stats = std::make_unique<tKRT_HistogramStats>();
    tKRT_Histogram histogram;
    tKRT_Average averages;
    const std::vector<Reader> readers = {
        {"KRT_IP_histogram_generate", [&](uint32_t h) { return KRT_IP_histogram_generate(h, &histogram, KRT_STRIP_PROCESS); }},
        {"KRT_IP_Histogram_Statistics", [&](uint32_t h) { return KRT_IP_Histogram_Statistics(h, stats.get()); }},
        {"KRT_IP_generate_averages", [&](uint32_t h) { return KRT_IP_generate_averages(h, &averages, KRT_STRIP_PROCESS); }},
        {"KRT_write_TIFF_file",
         [&](uint32_t h) {
             KRT_image_set_outfilename(h, path("out.tif").c_str());
             return KRT_write_TIFF_file(h, KRT_STRIP_PROCESS);
         }},
        {"KRT_write_BMP_file",
         [&](uint32_t h) {
             KRT_image_set_outfilename(h, path("out.bmp").c_str());
             return KRT_write_BMP_file(h, KRT_STRIP_PROCESS);
         }},
        {"KRT_Image_FileWrite (JPEG)",
         [&](uint32_t h) {
             KRT_image_set_outfilename(h, path("out.jpg").c_str());
             return KRT_Image_FileWrite(h, KRT_FILE_JPEG);
         }},
        {"KRT_JPEG_file_write",
         [&](uint32_t h) {
             KRT_image_set_outfilename(h, path("out2.jpg").c_str());
             return KRT_JPEG_file_write(h);
         }},
        {"KRT_image_copy (from)",
         [&](uint32_t h) {
             const uint32_t out = KRT_image_create();
             const uint32_t st = KRT_image_copy(h, out);
             KRT_image_destroy(out);
             return st;
         }},
        {"KRT_convert_to_RGB24 (from)",
         [&](uint32_t h) {
             const uint32_t out = KRT_image_create();
             const uint32_t st = KRT_convert_to_RGB24(h, out, KRT_STRIP_PROCESS);
             KRT_image_destroy(out);
             return st;
         }},
        {"KRT_IP_PixelOperation", [&](uint32_t h) { return KRT_IP_PixelOperation(h, KRT_IP_OP_XOR, 0xFF); }},
        {"KRT_DrawLine", [&](uint32_t h) { return KRT_DrawLine(h, 0, 0, 63, 0, KRT_DRAW_WHITE, 0, 0); }},
    };
    for (const Maker& maker : makers)
        for (const Reader& reader : readers)
            for (const bool caller : {true, false}) {
                SCOPED_TRACE(std::string(maker.name) + ", then " + reader.name +
                             (caller ? " (caller's buffer)" : " (library's buffer)"));
                // A 4 x 4 grey picture in 16 bytes: the caller's guarded, or the library's own.
                GuardedBuffer buffer(16);
                uint32_t h = 0;
                ASSERT_EQ(0u, KRT_Image_Create(&h, 16, caller ? buffer.data() : nullptr));
                KRT_Image_ParameterSet(h, KRT_PARAM_TYPE, KRT_Y8);
                KRT_Image_ParameterSet(h, KRT_PARAM_WIDTH, 4);
                KRT_Image_ParameterSet(h, KRT_PARAM_HEIGHT, 4);
                KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, 1);
                ASSERT_EQ(0u, KRT_image_check(h));
                const Description before = describe(h);
                maker.run(h);
                if (maker.keepsDescription) {
                    EXPECT_TRUE(before == describe(h));
                }
                const uint32_t st = reader.read(h);
                // Either refused, or done within the 16 bytes (the picture fitted); the JPEG file writer reads
                // the compressed data alone.
                if (st == 0 && std::string(reader.name) != "KRT_JPEG_file_write") {
                    EXPECT_LE(uint64_t(KRT_get_lines_this_strip(h)) * KRT_get_bytes_per_line(h), 16u);
                }
                KRT_Image_Destroy(h);
            }
}

// A caller's buffer handed over without its size holds what its caller describes on it, never what a call of
// the library described: a call that describes an image it does not fill (or is refused for room after
// describing it) leaves a description that a later call does not take for the caller's word. Each row
// describes a larger picture on a 64-byte buffer described as 8 x 8 grey; the readers and writers after it
// stay within the 64 bytes.
TEST_F(ImageBounds, ALibrarysDescriptionIsNotTheCallersWordOnTheBuffer)
{
    const std::vector<std::pair<const char*, std::function<void(uint32_t image)>>> describers = {
        {"KRT_pad_to_MCU_1_strip refused for room",
         [&](uint32_t h) {
             const uint32_t grey = greyPicture(12, 8); // padded to 16 x 8: 128 bytes
             EXPECT_GT(KRT_pad_to_MCU_1_strip(grey, h), 0xFFFFu);
             KRT_image_destroy(grey);
         }},
        {"KRT_JPEG_set_image",
         [&](uint32_t h) {
             const uint32_t grey = greyPicture(64, 32);
             EXPECT_EQ(0u, KRT_JPEG_set_image(grey, h));
             KRT_image_destroy(grey);
         }},
    };
    for (const auto& [name, describeLarger] : describers) {
        SCOPED_TRACE(name);
        GuardedBuffer buffer(64);
        uint32_t h = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&h, 0, buffer.data()));
        KRT_Image_ParameterSet(h, KRT_PARAM_TYPE, KRT_Y8);
        KRT_Image_ParameterSet(h, KRT_PARAM_WIDTH, 8);
        KRT_Image_ParameterSet(h, KRT_PARAM_HEIGHT, 8);
        KRT_Image_ParameterSet(h, KRT_PARAM_STRIP_LINES, 8);
        ASSERT_EQ(0u, KRT_image_check(h));
        tKRT_Histogram histogram;
        ASSERT_EQ(0u, KRT_IP_histogram_generate(h, &histogram, KRT_STRIP_PROCESS)); // the library meets the buffer
        describeLarger(h);
        // Whatever the image now describes, the readers and writers are measured against 64 bytes.
        const uint32_t st = KRT_IP_histogram_generate(h, &histogram, KRT_STRIP_PROCESS);
        const bool beyond = KRT_get_bytes_per_line(h) * KRT_get_lines_this_strip(h) > 64;
        if (beyond) {
            EXPECT_GT(st, 0xFFFFu);
        }
        // A writer that takes the image as its output (and so notes the description it finds) writes no more.
        const uint32_t pattern = KRT_test_pattern(h, KRT_STRIP_PROCESS);
        if (beyond) {
            EXPECT_GT(pattern, 0xFFFFu);
        }
        KRT_image_set_infilename(h, tiff_.c_str()); // 64 x 32 grey
        EXPECT_GT(KRT_read_TIFF_file(h, KRT_STRIP_PROCESS), 0xFFFFu);
        EXPECT_EQ(0u, KRT_Image_Destroy(h));
    }
}

// A header read describes the picture of its file on a caller's buffer of no given size: the picture's lines
// and line length are those of the picture, not those the image had (a narrow picture's short lines), so that
// a later call that takes the image as its output does not take the header's picture for one its caller
// described within the buffer.
TEST_F(ImageBounds, AHeaderReadIsNotTheCallersWordOnTheBuffer)
{
    GuardedBuffer buffer(32);
    uint32_t h = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&h, 0, buffer.data()));
    KRT_Image_ParameterSet(h, KRT_PARAM_TYPE, KRT_Y8);
    KRT_Image_ParameterSet(h, KRT_PARAM_ALIGNMENT, 1);
    KRT_Image_ParameterSet(h, KRT_PARAM_WIDTH, 1);
    KRT_Image_ParameterSet(h, KRT_PARAM_HEIGHT, 32);
    KRT_Image_ParameterSet(h, KRT_PARAM_STRIP_LINES, 32);
    ASSERT_EQ(0u, KRT_image_check(h));
    ASSERT_EQ(0u, KRT_test_pattern(h, KRT_STRIP_PROCESS)); // the library meets the buffer: 32 bytes
    KRT_image_set_infilename(h, jpeg_.c_str());
    ASSERT_EQ(0u, KRT_JPEG_file_open(h)); // the header of a 64 x 32 picture
    EXPECT_EQ(0u, KRT_JPEG_file_close(h));
    EXPECT_EQ(64u, KRT_get_bytes_per_line(h));
    EXPECT_GT(KRT_test_pattern(h, KRT_STRIP_PROCESS), 0xFFFFu); // 2048 bytes: a write past the page faults
    EXPECT_EQ(0u, KRT_Image_Destroy(h));
}

// A strip-wise read leaves a strip of one line in a 100-byte buffer: the pixel and image operations take
// their lines from that strip, not from the picture's height.
TEST_F(ImageBounds, PixelAndImageOperationsTakeTheStripsLines)
{
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "KRT_IP_ImageOperation" : "KRT_IP_PixelOperation");
        GuardedBuffer buffer(100);
        uint32_t h = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&h, 100, buffer.data()));
        KRT_image_set_infilename(h, eps_.c_str());
        KRT_image_read(h, 0, KRT_STRIP_RESET);
        ASSERT_EQ(32u, KRT_get_width(h));
        ASSERT_EQ(16u, KRT_get_height(h));
        ASSERT_EQ(1u, KRT_get_lines_this_strip(h));
        const uint8_t first = buffer.data()[0];
        if (image) {
            GuardedBuffer other(512);
            const uint32_t second = callerImage(other, KRT_Y8, 32, 16);
            EXPECT_EQ(0u, KRT_IP_ImageOperation(h, second, KRT_IP_OP_XOR));
            KRT_image_destroy(second);
        } else {
            EXPECT_EQ(0u, KRT_IP_PixelOperation(h, KRT_IP_OP_XOR, 0xFF));
            EXPECT_EQ(uint8_t(first ^ 0xFF), buffer.data()[0]);
        }
        EXPECT_EQ(0x5A, buffer.data()[32]); // only the strip's one line
        KRT_Image_Destroy(h);
    }
}

// A strip sequence belongs to the images it was set up for: a set-up (mode 0) for a small picture, or a call
// refused after a set-up, followed by a whole call on a large picture, writes the large one within the output
// it describes for it. The output's buffer is the caller's: a write past it faults.
TEST_F(ImageBounds, AStripSequenceSetUpForOtherImagesStartsAgain)
{
    struct Op {
        const char* name;
        uint32_t inType, outType, outBytesPerPixel;
        std::function<uint32_t(uint32_t in, uint32_t out, uint32_t mode)> call;
    };
    static const tKRT_Kernel3x3 kernel{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
    const std::vector<Op> ops = {
        {"KRT_BAY_RGGB32_to_RGB16", KRT_RGGB32, KRT_RGB16, 2,
         [](uint32_t i, uint32_t o, uint32_t m) { return KRT_BAY_RGGB32_to_RGB16(i, o, 1, 1, m); }},
        {"KRT_IP_filter_3x3", KRT_Y8, KRT_Y8, 1,
         [](uint32_t i, uint32_t o, uint32_t m) { return KRT_IP_filter_3x3(i, o, &kernel, m); }},
        {"KRT_IP_threshold_grayscale", KRT_Y8, KRT_Y8, 1,
         [](uint32_t i, uint32_t o, uint32_t m) { return KRT_IP_threshold_grayscale(i, o, 200, 50, m); }},
        {"KRT_convert_to_RGB24", KRT_Y8, KRT_RGB24, 3,
         [](uint32_t i, uint32_t o, uint32_t m) { return KRT_convert_to_RGB24(i, o, m); }},
    };
    enum class Before { SetUpSmall, RefusedAfterSetUp, UnfinishedStrips };
    for (const Op& op : ops)
        for (const Before before : {Before::SetUpSmall, Before::RefusedAfterSetUp, Before::UnfinishedStrips}) {
            SCOPED_TRACE(std::string(op.name) + " after " +
                         (before == Before::SetUpSmall          ? "a set-up for a small picture"
                          : before == Before::RefusedAfterSetUp ? "a refusal after a set-up"
                                                                : "an unfinished strip sequence"));
            const uint32_t small = krttest::describedImage(op.inType, 4, 4);
            const uint32_t large = krttest::describedImage(op.inType, 64, 64);
            const uint32_t shared = KRT_image_create(); // the earlier calls' output, the library's buffer
            switch (before) {
            case Before::SetUpSmall:
                EXPECT_EQ(0u, op.call(small, shared, 0));
                break;
            case Before::RefusedAfterSetUp:
                EXPECT_EQ(0u, op.call(small, shared, 0));
                KRT_image_set_parameter(small, KRT_PARAM_STRIP_LINES, 2);
                op.call(small, shared, KRT_STRIP_PROCESS); // refused (one strip needed) or a first strip
                KRT_image_set_parameter(small, KRT_PARAM_STRIP_LINES, 4);
                break;
            case Before::UnfinishedStrips:
                KRT_image_set_parameter(small, KRT_PARAM_STRIP_LINES, 2);
                op.call(small, shared, KRT_STRIP_PROCESS);
                KRT_image_set_parameter(small, KRT_PARAM_STRIP_LINES, 4);
                break;
            }
            // The large picture into the same output: described and allocated for it (ASan sees any write
            // past the library's buffer).
            EXPECT_EQ(0u, op.call(large, shared, KRT_STRIP_PROCESS));
            EXPECT_EQ(64u, KRT_get_width(shared));
            EXPECT_EQ(64u, KRT_get_height(shared));
            // And into a caller's output that holds the large picture and a line (the filter's strips take one
            // more): written within it.
            GuardedBuffer buffer(64 * 65 * op.outBytesPerPixel);
            const uint32_t out = callerImage(buffer, op.outType, 64, 65);
            op.call(small, shared, 0); // a sequence set up for other images again
            EXPECT_EQ(0u, op.call(large, out, KRT_STRIP_PROCESS));
            EXPECT_EQ(64u, KRT_get_height(out));
            KRT_image_destroy(out);
            KRT_image_destroy(shared);
            KRT_image_destroy(large);
            KRT_image_destroy(small);
        }
}

// A read of the last frame refused for room does not count the frame as read: the retry into an image with
// room reports the last frame.
TEST_F(ImageBounds, TheRetryOfARefusedLastFrameReportsTheLastFrame)
{
    uint32_t reader = 0;
    ASSERT_EQ(0u, KRT_MJPEG_Open(&reader, mjpeg_.c_str()));
    GuardedBuffer tiny(64);
    uint32_t small = 0;
    ASSERT_EQ(0u, KRT_Image_Create(&small, 64, tiny.data()));
    const Description before = describe(small);
    EXPECT_GT(KRT_MJPEG_ImageRead(reader, small, 2), 0xFFFFu);
    EXPECT_TRUE(before == describe(small));
    const uint32_t roomy = KRT_JPEG_image_create();
    EXPECT_EQ(1u, KRT_MJPEG_ImageRead(reader, roomy, 2));
    EXPECT_EQ(jpegLength_, KRT_image_get_parameter(roomy, KRT_PARAM_JPEG_LENGTH));
    // A caller that reads the next frame until 1 stops: the first frame, then the last.
    EXPECT_EQ(0u, KRT_MJPEG_ImageRead(reader, roomy, 1));
    EXPECT_EQ(1u, KRT_MJPEG_ImageRead(reader, roomy, 0));
    KRT_MJPEG_Close(reader);
    KRT_Image_Destroy(small);
}

} // namespace
