// Tap reordering: the kernels against the per-pixel reference over every mode and a spread of
// geometries, the literal arrangements of the common camera layouts, and the channel dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_tap.h"
#include "sxn_tap_kernels.h"
#include "vh_tap_pattern.h"

namespace {

struct Image {
    std::vector<uint8_t> bytes;
    SxnTapGeometry g;
};

// Pixel x of a line of packed 12-bit pairs (two pixels in three bytes).
unsigned get12(const uint8_t* line, uint32_t x)
{
    const uint8_t* grp = line + (x / 2) * 3;
    return (x & 1) ? (grp[1] >> 4) | (grp[2] << 4) : grp[0] | ((grp[1] & 0xF) << 8);
}

void put12(uint8_t* line, uint32_t x, unsigned v)
{
    uint8_t* grp = line + (x / 2) * 3;
    if (x & 1) {
        grp[1] = static_cast<uint8_t>((grp[1] & 0x0F) | ((v & 0xF) << 4));
        grp[2] = static_cast<uint8_t>(v >> 4);
    } else {
        grp[0] = static_cast<uint8_t>(v);
        grp[1] = static_cast<uint8_t>((grp[1] & 0xF0) | (v >> 8));
    }
}

unsigned pixelBytes(uint32_t mode, uint32_t bpp)
{
    if (mode == 17)
        return bpp / 8;
    if (mode == 13)
        return 3;
    for (uint32_t m : {2u, 4u, 6u, 8u, 10u, 12u, 15u})
        if (m == mode)
            return 2;
    return 1;
}

uint64_t pixelLineBytes(uint32_t mode, const SxnTapGeometry& g)
{
    if (mode == 17 && g.ulBitsPerPixel == 12)
        return (uint64_t(g.ulWidth) * 12 + 7) / 8;
    return uint64_t(g.ulWidth) * pixelBytes(mode, g.ulBitsPerPixel);
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Runs the kernel and the reference on the same received image; compares every pixel byte.
void expectMatchesReference(uint32_t mode, const SxnTapGeometry& g, unsigned seed)
{
    SCOPED_TRACE("mode " + std::to_string(mode) + " W " + std::to_string(g.ulWidth) + " H " +
                 std::to_string(g.ulHeight) + " S " + std::to_string(g.ullStride) + " bpp " +
                 std::to_string(g.ulBitsPerPixel));
    ASSERT_EQ(SXN_TapGeometryCheck(mode, g, nullptr), 0u);
    const size_t size = size_t(g.ulHeight) * g.ullStride;
    const std::vector<uint8_t> received = randomBytes(size, seed);
    std::vector<uint8_t> expected = received;
    SXN_TapReference(mode, g, received.data(), expected.data());
    std::vector<uint8_t> image = received;
    std::vector<uint8_t> work(SXN_TapWorkSize(mode, g) + 1, 0xEE);
    SXN_TapRun(mode, g, image.data(), work.data());
    const uint64_t lb = pixelLineBytes(mode, g);
    for (uint64_t y = 0; y < g.ulHeight; ++y) {
        const uint8_t* a = image.data() + y * g.ullStride;
        const uint8_t* b = expected.data() + y * g.ullStride;
        for (uint64_t i = 0; i < lb; ++i)
            if (a[i] != b[i]) {
                ADD_FAILURE() << "line " << y << " byte " << i << ": " << int(a[i]) << " != " << int(b[i]);
                return;
            }
        if (mode == 17) { // the mirror leaves the pitch padding alone
            EXPECT_EQ(0, std::memcmp(a + lb, received.data() + y * g.ullStride + lb, g.ullStride - lb));
        }
    }
}

TEST(TapKernels, EveryModeMatchesTheReferenceAtWideNarrowAndOddWidths)
{
    unsigned seed = 1;
    for (uint32_t mode = 1; mode <= 19; ++mode) {
        std::vector<uint32_t> depths = {8 * pixelBytes(mode, 8)};
        if (mode == 17)
            depths = {8, 12, 16, 24, 32};
        const uint32_t step = vhtest::tapWidthMultiple(mode);
        // Widths below one vector step, around it, and large ones with ragged tails.
        for (uint32_t k : {1u, 2u, 3u, 5u, 8u, 13u, 16u, 17u, 33u, 64u, 100u, 257u}) {
            const uint32_t w = k * step;
            for (uint32_t bpp : depths) {
                for (uint32_t h : {2u, 6u}) {
                    SxnTapGeometry g{w, h, 0, bpp};
                    g.ullStride = pixelLineBytes(mode, g) + (k % 3) * 8; // tight and padded pitches
                    expectMatchesReference(mode, g, seed++);
                }
            }
        }
    }
}

// Images of many blocks of lines: the kernels that copy back block by block (and the quadrant
// kernel, whose bottom lines go back only once the lines they overwrite have been read) must agree
// with the reference at every block boundary, with a last block cut short, and with lines so long
// that a block holds one line.
TEST(TapKernels, ImagesOfManyBlocksMatchTheReference)
{
    unsigned seed = 1000;
    for (uint32_t mode = 1; mode <= 19; ++mode) {
        const uint32_t step = vhtest::tapWidthMultiple(mode);
        const uint32_t bpp = mode == 17 ? 8 : 8 * pixelBytes(mode, 8);
        struct Shape {
            uint32_t lineBytes, height, pad;
        } shapes[] = {
            {4096, 2, 0},    // one received line of a pair
            {4096, 66, 0},   // 32 lines a block: two blocks and a short one
            {4000, 198, 24}, // padded pitch, many blocks
            {6144, 130, 4},  // 21 lines a block (an odd count)
            {131072, 6, 8},  // a block per line
        };
        for (const Shape& sh : shapes) {
            if (mode == 17 && sh.lineBytes > 8192)
                continue; // the mirror works line by line; long lines add nothing
            SxnTapGeometry g{0, sh.height, 0, bpp};
            const unsigned u = pixelBytes(mode, bpp);
            g.ulWidth = sh.lineBytes / u / step * step;
            g.ullStride = pixelLineBytes(mode, g) + sh.pad;
            expectMatchesReference(mode, g, seed++);
        }
    }
}

// Literal received-to-image arrangements of the common layouts.
std::vector<uint8_t> run(uint32_t mode, const SxnTapGeometry& g, std::vector<uint8_t> image)
{
    std::vector<uint8_t> work(SXN_TapWorkSize(mode, g));
    SXN_TapRun(mode, g, image.data(), work.data());
    return image;
}

std::vector<uint16_t> words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> w(bytes.size() / 2);
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    return w;
}

TEST(TapKernels, LiteralArrangements)
{
    struct Case {
        uint32_t mode;
        std::vector<unsigned> expected; // pixel numbers of the received line, in image order
    };
    const Case cases[] = {
        {12, {0, 2, 4, 6, 8, 10, 12, 14, 15, 13, 11, 9, 7, 5, 3, 1}},
        {14, {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}},
        {18, {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const unsigned u = pixelBytes(c.mode, 8);
        SxnTapGeometry g{16, 1, 16 * u, 8};
        std::vector<uint8_t> line(16 * u);
        for (unsigned p = 0; p < 16; ++p)
            for (unsigned b = 0; b < u; ++b)
                line[p * u + b] = static_cast<uint8_t>(p + 0x40 * b);
        const auto out = run(c.mode, g, line);
        for (unsigned x = 0; x < 16; ++x)
            EXPECT_EQ(out[x * u], c.expected[x]) << "pixel " << x;
        if (u == 2) {
            EXPECT_EQ(words(out)[8], 0x4F0F); // both bytes of pixel 15
        }
    }
}

TEST(TapKernels, QuadrantsAndHalvesPlaceTheirLines)
{
    // Mode 3, W 8, H 4: received line 0 is 16 pixels, taps interleaved 0 1 2 3 0 1 2 3 ...
    SxnTapGeometry g{8, 4, 8, 8};
    std::vector<uint8_t> image(32);
    for (unsigned i = 0; i < 16; ++i)
        image[i] = static_cast<uint8_t>(0x10 * (i % 4) + i / 4); // tap in the high nibble
    for (unsigned i = 0; i < 16; ++i)
        image[16 + i] = static_cast<uint8_t>(0x80 + 0x10 * (i % 4) + i / 4);
    auto out = run(3, g, image);
    const std::vector<uint8_t> line3(out.begin() + 24, out.begin() + 32);
    EXPECT_EQ(line3, (std::vector<uint8_t>{0x20, 0x21, 0x22, 0x23, 0x33, 0x32, 0x31, 0x30}));
    const std::vector<uint8_t> line0(out.begin(), out.begin() + 8);
    EXPECT_EQ(line0, (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03, 0x13, 0x12, 0x11, 0x10}));

    // Mode 1, H 8: received line r fills image lines r and 7 - r.
    SxnTapGeometry h{4, 8, 4, 8};
    std::vector<uint8_t> rcv(32);
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned i = 0; i < 8; ++i)
            rcv[r * 8 + i] = static_cast<uint8_t>(r * 16 + (i % 2) * 8);
    out = run(1, h, rcv);
    for (unsigned x = 0; x < 4; ++x) {
        EXPECT_EQ(out[0 * 4 + x], 0);
        EXPECT_EQ(out[7 * 4 + x], 8);
        EXPECT_EQ(out[3 * 4 + x], 48);
        EXPECT_EQ(out[4 * 4 + x], 56);
    }
}

TEST(TapKernels, Mirror12BitReversesEveryPixelIncludingTheMiddleGroup)
{
    for (uint32_t w : {10u, 9u, 2u, 3u}) {
        SCOPED_TRACE(w);
        const uint64_t lb = (uint64_t(w) * 12 + 7) / 8;
        std::vector<uint8_t> line(lb + 4, 0xA5);
        for (uint32_t x = 0; x < w; ++x)
            put12(line.data(), x, 0x100 * (x + 1) + x * 7);
        SXN_LineMirror(line.data(), w, 1, line.size(), 12);
        for (uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(get12(line.data(), x), unsigned(0x100 * (w - x) + (w - 1 - x) * 7)) << "pixel " << x;
        EXPECT_EQ(line[lb], 0xA5); // pitch padding untouched
    }
}

// The vector mirror against a per-pixel reversal for every short width (chunk and tail edges),
// some long ones, odd and even: three lines with padding between them and a margin each side,
// compared byte for byte so a store past a line or into its padding shows.
TEST(TapKernels, MirrorOf12And24BitLinesMatchesPerPixelReversal)
{
    std::vector<uint32_t> widths(100);
    std::iota(widths.begin(), widths.end(), 1u);
    for (uint32_t w : {1000u, 1001u, 1365u, 4095u, 4096u, 8191u})
        widths.push_back(w);
    std::mt19937 rng(14);
    for (uint32_t bpp : {12u, 24u}) {
        for (uint32_t w : widths) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(w));
            const uint64_t lb = bpp == 24 ? uint64_t(w) * 3 : (uint64_t(w) * 12 + 7) / 8;
            const uint64_t pitch = lb + 5;
            const uint32_t h = 3;
            const uint64_t margin = 16;
            std::vector<uint8_t> buf(margin + pitch * h + margin);
            for (auto& b : buf)
                b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> want = buf;
            auto get = [&](const uint8_t* line, uint32_t x) -> unsigned {
                return bpp == 24 ? line[3 * x] | (line[3 * x + 1] << 8) | (line[3 * x + 2] << 16)
                                 : get12(line, x);
            };
            auto put = [&](uint8_t* line, uint32_t x, unsigned v) {
                if (bpp == 12)
                    return put12(line, x, v);
                for (unsigned k = 0; k < 3; ++k)
                    line[3 * x + k] = static_cast<uint8_t>(v >> (8 * k));
            };
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* src = buf.data() + margin + y * pitch;
                uint8_t* dst = want.data() + margin + y * pitch;
                for (uint32_t x = 0; x < w; ++x)
                    put(dst, x, get(src, w - 1 - x));
            }
            SXN_LineMirror(buf.data() + margin, w, h, pitch, bpp);
            ASSERT_EQ(buf, want);
        }
    }
}

