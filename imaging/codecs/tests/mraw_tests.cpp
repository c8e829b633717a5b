// MRAW sequences: file layout, frames read back by ImageMagick at their offsets, reading, refusals, and
// writes that fail part-way.
#include "file_size_limit.h"
#include "krt_files.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_testing.h"

#include <fstream>
#include <iterator>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::readFile;
using krttest::reported;
using krttest::reports;
using krttest::writeFile;

namespace {

class Mraw : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-mraw"};
    std::string path(const char* name) const { return dir_.str() + "/" + name; }

    // Writes frames of a w x h image, frame k holding bytes (k * 16 + i).
    std::string writeSequence(const char* name, uint32_t type, uint32_t w, uint32_t h, int frames,
                              uint32_t alignment = 1)
    {
        const std::string file = path(name);
        uint32_t mraw = 0;
        EXPECT_EQ(0u, KRT_MRAW_Create(&mraw, file.c_str()));
        const uint32_t image = makeImage(type, w, h, alignment);
        const uint32_t bytes = KRT_image_get_parameter(image, KRT_PARAM_TOTAL_BYTES);
        for (int k = 0; k < frames; ++k) {
            for (uint32_t i = 0; i < bytes; ++i)
                data(image)[i] = uint8_t(k * 16 + i);
            tKRT_MrawInfo info;
            KRT_MRAW_GetInfo(mraw, &info);
            info.uiUser3 = 0x01020304;
            std::strcpy(info.szText1, "caller text");
            info.psFile = nullptr; // never taken over by the library
            info.uiFrames = 99;
            EXPECT_EQ(0u, KRT_MRAW_SetInfo(mraw, &info));
            EXPECT_EQ(0u, KRT_MRAW_ImageWrite(mraw, image));
        }
        EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
        KRT_image_destroy(image);
        return file;
    }
};

TEST_F(Mraw, FileLayoutOfTwoFrames)
{
    const std::string file = writeSequence("two.mraw", KRT_Y8, 4, 3, 2);
    const Bytes bytes = readFile(file);
    ASSERT_EQ(728u, bytes.size()); // 64 + 2 x (320 + 12)
    EXPECT_EQ(0, std::memcmp(bytes.data(), "MRAW varnholt-imaging-raws ", 27));
    EXPECT_EQ(64u, KRT_mget_ui16m(&bytes[27]));
    EXPECT_EQ(uint32_t(KRT_Y8), KRT_mget_ui16m(&bytes[29]));
    EXPECT_EQ(4u, KRT_mget_ui32m(&bytes[33]));
    EXPECT_EQ(3u, KRT_mget_ui32m(&bytes[37]));
    EXPECT_EQ(4u, KRT_mget_ui32m(&bytes[57]));
    for (uint32_t k = 0; k < 2; ++k) {
        const uint8_t* frame = &bytes[64 + k * 332];
        EXPECT_EQ(320u, KRT_mget_ui16m(frame));
        EXPECT_EQ(k + 1, KRT_mget_ui32m(frame + 2));
        EXPECT_EQ(332u, KRT_mget_ui32m(frame + 10));
        EXPECT_EQ(0x01020304u, KRT_mget_ui32m(frame + 22));
        EXPECT_STREQ("caller text", reinterpret_cast<const char*>(frame + 26));
    }
}

