// Images on a caller's buffer: every reader and conversion that fills one, in every order of a picture too
// large for the buffer, one that fits and a call that describes without filling. The buffer has guard bytes
// after its room: no call may write into them, no picture that fits may be refused, and a refused call
// writes nothing.
#include "krt_bayer.h"
#include "krt_convert.h"
#include "krt_draw.h"
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_jpeg.h"
#include "krt_mjpeg.h"
#include "krt_process.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_testing.h"

#include <functional>
#include <memory>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::quoted;
using krttest::readFile;
using krttest::runTool;

namespace {

constexpr size_t kGuard = 32768; // more than any picture or frame written here
constexpr uint8_t kGuardByte = 0xEE;

enum class Call { Large, Fitting, Header };

const char* nameOf(Call c)
{
    return c == Call::Large ? "large" : c == Call::Fitting ? "fitting" : "header-only";
}

// Every order of three calls (27 of them), each call any of the three.
std::vector<std::vector<Call>> everyOrder()
{
    std::vector<std::vector<Call>> orders;
    const Call all[] = {Call::Large, Call::Fitting, Call::Header};
    for (Call a : all)
        for (Call b : all)
            for (Call c : all)
                orders.push_back({a, b, c});
    return orders;
}

// A grey picture whose every pixel tells its place and the picture it belongs to.
uint32_t greyPicture(uint32_t width, uint32_t height, uint8_t seed)
{
    const uint32_t image = krttest::describedImage(KRT_Y8, width, height);
    auto* pixels = static_cast<uint8_t*>(KRT_image_get_ptr(image, KRT_PTR_DATA));
    for (uint32_t i = 0; i < width * height; ++i)
        pixels[i] = uint8_t(seed + i * 7 + i / width);
    return image;
}

// The pictures: one that fits the small buffers, one too large for them, and one larger still that the
// header-only calls describe (a later picture smaller than it must still be measured against the buffer).
enum Picture { kFitting, kLarge, kHuge };
const char* const kPictureNames[] = {"fitting", "large", "huge"};

// One way of filling an image: `fill` reads or converts a picture into the image, in full or (header)
// describing it alone.
struct Filler {
    const char* name;
    std::function<uint32_t(uint32_t image, Picture picture, bool header)> fill;
    bool hasHeaderCall;
};

class FixedBuffer : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-fixed-buffer"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    uint32_t pictures_[3] = {}; // grey, 8 x 4, 32 x 16 and 64 x 32
    std::string mraws_[3];

    void SetUp() override
    {
        KrtTest::SetUp();
        pictures_[kFitting] = greyPicture(8, 4, 10);
        pictures_[kLarge] = greyPicture(32, 16, 90);
        pictures_[kHuge] = greyPicture(64, 32, 170);
        for (const char* ext : {"tif", "bmp", "eps"})
            for (int p = kFitting; p <= kHuge; ++p) {
                KRT_image_set_outfilename(pictures_[p],
                                          path(std::string(kPictureNames[p]) + "." + ext).c_str());
                const uint32_t format = ext[0] == 't'   ? KRT_FILE_TIFF
                                        : ext[0] == 'b' ? KRT_FILE_BMP
                                                        : KRT_FILE_EPS;
                ASSERT_EQ(0u, KRT_image_write(pictures_[p], 0, format, KRT_STRIP_PROCESS)) << ext;
            }
        for (int p = kFitting; p <= kHuge; ++p)
            mraws_[p] = writeMraw((std::string(kPictureNames[p]) + ".mraw").c_str(), pictures_[p]);
    }

    std::string writeMraw(const char* name, uint32_t image)
    {
        uint32_t mraw = 0;
        EXPECT_EQ(0u, KRT_MRAW_Create(&mraw, path(name).c_str()));
        EXPECT_EQ(0u, KRT_MRAW_ImageWrite(mraw, image));
        EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
        return path(name);
    }

    // A file reader: the description-only call passes `headerMode`.
    Filler fileReader(const char* name, const char* ext, uint32_t (*read)(uint32_t, uint32_t),
                      uint32_t headerMode)
    {
        return {name,
                [this, ext, read, headerMode](uint32_t image, Picture picture, bool header) {
                    KRT_image_set_infilename(image,
                                             path(std::string(kPictureNames[picture]) + "." + ext).c_str());
                    return read(image, header ? headerMode : KRT_STRIP_PROCESS);
                },
                true};
    }