TEST(TapKernels, GeometryCheckRefusesWhatTheKernelsCannotServe)
{
    struct Case {
        uint32_t mode;
        SxnTapGeometry g;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {20, {16, 2, 16, 8}, "Invalid Channel Buffer Processing setting (0x00000014)"},
        {0xFFFFFFFF, {16, 2, 16, 8}, "Invalid Channel Buffer Processing setting (0xffffffff)"},
        {19, {16, 2, 32, 16}, "Unsupported number of bits per pixel (16)"},
        {18, {16, 2, 32, 10}, "Unsupported number of bits per pixel (10)"},
        {17, {16, 2, 32, 10}, "Unsupported number of bits per pixel (10)"},
        {17, {16, 2, 32, 32}, "Line pitch of 32 bytes is shorter than a line of 16 pixels"},
        {14, {18, 2, 32, 8}, "Image width 18 does not split into the taps of processing mode 14"},
        {1, {16, 3, 16, 8}, "Image height 3 does not split into the taps of processing mode 1"},
        {3, {16, 4, 16, 8}, nullptr},
        {17, {7, 1, 11, 12}, nullptr},
        {0, {0, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        std::string message;
        const uint32_t st = SXN_TapGeometryCheck(c.mode, c.g, &message);
        if (c.message == nullptr) {
            EXPECT_EQ(st, 0u) << message;
        } else {
            EXPECT_EQ(st, 8u);
            EXPECT_EQ(message, c.message);
        }
    }
}

// The dispatcher runs the reordering the channel's last successful pass committed: the build of
// the buffers makes it ready for the ring (here one buffer of 64-pixel images, 8 lines of 72 bytes),
// the end of the pass puts it in force or drops it.
struct ChannelFixture : ::testing::Test {
    SxnChan chan{};
    ZHC_Buffer first{};
    void SetUp() override
    {
        chan.sBuffers.ulWidth = 64;
        chan.sBuffers.psFirst = &first;
        first.ulPitch = 72;
        first.ulImageLines = 8;
        first.ulBitsPerPixelOut = 8;
    }
    void TearDown() override { SXN_BufferProcessFree(&chan); }
    // A build of the buffers for `mode` in a pass that then succeeds or fails.
    ZnxStatus pass(uint32_t mode, bool succeeds, uint32_t bitsPerPixel = 8)
    {
        chan.sParams.ulHostProcessingMode = mode;
        first.ulBitsPerPixelOut = bitsPerPixel;
        const ZnxStatus st = SXN_BufferProcessInit(&chan);
        SXN_BufferProcessCommit(&chan, succeeds && st == ZNX_STATUS_OK);
        return st;
    }
};

// What `mode` makes of the received image, by the reference.
std::vector<uint8_t> reordered(uint32_t mode, const std::vector<uint8_t>& received)
{
    std::vector<uint8_t> expected = received;
    SXN_TapReference(mode, {64, 8, 72, 8}, received.data(), expected.data());
    return expected;
}

::testing::AssertionResult sameLines(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (unsigned y = 0; y < 8; ++y)
        if (std::memcmp(a.data() + y * 72, b.data() + y * 72, 64) != 0)
            return ::testing::AssertionFailure() << "line " << y;
    return ::testing::AssertionSuccess();
}

TEST_F(ChannelFixture, RunsOnlyTheReorderingOfTheLastSuccessfulPass)
{
    const std::vector<uint8_t> received = randomBytes(72 * 8, 7);
    std::vector<uint8_t> image = received;
    const SxnTapImage whole{image.data(), 64, 8, 72, 72 * 8};
    // Nothing committed yet: the image stays as received.
    EXPECT_EQ(SXN_BufferProcess(&chan, whole), ZNX_STATUS_OK);
    EXPECT_EQ(image, received);
    EXPECT_TRUE(SXN_BufferProcessNeedsBuild(&chan, 5));

    ASSERT_EQ(pass(5, true), ZNX_STATUS_OK);
    EXPECT_EQ(SXN_BufferProcessMode(&chan), 5u);
    EXPECT_FALSE(SXN_BufferProcessNeedsBuild(&chan, 5));
    EXPECT_TRUE(SXN_BufferProcessNeedsBuild(&chan, 14)) << "another mode needs its own work buffer";
    ASSERT_EQ(SXN_BufferProcess(&chan, whole), ZNX_STATUS_OK);
    EXPECT_TRUE(sameLines(image, reordered(5, received)));

    // A pass whose build made mode 14 ready and then failed changes nothing that runs, and the
    // buffers it left are built again by the next pass, whatever its mode.
    ASSERT_EQ(pass(14, false), ZNX_STATUS_OK);
    EXPECT_EQ(SXN_BufferProcessMode(&chan), 5u);
    EXPECT_TRUE(SXN_BufferProcessNeedsBuild(&chan, 5));
    image = received;
    ASSERT_EQ(SXN_BufferProcess(&chan, whole), ZNX_STATUS_OK);
    EXPECT_TRUE(sameLines(image, reordered(5, received)));
    ASSERT_EQ(pass(14, true), ZNX_STATUS_OK);
    EXPECT_FALSE(SXN_BufferProcessNeedsBuild(&chan, 14));
    image = received;
    ASSERT_EQ(SXN_BufferProcess(&chan, whole), ZNX_STATUS_OK);
    EXPECT_TRUE(sameLines(image, reordered(14, received)));

    // From a mode without reordering to one with: its work buffer comes with the pass.
    ASSERT_EQ(pass(0, true), ZNX_STATUS_OK);
    EXPECT_TRUE(SXN_BufferProcessNeedsBuild(&chan, 11));
    ASSERT_EQ(pass(11, true), ZNX_STATUS_OK);
    image = received;
    ASSERT_EQ(SXN_BufferProcess(&chan, whole), ZNX_STATUS_OK);
    EXPECT_TRUE(sameLines(image, reordered(11, received)));

    // An image the mode cannot split, or one whose lines do not fit its bytes, is left as received.
    image = received;
    EXPECT_EQ(SXN_BufferProcess(&chan, {image.data(), 65, 8, 72, 72 * 8}), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_BufferProcess(&chan, {image.data(), 64, 8, 72, 72 * 8 - 1}), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(image, received);
    EXPECT_EQ(SXN_BufferProcess(nullptr, whole), ZNX_STATUS_NULL_POINTER);
}

// The build refuses what the kernels cannot take, naming it, and the reordering in force stays.
TEST_F(ChannelFixture, BuildRefusesImagesTheModeCannotTake)
{
    struct Case {
        uint32_t mode, width, lines, pitch, bitsPerPixel;
        const char* message;
    };
    const Case cases[] = {
        {14, 18, 8, 72, 8, "Image width 18 does not split into the taps of processing mode 14"},
        {16, 20, 8, 72, 8, "Image width 20 does not split into the taps of processing mode 16"},
        {19, 28, 8, 72, 8, "Image width 28 does not split into the taps of processing mode 19"},
        {11, 25, 8, 72, 8, "Image width 25 does not split into the taps of processing mode 11"},
        // Two image lines to a received line: the board's 18 pixels are 9 of each.
        {3, 18, 4, 144, 8, "Image width 9 does not split into the taps of processing mode 3"},
        {6, 20, 8, 32, 16, "Line pitch of 32 bytes is shorter than a line of 20 pixels"},
        {17, 64, 8, 128, 10, "Unsupported number of bits per pixel (10)"},
        {17, 16, 8, 128, 48, "Unsupported number of bits per pixel (48)"},
        {12, 16, 8, 72, 8, "Unsupported number of bits per pixel (8)"},
        {20, 64, 8, 72, 8, "Invalid Channel Buffer Processing setting (0x00000014)"},
    };
    ErrInfo* errors = nullptr;
    ASSERT_EQ(VHL_ErrInfoCreate(&errors, nullptr, nullptr), ZNX_STATUS_OK);
    chan.psErrInfo = errors;
    ASSERT_EQ(pass(5, true), ZNX_STATUS_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        chan.sBuffers.ulWidth = c.width;
        first.ulImageLines = c.lines;
        first.ulPitch = c.pitch;
        EXPECT_EQ(pass(c.mode, true, c.bitsPerPixel), ZNX_STATUS_BAD_PARAMETER);
        EXPECT_STREQ(errors->szMessage, c.message);
        EXPECT_STREQ(errors->szRoutine, "SXN_BufferProcessInit");
        EXPECT_EQ(SXN_BufferProcessMode(&chan), 5u);
        // The failed build took the ring: the settings in force before need one again.
        EXPECT_TRUE(SXN_BufferProcessNeedsBuild(&chan, 5));
    }
    VHL_ErrInfoDestroy(&errors);
}

// Make-ready: every image of a filled buffer reordered once, however many threads ask.
TEST_F(ChannelFixture, MakeReadyReordersEveryImageOnce)
{
    ASSERT_EQ(pass(11, true), ZNX_STATUS_OK);
    std::vector<uint8_t> image = randomBytes(72 * 16, 11);
    const std::vector<uint8_t> received = image;
    DVA_Lock block{};
    block.ullAddress = reinterpret_cast<uint64_t>(image.data());
    block.ullSize = image.size();
    DVA_Buffer data{};
    data.psDvaLock = &block;
    ZHC_Buffer buffer{};
    buffer.apsData[0] = &data;
    buffer.ulPitch = 72;
    buffer.ulImageLines = 8;
    buffer.ulImagesPerBuffer = 2;
    buffer.ullBytesPerImage = 576;
    buffer.ulStatus = 2;
    ASSERT_EQ(VHL_SpinLockCreate(&buffer.psFlagsLock, "ZHC_Buffer Flags", nullptr), ZNX_STATUS_OK);

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { SXN_BufferProcessReady(&chan, &buffer); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(buffer.ulStatus, 3u);
    const SxnTapGeometry g{64, 8, 72, 8};
    for (unsigned i = 0; i < 2; ++i) {
        std::vector<uint8_t> expected(received.begin() + i * 576, received.begin() + (i + 1) * 576);
        SXN_TapReference(11, g, received.data() + i * 576, expected.data());
        for (unsigned y = 0; y < 8; ++y)
            EXPECT_EQ(0, std::memcmp(image.data() + i * 576 + y * 72, expected.data() + y * 72, 64))
                << "image " << i << " line " << y;
    }
    VHL_SpinLockDestroy(&buffer.psFlagsLock, nullptr);
}

} // namespace