TEST_F(Mraw, ImageMagickReadsEachFrameAtItsOffset)
{
    const std::string convert = std::string(KRT_IM_CONVERT);
    ASSERT_FALSE(convert.empty());
    const struct {
        uint32_t type;
        const char* format;
        uint32_t width, height, bpp;
    } cases[] = {{KRT_Y8, "gray", 6, 4, 1}, {KRT_RGB24, "rgb", 5, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string file = writeSequence(c.format, c.type, c.width, c.height, 3);
        const uint32_t frameBytes = c.width * c.height * c.bpp;
        for (uint32_t k = 0; k < 3; ++k) {
            // One scene from the offset on ([0]); without it ImageMagick reads on to the end of the file.
            const uint32_t offset = 64 + k * (320 + frameBytes) + 320;
            const auto result =
                krttest::runTool(convert + " -size " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + "+" + std::to_string(offset) + " -depth 8 " +
                                 c.format + ":" + krttest::quoted(file + "[0]") + " " + c.format + ":-");
            ASSERT_EQ(0, result.exitCode) << "frame " << k << ": " << result.out;
            ASSERT_EQ(frameBytes, result.out.size());
            for (uint32_t i = 0; i < frameBytes; ++i)
                ASSERT_EQ(uint8_t(k * 16 + i), uint8_t(result.out[i])) << "frame " << k << " byte " << i;
        }
    }
}

TEST_F(Mraw, ReadsFramesByNumber)
{
    const std::string file = writeSequence("five.mraw", KRT_RGB24, 3, 2, 5, 4);
    uint32_t mraw = 0;
    ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, file.c_str()));
    tKRT_MrawInfo info;
    KRT_MRAW_GetInfo(mraw, &info);
    EXPECT_EQ(5u, info.uiFrames);
    EXPECT_EQ(1u, info.uiFrame);
    EXPECT_EQ(0x01020304u, info.uiUser3);
    EXPECT_EQ(3u, info.uiWidth);
    EXPECT_EQ(1u, info.uiIsColour);

    const uint32_t image = KRT_image_create();
    auto frameOf = [&](int32_t f) {
        EXPECT_EQ(0u, KRT_MRAW_ImageRead(mraw, image, f));
        KRT_MRAW_GetInfo(mraw, &info);
        EXPECT_EQ(uint8_t((info.uiFrame - 1) * 16), data(image)[0]);
        return info.uiFrame;
    };
    EXPECT_EQ(1u, frameOf(1));
    EXPECT_EQ(2u, frameOf(0));
    EXPECT_EQ(4u, frameOf(4));
    EXPECT_EQ(5u, frameOf(-1));
    EXPECT_EQ(5u, frameOf(0)); // past the last frame: the last again
    EXPECT_EQ(3u, frameOf(3)); // backwards
    EXPECT_EQ(KRT_RGB24, KRT_image_get_parameter(image, KRT_PARAM_TYPE));
    EXPECT_EQ(12u, KRT_get_bytes_per_line(image));
    // A caller's fixed buffer smaller than a frame is left alone.
    std::vector<uint8_t> small(8, 0xEE);
    const uint32_t fixed = makeImage(KRT_Y8, 8, 1);
    KRT_image_free_data(fixed);
    KRT_image_set_ptr(fixed, KRT_PTR_DATA, small.data());
    KRT_image_set_flags(fixed, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
    EXPECT_EQ(0x10070000u, KRT_MRAW_ImageRead(mraw, fixed, 1));
    EXPECT_EQ(std::vector<uint8_t>(8, 0xEE), small);
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
    EXPECT_EQ(0x10030000u, KRT_MRAW_ImageRead(mraw, image, 1)); // closed
}

// The number in the last frame header is the writer's word; the frames are counted from the file's size.
TEST_F(Mraw, OpenFastCountsTheFramesTheFileHolds)
{
    const std::string file = writeSequence("fast.mraw", KRT_Y8, 4, 3, 2);
    Bytes bytes = readFile(file);
    KRT_mput_ui32m(&bytes[64 + 332 + 2], 7);
    writeFile(file, bytes);
    uint32_t mraw = 0;
    ASSERT_EQ(0u, KRT_MRAW_OpenFast(&mraw, file.c_str()));
    tKRT_MrawInfo info;
    KRT_MRAW_GetInfo(mraw, &info);
    EXPECT_EQ(2u, info.uiFrames);
    EXPECT_EQ(1u, info.uiFrame);
    KRT_MRAW_Close(mraw);
}