    // A conversion from the picture into the image; the description alone is asked for by `convert` itself
    // or, with `setUp`, by a set-up call (an input of no lines).
    Filler conversion(const char* name, std::function<uint32_t(uint32_t, uint32_t, bool)> convert,
                      bool setUp = true)
    {
        return {name,
                [this, convert, setUp](uint32_t image, Picture picture, bool header) {
                    const uint32_t input = pictures_[picture];
                    if (!header || !setUp)
                        return convert(input, image, header);
                    const uint32_t lines = KRT_get_lines_this_strip(input);
                    KRT_image_set_parameter(input, KRT_PARAM_STRIP_LINES, 0);
                    const uint32_t st = convert(input, image, true);
                    KRT_image_set_parameter(input, KRT_PARAM_STRIP_LINES, lines);
                    return st;
                },
                true};
    }

    std::vector<Filler> fillers()
    {
        return {
            fileReader("TIFF", "tif", KRT_read_TIFF_file, 1),
            fileReader("BMP", "bmp", KRT_read_BMP_file, 1),
            fileReader("EPS", "eps", KRT_read_EPS_file, 1),
            fileReader(
                "file dispatch (TIFF)", "tif", [](uint32_t h, uint32_t m) { return KRT_image_read(h, 0, m); },
                1),
            fileReader(
                "file dispatch (BMP)", "bmp", [](uint32_t h, uint32_t m) { return KRT_image_read(h, 0, m); },
                1),
            {"MRAW",
             [this](uint32_t image, Picture picture, bool) {
                 uint32_t mraw = 0;
                 EXPECT_EQ(0u, KRT_MRAW_Open(&mraw, mraws_[picture].c_str()));
                 const uint32_t st = KRT_MRAW_ImageRead(mraw, image, 1);
                 KRT_MRAW_Close(mraw);
                 return st;
             },
             false},
            conversion("DIB (set-up)",
                       [](uint32_t in, uint32_t out, bool) {
                           return KRT_convert_to_DIB_w31(in, out, 0, KRT_STRIP_PROCESS);
                       }),
            conversion(
                "DIB (description-only mode)",
                [](uint32_t in, uint32_t out, bool header) {
                    return KRT_convert_to_DIB_w31(in, out, 0, header ? KRT_STRIP_RESET : KRT_STRIP_PROCESS);
                },
                false),
            conversion("conversion to RGB24",
                       [](uint32_t in, uint32_t out, bool) {
                           // The flags word becomes the output's: a caller's buffer stays marked as one.
                           const uint32_t flags = KRT_image_get_flags(out, KRT_FLAG_LOCKED)
                                                      ? KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED
                                                      : 0;
                           KRT_image_convert(in, out, KRT_RGB24, flags, KRT_STRIP_RESET);
                           return KRT_image_convert(in, out, KRT_RGB24, flags, KRT_STRIP_PROCESS);
                       }),
            conversion("image copy", [](uint32_t in, uint32_t out, bool) { return KRT_image_copy(in, out); }),
        };
    }

    // What a fill writes into an image of the library's own (the picture it holds, in bytes), and the room
    // it needs for that.
    struct Filled {
        Bytes bytes;
        size_t room;
    };
    static Filled filledBy(const Filler& filler, Picture picture)
    {
        const uint32_t image = KRT_image_create();
        KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
        KRT_image_set_parameter(image, KRT_PARAM_WIDTH, 1);
        KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, 1);
        KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 1);
        EXPECT_EQ(0u, filler.fill(image, picture, false));
        const auto* data = static_cast<const uint8_t*>(KRT_image_get_ptr(image, KRT_PTR_DATA));
        Filled filled{Bytes(data, data + KRT_image_get_parameter(image, KRT_PARAM_TOTAL_BYTES)), 0};
        filled.room = filled.bytes.size();
        if (KRT_image_get_flags(image, KRT_FLAG_DIB)) {
            // A DIB holds its 40-byte header before the rows, in whole lines of its own.
            const size_t line = KRT_get_bytes_per_line(image);
            filled.bytes.assign(data, data + 40 + filled.bytes.size());
            filled.room += (40 / line + 1) * line;
        }
        KRT_image_destroy(image);
        return filled;
    }
};

// Every reader and conversion into a caller's buffer that holds the fitting picture alone (every large call
// refused, the buffer left as it was) and into one that holds the large picture (every call succeeds).
TEST_F(FixedBuffer, EveryOrderOfCallsStaysInsideTheBuffer)
{
    for (const Filler& filler : fillers()) {
        SCOPED_TRACE(filler.name);
        const Filled fitting = filledBy(filler, kFitting);
        const Filled large = filledBy(filler, kLarge);
        ASSERT_LT(fitting.room, large.room);
        for (const size_t room : {fitting.room, large.room})
            for (const bool handleStyle : {false, true}) {
                SCOPED_TRACE("room " + std::to_string(room) + (handleStyle ? ", handle-style image" : ""));
                for (const auto& order : everyOrder()) {
                    if (!filler.hasHeaderCall &&
                        std::find(order.begin(), order.end(), Call::Header) != order.end())
                        continue;
                    std::string trace;
                    for (Call c : order)
                        trace += std::string(nameOf(c)) + " ";
                    SCOPED_TRACE(trace);
                    // A buffer of `room` bytes with guard bytes after: handed over with its size to a
                    // handle-style image (which describes one pixel), or set as the data of an image
                    // described as `room` bytes.
                    std::vector<uint8_t> buffer(room + kGuard, kGuardByte);
                    uint32_t image = 0;
                    if (handleStyle) {
                        ASSERT_EQ(0u, KRT_Image_Create(&image, uint32_t(room), buffer.data()));
                    } else {
                        image = KRT_image_create();
                        KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
                        KRT_image_set_parameter(image, KRT_PARAM_WIDTH, uint32_t(room));
                        KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, 1);
                        KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 1);
                        KRT_image_set_parameter(image, KRT_PARAM_ALIGNMENT, 1);
                        ASSERT_EQ(0u, KRT_image_check(image));
                        KRT_image_set_ptr(image, KRT_PTR_DATA, buffer.data());
                        KRT_image_set_flags(image, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
                    }
                    for (Call call : order) {
                        SCOPED_TRACE(nameOf(call));
                        const std::vector<uint8_t> before = buffer;
                        const Picture picture = call == Call::Fitting ? kFitting
                                                : call == Call::Large ? kLarge
                                                                      : kHuge;
                        const uint32_t st = filler.fill(image, picture, call == Call::Header);
                        EXPECT_EQ(std::vector<uint8_t>(kGuard, kGuardByte),
                                  std::vector<uint8_t>(buffer.end() - kGuard, buffer.end()));
                        if (call == Call::Header) {
                            EXPECT_EQ(0u, st);
                            EXPECT_TRUE(before == buffer) << "a call that describes alone wrote";
                        } else if (call == Call::Large && room < large.room) {
                            EXPECT_NE(0u, st);
                            EXPECT_TRUE(before == buffer) << "a refused call wrote";
                        } else {
                            const Bytes& want = call == Call::Large ? large.bytes : fitting.bytes;
                            EXPECT_EQ(0u, st) << "a picture that fits was refused";
                            if (st == 0) {
                                EXPECT_TRUE(want == Bytes(buffer.begin(), buffer.begin() + want.size()));
                            }
                        }
                    }
                    ASSERT_EQ(buffer.data(), KRT_image_get_ptr(image, KRT_PTR_DATA));
                    KRT_Image_Destroy(image);
                }
            }
    }
}