TEST_F(Mraw, RefusesBrokenFiles)
{
    const std::string good = writeSequence("good.mraw", KRT_Y8, 4, 3, 2);
    const Bytes original = readFile(good);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        uint32_t status;
    };
    const Case cases[] = {
        {"magic without its blank", [](Bytes& b) { b[26] = 'x'; }, 0x10090000u},
        {"file header length too small", [](Bytes& b) { KRT_mput_ui16m(&b[27], 20); }, 0x100C0000u},
        {"file header length past its area", [](Bytes& b) { KRT_mput_ui16m(&b[27], 60000); }, 0x100C0000u},
        {"width beyond the limit", [](Bytes& b) { KRT_mput_ui32m(&b[33], 70000); }, 0x10050000u},
        {"line length that does not fit the width", [](Bytes& b) { KRT_mput_ui32m(&b[57], 400); },
         0x100C0000u},
        {"unknown pixel type", [](Bytes& b) { KRT_mput_ui16m(&b[29], 107); }, 0x10050010u},
        {"frame header length past its area", [](Bytes& b) { KRT_mput_ui16m(&b[64], 9000); }, 0x100C0000u},
        {"frame size that differs", [](Bytes& b) { KRT_mput_ui32m(&b[64 + 10], 5000); }, 0x100C0000u},
        {"header only", [](Bytes& b) { b.resize(64); }, 0x100C0000u},
        {"truncated header", [](Bytes& b) { b.resize(40); }, 0x100C0000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = original;
        c.damage(bytes);
        const std::string file = path("bad.mraw");
        writeFile(file, bytes);
        uint32_t mraw = 0;
        EXPECT_EQ(c.status, KRT_MRAW_Open(&mraw, file.c_str()));
        EXPECT_EQ(0u, mraw);
    }
    // No handle stays taken by the failed opens.
    uint32_t handles[8];
    for (auto& h : handles)
        ASSERT_EQ(0u, KRT_MRAW_Open(&h, good.c_str()));
    uint32_t ninth = 0;
    EXPECT_EQ(0x10080009u, KRT_MRAW_Create(&ninth, path("ninth.mraw").c_str()));
    EXPECT_TRUE(reported("KRT_MRAW_Create", 0x10080009u, "Run out of MRAW handles"));
    for (auto h : handles)
        KRT_MRAW_Close(h);
}

TEST_F(Mraw, WriterRefusalsAndFailedCreate)
{
    uint32_t mraw = 0;
    EXPECT_EQ(0x10090000u, KRT_MRAW_Create(&mraw, (dir_.str() + "/missing/x.mraw").c_str()));
    EXPECT_NE(0u, mraw); // the handle stays until closed
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));

    ASSERT_EQ(0u, KRT_MRAW_Create(&mraw, path("w.mraw").c_str()));
    const uint32_t a = makeImage(KRT_Y8, 4, 3);
    const uint32_t b = makeImage(KRT_Y8, 5, 3);
    EXPECT_EQ(0u, KRT_MRAW_ImageWrite(mraw, a));
    EXPECT_EQ(0x10070000u, KRT_MRAW_ImageWrite(mraw, b));
    KRT_image_free_data(a);
    EXPECT_EQ(0x10050000u, KRT_MRAW_ImageWrite(mraw, a));
    EXPECT_EQ(0x10030000u, KRT_MRAW_ImageWrite(9, a));
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
    EXPECT_EQ(64u + 332u, readFile(path("w.mraw")).size());
}

TEST_F(Mraw, EveryFrameWrittenReadsBack)
{
    // Images the writer takes must give files the reader reads; images it cannot store are refused.
    uint32_t mraw = 0;
    ASSERT_EQ(0u, KRT_MRAW_Create(&mraw, path("strips.mraw").c_str()));
    const uint32_t shortStrip = makeImage(KRT_Y8, 4, 6, 1, 2); // a buffer of 2 lines for a 6-line image
    EXPECT_EQ(0x10070000u, KRT_MRAW_ImageWrite(mraw, shortStrip));
    EXPECT_TRUE(reported("KRT_MRAW_ImageWrite", 0x10070000u, "Image must be held in one strip"));
    const uint32_t paletted = makeImage(KRT_PALETTED, 4, 3);
    EXPECT_EQ(0x10070000u, KRT_MRAW_ImageWrite(mraw, paletted));
    EXPECT_TRUE(
        reported("KRT_MRAW_ImageWrite", 0x10070000u, "Paletted images cannot be stored in MRAW files"));
    // A strip longer than the image: only the image's lines are stored.
    const uint32_t longStrip = makeImage(KRT_Y8, 4, 6, 1, 8);
    for (uint32_t i = 0; i < 32; ++i)
        data(longStrip)[i] = uint8_t(i + 1);
    KRT_image_set_parameter(longStrip, KRT_PARAM_HEIGHT, 3);
    ASSERT_EQ(0u, KRT_MRAW_ImageWrite(mraw, longStrip));
    ASSERT_EQ(0u, KRT_MRAW_ImageWrite(mraw, longStrip));
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
    EXPECT_EQ(64u + 2 * 332u, readFile(path("strips.mraw")).size());

    ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, path("strips.mraw").c_str()));
    const uint32_t back = KRT_image_create();
    ASSERT_EQ(0u, KRT_MRAW_ImageRead(mraw, back, 2));
    EXPECT_EQ(3u, KRT_get_height(back));
    EXPECT_EQ(Bytes(data(longStrip), data(longStrip) + 12), Bytes(data(back), data(back) + 12));
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
}

TEST_F(Mraw, DestroyingEveryImageClosesTheReadersAndSparesLaterImages)
{
    const std::string file = writeSequence("open.mraw", KRT_Y8, 4, 3, 2);
    uint32_t mraw = 0;
    ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, file.c_str()));
    KRT_image_destroy(KRT_ALL_HANDLES);

    // A new image takes the lowest handle, the one the reader's own image had.
    const uint32_t later = makeImage(KRT_Y8, 8, 2);
    std::memset(data(later), 0x5A, 16);
    EXPECT_EQ(0x10030000u, KRT_MRAW_ImageRead(mraw, later, 2));
    EXPECT_EQ(0x10030000u, KRT_MRAW_Close(mraw));
    ASSERT_NE(nullptr, rec(later));
    EXPECT_EQ(8u, KRT_get_width(later));
    EXPECT_EQ(Bytes(16, 0x5A), Bytes(data(later), data(later) + 16));

    // The handle is free again for the next file.
    ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, file.c_str()));
    ASSERT_EQ(0u, KRT_MRAW_ImageRead(mraw, later, 2));
    EXPECT_EQ(4u, KRT_get_width(later));
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
}

// A write that fails part-way (the disk full inside a frame) is reported, leaves the file at the last
// whole frame and does not count; a later write that finds room again lands where the reader (ours and
// ImageMagick reading at the frame's offset) finds it, under the next frame number.
TEST_F(Mraw, AFailedFrameWriteLeavesEveryWholeFrameInPlace)
{
    constexpr uint32_t kWidth = 96, kHeight = 64, kPixels = kWidth * kHeight, kFrame = 320 + kPixels;
    const uint32_t image = makeImage(KRT_Y8, kWidth, kHeight);
    const auto fill = [](uint8_t* pixels, uint32_t k) {
        for (uint32_t i = 0; i < kPixels; ++i)
            pixels[i] = uint8_t(k * 16 + i + i / 251);
    };
    const struct {
        const char* name;
        uint64_t limit;   // the file may not grow past this
        bool roomAgain;   // the limit goes after the first failure
        uint32_t failing; // the frame that fails (0-based); the others succeed when there is room again
    } cases[] = {
        {"full inside frame 4", 64 + 3 * kFrame + 1000, false, 3},
        {"room again after frame 4", 64 + 3 * kFrame + 1000, true, 3},
        {"room again after frame 4's header", 64 + 3 * kFrame + 100, true, 3},
        {"room again after the file header", 30, true, 0},
        {"full inside frame 1", 64 + 320 + 100, false, 0},
    };
    const std::string convert = std::string(KRT_IM_CONVERT);
    ASSERT_FALSE(convert.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("limited.mraw");
        const std::vector<uint32_t> statuses = krttest::inFileSizeLimitedChild(c.limit, [&] {
            std::vector<uint32_t> st;
            uint32_t mraw = 0;
            if (KRT_MRAW_Create(&mraw, file.c_str()) != 0)
                return st;
            for (uint32_t k = 0; k < 6; ++k) {
                fill(data(image), k);
                st.push_back(KRT_MRAW_ImageWrite(mraw, image));
                if (st.back() && c.roomAgain)
                    krttest::liftFileSizeLimit();
            }
            st.push_back(KRT_MRAW_Close(mraw));
            st.push_back(reported("KRT_MRAW_ImageWrite", 0x100D0000u, "Failed to write MRAW file"));
            return st;
        });
        ASSERT_EQ(8u, statuses.size());
        std::vector<uint32_t> written;
        for (uint32_t k = 0; k < 6; ++k) {
            if (k < c.failing || (k > c.failing && c.roomAgain)) {
                EXPECT_EQ(0u, statuses[k]) << "frame " << k;
            } else {
                EXPECT_EQ(0x100D0000u, statuses[k]) << "frame " << k;
            }
            if (statuses[k] == 0)
                written.push_back(k);
        }
        EXPECT_EQ(0u, statuses[6]);
        EXPECT_EQ(1u, statuses[7]) << "the failure is reported";
        EXPECT_EQ(written.empty() ? 0u : 64u + written.size() * kFrame, readFile(file).size());
        if (written.empty())
            continue;
        uint32_t mraw = 0;
        ASSERT_EQ(0u, KRT_MRAW_Open(&mraw, file.c_str()));
        tKRT_MrawInfo info;
        KRT_MRAW_GetInfo(mraw, &info);
        EXPECT_EQ(written.size(), info.uiFrames);
        const uint32_t back = KRT_image_create();
        Bytes expected(kPixels);
        for (uint32_t n = 1; n <= written.size(); ++n) {
            SCOPED_TRACE(n);
            fill(expected.data(), written[n - 1]);
            ASSERT_EQ(0u, KRT_MRAW_ImageRead(mraw, back, int32_t(n)));
            KRT_MRAW_GetInfo(mraw, &info);
            EXPECT_EQ(n, info.uiFrame);
            EXPECT_TRUE(expected == Bytes(data(back), data(back) + kPixels));
            const uint32_t offset = 64 + (n - 1) * kFrame + 320;
            const auto theirs = krttest::runTool(
                convert + " -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
                std::to_string(offset) + " -depth 8 gray:" + krttest::quoted(file + "[0]") + " gray:-");
            ASSERT_EQ(0, theirs.exitCode) << theirs.out;
            EXPECT_TRUE(expected == Bytes(theirs.out.begin(), theirs.out.end()));
        }
        EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
        KRT_image_destroy(back);
    }
}