// A caller who gave no size and describes a larger picture on its own buffer between calls has said the
// buffer holds it: the next call may fill it (what the library describes itself never counts so).
TEST_F(FixedBuffer, ACallersOwnLargerDescriptionIsItsBuffersRoom)
{
    for (const Filler& filler : fillers()) {
        SCOPED_TRACE(filler.name);
        const Filled fitting = filledBy(filler, kFitting);
        const Filled large = filledBy(filler, kLarge);
        std::vector<uint8_t> buffer(large.room + kGuard, kGuardByte);
        const auto describe = [](uint32_t image, size_t bytes) {
            KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
            KRT_image_set_parameter(image, KRT_PARAM_WIDTH, uint32_t(bytes));
            KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, 1);
            KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 1);
            KRT_image_set_parameter(image, KRT_PARAM_ALIGNMENT, 1);
            return KRT_image_check(image);
        };
        const uint32_t image = KRT_image_create();
        ASSERT_EQ(0u, describe(image, fitting.room));
        KRT_image_set_ptr(image, KRT_PTR_DATA, buffer.data());
        KRT_image_set_flags(image, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
        EXPECT_EQ(0u, filler.fill(image, kFitting, false));
        ASSERT_EQ(0u, describe(image, large.room));
        EXPECT_EQ(0u, filler.fill(image, kLarge, false))
            << "a picture the caller described room for was refused";
        EXPECT_TRUE(large.bytes == Bytes(buffer.begin(), buffer.begin() + large.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(kGuard, kGuardByte),
                  std::vector<uint8_t>(buffer.end() - kGuard, buffer.end()));
        KRT_image_destroy(image);
    }
}

// A buffer handed over without a size holds the picture described on its image when the library first meets
// it: a description copied from another image (its strip size with it), or one set field by field after a
// check of a larger picture (whose strip size the setters leave on the record). The fitting picture is taken,
// a larger one refused.
TEST_F(FixedBuffer, TheRoomOfABufferWithoutASizeIsTheDescribedPicture)
{
    const auto setFields = [](uint32_t image, uint32_t width, uint32_t height) {
        KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
        KRT_image_set_parameter(image, KRT_PARAM_ALIGNMENT, 1);
        KRT_image_set_parameter(image, KRT_PARAM_WIDTH, width);
        KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, height);
        KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, height);
    };
    const struct {
        const char* how;
        std::function<void(uint32_t image, uint32_t filled)> describe;
    } ways[] = {
        {"copied", [](uint32_t image, uint32_t filled) { KRT_image_copy_parameters(filled, image); }},
        {"set after a larger check",
         [&](uint32_t image, uint32_t filled) {
             setFields(image, 64, 32);
             KRT_image_check(image);
             setFields(image, KRT_get_width(filled), KRT_get_height(filled));
         }},
    };
    for (const Filler& filler : fillers())
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(filler.name) + ", " + way.how);
            // The fitting picture as the filler gives it to an image of the library's.
            const uint32_t filled = KRT_image_create();
            setFields(filled, 1, 1);
            ASSERT_EQ(0u, filler.fill(filled, kFitting, false));
            if (KRT_image_get_flags(filled, KRT_FLAG_DIB) ||
                KRT_image_get_parameter(filled, KRT_PARAM_TYPE) != KRT_Y8) {
                KRT_image_destroy(filled); // a DIB's header or another type needs a room of its own
                continue;
            }
            const Bytes picture(data(filled),
                                data(filled) + KRT_image_get_parameter(filled, KRT_PARAM_TOTAL_BYTES));
            std::vector<uint8_t> buffer(picture.size() + kGuard, kGuardByte);
            const uint32_t image = KRT_image_create();
            way.describe(image, filled);
            KRT_image_set_ptr(image, KRT_PTR_DATA, buffer.data());
            KRT_image_set_flags(image, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
            EXPECT_NE(0u, filler.fill(image, kHuge, false));
            EXPECT_EQ(std::vector<uint8_t>(kGuard, kGuardByte),
                      std::vector<uint8_t>(buffer.end() - kGuard, buffer.end()))
                << "a refused picture wrote past the buffer";
            EXPECT_EQ(0u, filler.fill(image, kFitting, false)) << "the described picture was refused";
            EXPECT_EQ(picture, Bytes(buffer.begin(), buffer.begin() + picture.size()));
            EXPECT_EQ(std::vector<uint8_t>(kGuard, kGuardByte),
                      std::vector<uint8_t>(buffer.end() - kGuard, buffer.end()));
            KRT_image_destroy(image);
            KRT_image_destroy(filled);
        }
}

// After a header-only call the caller may change how many lines a strip holds (to read in strips): that says
// nothing of a larger buffer, and a picture, or a line, too large for the buffer is still refused.
TEST_F(FixedBuffer, AStripOfOneLineAfterAHeaderCallKeepsTheRoom)
{
    for (const Filler& filler : fillers()) {
        if (!filler.hasHeaderCall)
            continue;
        SCOPED_TRACE(filler.name);
        const Filled fitting = filledBy(filler, kFitting);
        std::vector<uint8_t> buffer(fitting.room + kGuard, kGuardByte);
        const uint32_t image = KRT_image_create();
        KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
        KRT_image_set_parameter(image, KRT_PARAM_WIDTH, uint32_t(fitting.room));
        KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, 1);
        KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 1);
        KRT_image_set_parameter(image, KRT_PARAM_ALIGNMENT, 1);
        ASSERT_EQ(0u, KRT_image_check(image));
        KRT_image_set_ptr(image, KRT_PTR_DATA, buffer.data());
        KRT_image_set_flags(image, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
        EXPECT_EQ(0u, filler.fill(image, kHuge, true));
        KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 1);
        if (KRT_get_bytes_per_line(image) > fitting.room) { // a line of the huge picture is too long
            EXPECT_NE(0u, KRT_test_pattern(image, KRT_STRIP_PROCESS));
        }
        EXPECT_NE(0u, filler.fill(image, kHuge, false));
        EXPECT_EQ(std::vector<uint8_t>(fitting.room + kGuard, kGuardByte), buffer) << "a refused call wrote";
        KRT_image_destroy(image);
    }
}

// A handle-style image made on a caller's buffer of a given size takes an MJPEG frame that fits and refuses
// one larger than the buffer, in every order, the frames decoding to what was written.
TEST_F(FixedBuffer, MjpegFramesIntoAHandleStyleImageStayInsideTheBuffer)
{
    // Frame 1 is flat (a few hundred bytes compressed), frame 2 noise (several kilobytes).
    const std::string file = path("frames.mjpg");
    uint32_t writer = 0;
    ASSERT_EQ(0u, KRT_MJPEG_Create(&writer, file.c_str(), 0, 0));
    std::vector<uint32_t> lengths;
    for (int frame = 0; frame < 2; ++frame) {
        const uint32_t grey = greyPicture(128, 128, 0);
        auto* pixels = static_cast<uint8_t*>(KRT_image_get_ptr(grey, KRT_PTR_DATA));
        uint32_t noise = 12345;
        for (uint32_t i = 0; i < 128 * 128; ++i) {
            noise = noise * 1103515245u + 12345u;
            pixels[i] = frame == 0 ? 100 : uint8_t(noise >> 16);
        }
        const uint32_t jpeg = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_IP_JPEG_Compress(grey, jpeg));
        lengths.push_back(KRT_image_get_parameter(jpeg, KRT_PARAM_JPEG_LENGTH));
        ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(writer, jpeg));
        KRT_image_destroy(jpeg);
        KRT_image_destroy(grey);
    }
    ASSERT_EQ(0u, KRT_MJPEG_Close(writer));
    const size_t room = 4096;
    ASSERT_LT(lengths[0] + 2, room);
    ASSERT_GT(lengths[1] + 2, room);

    for (const auto& order : everyOrder()) {
        if (std::find(order.begin(), order.end(), Call::Header) != order.end())
            continue;
        std::vector<uint8_t> buffer(room + kGuard, kGuardByte);
        uint32_t image = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&image, uint32_t(room), buffer.data()));
        uint32_t reader = 0;
        ASSERT_EQ(0u, KRT_MJPEG_Open(&reader, file.c_str()));
        for (Call call : order) {
            SCOPED_TRACE(nameOf(call));
            const std::vector<uint8_t> before = buffer;
            const uint32_t st = KRT_MJPEG_ImageRead(reader, image, call == Call::Large ? 2 : 1);
            EXPECT_EQ(std::vector<uint8_t>(kGuard, kGuardByte),
                      std::vector<uint8_t>(buffer.end() - kGuard, buffer.end()));
            if (call == Call::Large) {
                EXPECT_GT(st, 0xFFFFu);
                EXPECT_TRUE(before == buffer) << "a refused frame was written";
            } else {
                EXPECT_EQ(0u, st);
                EXPECT_EQ(lengths[0], KRT_image_get_parameter(image, KRT_PARAM_JPEG_LENGTH));
                // The frame decodes to the flat picture written.
                const uint32_t out = KRT_image_create();
                KRT_image_set_parameter(out, KRT_PARAM_TYPE, KRT_Y8);
                ASSERT_EQ(0u, KRT_IP_JPEG_Decompress(image, out));
                const auto* pixels = static_cast<const uint8_t*>(KRT_image_get_ptr(out, KRT_PTR_DATA));
                EXPECT_NEAR(100, pixels[128 * 64 + 64], 2);
                KRT_image_destroy(out);
                // And djpeg decodes the frame as the image holds it, written as it stands.
                KRT_Image_FilenameSet(image, KRT_FILENAME_OUT, path("frame.jpg").c_str());
                ASSERT_EQ(0u, KRT_Image_FileWrite(image, KRT_FILE_JPEG));
                const auto djpeg = runTool(std::string(KRT_DJPEG) + " -pnm -outfile " +
                                           quoted(path("frame.pgm")) + " " + quoted(path("frame.jpg")));
                ASSERT_EQ(0, djpeg.exitCode) << djpeg.out;
                const Bytes pgm = readFile(path("frame.pgm"));
                const std::string head = "P5\n128 128\n255\n";
                ASSERT_EQ(head.size() + 128 * 128, pgm.size());
                EXPECT_EQ(head, std::string(pgm.begin(), pgm.begin() + head.size()));
                EXPECT_NEAR(100, pgm[head.size() + 128 * 64 + 64], 2);
            }
        }
        KRT_MJPEG_Close(reader);
        KRT_Image_Destroy(image);
    }
}