// A later frame whose header does not fit the file's layout (a header length other than 320, a frame size
// other than the file header's) is refused as damaged when read, and leaves the reading position at the
// next frame: every other frame reads back as written, by number in either direction and one after the
// other. Every bit of both fields of every later frame is flipped.
TEST_F(Mraw, ADamagedFrameHeaderIsRefusedAndTheOtherFramesRead)
{
    constexpr uint32_t kWidth = 6, kHeight = 4, kPixels = kWidth * kHeight, kFrame = 320 + kPixels;
    const Bytes whole = readFile(writeSequence("whole.mraw", KRT_Y8, kWidth, kHeight, 5));
    const std::string file = path("damaged.mraw");
    const uint32_t image = KRT_image_create();
    uint32_t mraw = 0;
    tKRT_MrawInfo info;
    // Reads frame f and checks it: the damaged one refused, every other the frame of that number written.
    auto expectFrame = [&](int32_t f, uint32_t n, uint32_t damaged) {
        SCOPED_TRACE("read " + std::to_string(f) + " for frame " + std::to_string(n));
        if (n == damaged) {
            EXPECT_EQ(0x100C0000u, KRT_MRAW_ImageRead(mraw, image, f));
            return;
        }
        ASSERT_EQ(0u, KRT_MRAW_ImageRead(mraw, image, f));
        KRT_MRAW_GetInfo(mraw, &info);
        EXPECT_EQ(n, info.uiFrame);
        Bytes expected(kPixels);
        for (uint32_t i = 0; i < kPixels; ++i)
            expected[i] = uint8_t((n - 1) * 16 + i);
        EXPECT_TRUE(expected == Bytes(data(image), data(image) + kPixels));
    };
    const struct {
        const char* name;
        uint32_t offset, bits;
    } fields[] = {{"header length", 0, 16}, {"bytes per frame", 10, 32}};
    for (const auto& field : fields)
        for (uint32_t damaged = 2; damaged <= 5; ++damaged)
            for (uint32_t bit = 0; bit < field.bits; ++bit) {
                SCOPED_TRACE(std::string(field.name) + " of frame " + std::to_string(damaged) + " bit " +
                             std::to_string(bit));
                Bytes bytes = whole;
                bytes[64 + (damaged - 1) * kFrame + field.offset + field.bits / 8 - 1 - bit / 8] ^=
                    uint8_t(1u << (bit % 8));
                writeFile(file, bytes);
                // Both opens count the frames from the file's size: a damaged last header counts nothing.
                for (auto open : {KRT_MRAW_Open, KRT_MRAW_OpenFast}) {
                    ASSERT_EQ(0u, open(&mraw, file.c_str()));
                    KRT_MRAW_GetInfo(mraw, &info);
                    EXPECT_EQ(5u, info.uiFrames);
                    for (uint32_t n = 1; n <= 5; ++n)
                        expectFrame(int32_t(n), n, damaged);
                    for (uint32_t n = 5; n >= 1; --n)
                        expectFrame(int32_t(n), n, damaged);
                    expectFrame(1, 1, damaged);
                    for (uint32_t n = 2; n <= 5; ++n)
                        expectFrame(0, n, damaged);
                    expectFrame(-1, 5, damaged);
                    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
                }
            }
    KRT_image_destroy(image);
}

// The library starts with the first image; a sequence created before that keeps its handle.
TEST(MrawStartUp, SequenceCreatedBeforeTheLibraryStarts)
{
    vhtest::ScopedTempDir dir("krt-mraw-start");
    const std::string file = dir.str() + "/first.mraw";
    uint32_t mraw = 0;
    ASSERT_EQ(0u, KRT_MRAW_Create(&mraw, file.c_str()));
    const uint32_t image = KRT_image_create();
    KRT_image_set_parameter(image, KRT_PARAM_TYPE, KRT_Y8);
    KRT_image_set_parameter(image, KRT_PARAM_WIDTH, 4);
    KRT_image_set_parameter(image, KRT_PARAM_HEIGHT, 3);
    KRT_image_set_parameter(image, KRT_PARAM_STRIP_LINES, 3);
    ASSERT_EQ(0u, KRT_image_malloc_a_strip(image));
    EXPECT_EQ(0u, KRT_MRAW_ImageWrite(mraw, image));
    KRT_Init(); // a later start-up keeps the open sequence too
    EXPECT_EQ(0u, KRT_MRAW_ImageWrite(mraw, image));
    EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
    EXPECT_EQ(64u + 2 * 332u, readFile(file).size());
    KRT_image_destroy(image);
}

} // namespace

namespace {

// A file cut inside a frame (its writer killed, or its disk full) opens with every whole frame before the
// cut, and the open's report says that the file is cut; a whole file, or one cut at a frame's end, says
// nothing.
class MrawCut : public Mraw {};

TEST_F(MrawCut, ACutFileOpensWithItsWholeFramesAndSaysSo)
{
    const std::string file = writeSequence("whole.mraw", KRT_Y8, 8, 4, 3);
    const Bytes whole = readFile(file);
    constexpr size_t kFrame = 320 + 32;
    const std::string cutFile = path("cut.mraw");
    const std::string message = "MRAW file is cut short: its last frame is incomplete";
    for (const char* routine : {"KRT_MRAW_Open", "KRT_MRAW_OpenFast"}) {
        const bool fast = std::string(routine) == "KRT_MRAW_OpenFast";
        for (const size_t kept : {size_t(1), size_t(2), size_t(319), size_t(320), kFrame - 1}) {
            SCOPED_TRACE(std::string(routine) + ", bytes of frame 3: " + std::to_string(kept));
            writeFile(cutFile, Bytes(whole.begin(), whole.begin() + 64 + 2 * kFrame + kept));
            reports().clear();
            uint32_t mraw = 0;
            ASSERT_EQ(0u, fast ? KRT_MRAW_OpenFast(&mraw, cutFile.c_str())
                               : KRT_MRAW_Open(&mraw, cutFile.c_str()));
            tKRT_MrawInfo info;
            KRT_MRAW_GetInfo(mraw, &info);
            EXPECT_EQ(2u, info.uiFrames);
            EXPECT_TRUE(krttest::reported(routine, 0x100D0000u, message));
            const uint32_t image = makeImage(KRT_Y8, 8, 4);
            EXPECT_EQ(0u, KRT_MRAW_ImageRead(mraw, image, 2));
            EXPECT_EQ(16, data(image)[0]);
            EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
            KRT_image_destroy(image);
        }
        for (const size_t size : {whole.size(), 64 + 2 * kFrame}) {
            writeFile(cutFile, Bytes(whole.begin(), whole.begin() + size));
            reports().clear();
            uint32_t mraw = 0;
            ASSERT_EQ(0u, fast ? KRT_MRAW_OpenFast(&mraw, cutFile.c_str())
                               : KRT_MRAW_Open(&mraw, cutFile.c_str()));
            EXPECT_TRUE(reports().empty()) << size;
            EXPECT_EQ(0u, KRT_MRAW_Close(mraw));
        }
    }
}

} // namespace