// A handle-style image whose buffer the caller swaps for another (of a different size) and then frees puts
// no frame into the old buffer, nor past the new one.
TEST_F(FixedBuffer, AHandleStyleImageGivenAnotherBufferLeavesTheOldOne)
{
    const std::string file = path("one.mjpg");
    uint32_t writer = 0;
    ASSERT_EQ(0u, KRT_MJPEG_Create(&writer, file.c_str(), 0, 0));
    const uint32_t grey = greyPicture(64, 64, 3);
    const uint32_t jpeg = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_IP_JPEG_Compress(grey, jpeg));
    ASSERT_EQ(0u, KRT_MJPEG_ImageWrite(writer, jpeg));
    ASSERT_EQ(0u, KRT_MJPEG_Close(writer));
    const uint32_t length = KRT_image_get_parameter(jpeg, KRT_PARAM_JPEG_LENGTH);
    KRT_image_destroy(jpeg);
    KRT_image_destroy(grey);

    for (const size_t room : {size_t(64), size_t(length) + 2}) {
        SCOPED_TRACE("new buffer of " + std::to_string(room));
        auto first = std::make_unique<std::vector<uint8_t>>(65536, kGuardByte);
        std::vector<uint8_t> second(room + kGuard, kGuardByte);
        uint32_t image = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&image, uint32_t(first->size()), first->data()));
        // The caller describes the new buffer's room, then takes the first buffer back.
        KRT_Image_ParameterSet(image, KRT_PARAM_TYPE, KRT_Y8);
        KRT_Image_ParameterSet(image, KRT_PARAM_WIDTH, uint32_t(room));
        KRT_Image_ParameterSet(image, KRT_PARAM_HEIGHT, 1);
        KRT_image_set_parameter(image, KRT_PARAM_ALIGNMENT, 1);
        ASSERT_EQ(0u, KRT_image_check(image));
        KRT_image_set_ptr(image, KRT_PTR_DATA, second.data());
        first.reset();
        uint32_t reader = 0;
        ASSERT_EQ(0u, KRT_MJPEG_Open(&reader, file.c_str()));
        const uint32_t st = KRT_MJPEG_ImageRead(reader, image, 1);
        EXPECT_EQ(std::vector<uint8_t>(kGuard, kGuardByte),
                  std::vector<uint8_t>(second.end() - kGuard, second.end()));
        if (room < length + 2) {
            EXPECT_GT(st, 0xFFFFu);
        } else {
            EXPECT_EQ(0u, st);
            EXPECT_EQ(0xFF, second[length]); // the frame, ended, is in the new buffer
            EXPECT_EQ(0xD9, second[length + 1]);
        }
        KRT_MJPEG_Close(reader);
        KRT_Image_Destroy(image);
    }
}

// A description-only call (a conversion's set-up, as a header-only read) describes a picture larger than the
// caller's buffer and fills nothing: the calls that write into the image where it lies (drawing, test
// pattern, pixel and image operations, inserts) refuse it and leave the buffer as it was.
TEST_F(FixedBuffer, InPlaceWritersRefuseAPictureDescribedBeyondTheBuffer)
{
    const auto bgrx = [](uint32_t width, uint32_t height) {
        const uint32_t image = KRT_image_create();
        EXPECT_EQ(0u, KRT_ImageMake(image, width, height, KRT_BGRX32, 2));
        return image;
    };
    const uint32_t large = greyPicture(32, 16, 5);
    const uint32_t other = bgrx(32, 16);
    const KRT_MATRIX3x3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // The box, filled box and circle report a failure to the error handler and return 0 as they always have.
    struct Writer {
        const char* name;
        std::function<uint32_t(uint32_t)> write;
        bool returnsFailure = true;
    };
    const std::vector<Writer> writers = {
        {"KRT_DrawPixel", [](uint32_t h) { return KRT_DrawPixel(h, 1, 31, 15); }},
        {"KRT_DrawLine", [](uint32_t h) { return KRT_DrawLine(h, 0, 15, 31, 15, 1, 0, 0); }},
        {"KRT_DrawBox", [](uint32_t h) { return KRT_DrawBox(h, 0, 0, 31, 15, 1, 0, 0); }, false},
        {"KRT_DrawBoxFill", [](uint32_t h) { return KRT_DrawBoxFill(h, 0, 0, 31, 15, 1, 0); }, false},
        {"KRT_DrawCircle", [](uint32_t h) { return KRT_DrawCircle(h, 16, 8, 6, 1); }, false},
        {"KRT_draw_text", [](uint32_t h) { return KRT_draw_text(h, "ab", KRT_FONT_SELECT_0, 1, 1, 1, 1); }},
        {"KRT_test_pattern", [](uint32_t h) { return KRT_test_pattern(h, KRT_STRIP_PROCESS); }},
        {"KRT_IP_PixelOperation",
         [](uint32_t h) { return KRT_IP_PixelOperation(h, KRT_IP_OP_OR, 0x0F0F0F0Fu); }},
        {"KRT_IP_ImageOperation", [&](uint32_t h) { return KRT_IP_ImageOperation(h, other, KRT_IP_OP_OR); }},
        {"KRT_IP_ImageOperation_Matrix3x3",
         [&](uint32_t h) { return KRT_IP_ImageOperation_Matrix3x3(h, &identity, 0); }},
        {"KRT_IP_image_insert", [&](uint32_t h) { return KRT_IP_image_insert(h, other, 1, 1); }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const size_t room = 8 * 4 * 4;
        std::vector<uint8_t> buffer(room + kGuard, kGuardByte);
        uint32_t image = 0;
        ASSERT_EQ(0u, KRT_Image_Create(&image, uint32_t(room), buffer.data()));
        KRT_image_set_parameter(large, KRT_PARAM_STRIP_LINES, 0);
        ASSERT_EQ(0u, KRT_convert_to_BGRX32(large, image, KRT_STRIP_PROCESS));
        KRT_image_set_parameter(large, KRT_PARAM_STRIP_LINES, 16);
        KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 16); // the whole picture in one strip
        ASSERT_EQ(32u, KRT_get_width(image));
        ASSERT_EQ(KRT_BGRX32, KRT_image_get_parameter(image, KRT_PARAM_TYPE));
        const uint32_t st = writer.write(image);
        if (writer.returnsFailure) {
            EXPECT_NE(0u, st);
        }
        EXPECT_EQ(std::vector<uint8_t>(room + kGuard, kGuardByte), buffer)
            << "wrote into the caller's buffer";
        KRT_Image_Destroy(image);
    }
    KRT_image_destroy(other);
    KRT_image_destroy(large);
}

} // namespace
