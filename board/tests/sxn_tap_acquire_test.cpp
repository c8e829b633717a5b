// Host-side tap reordering end to end: cameras of every tap geometry, depth and size committed on a
// fresh channel, switched to between runs and asked for while a run goes on (refused, the run's
// reordering unchanged), each image judged pixel by pixel against the camera's test pattern as the
// geometry's own rules place it; geometries the reordering cannot take refused at the commit.
#include "sxn_camera_fixture.h"

#include "vh_tap_pattern.h"
#include "vh_virtual_acquisition.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace sxntest;

namespace {

// A camera's taps as the client describes them.
struct Taps {
    const char* name;
    uint32_t htaps, htapType, htapDir, vtaps, vtapType, vtapDir;
};
const Taps kLinear2{"two linear taps", 2, ZNX_CAM_HTAP_LINEAR, ZNX_CAM_HTAP_LEFT, 1, ZNX_CAM_VTAP_LINEAR,
                    ZNX_CAM_VTAP_TOP};
const Taps kOffset2{"two offset taps", 2, ZNX_CAM_HTAP_OFFSET_1, ZNX_CAM_HTAP_LEFT, 1, ZNX_CAM_VTAP_LINEAR,
                    ZNX_CAM_VTAP_TOP};
const Taps kConverge2{"two converging taps", 2, ZNX_CAM_HTAP_OFFSET_1,
                      ZNX_CAM_HTAP_CONVERGE, 1, ZNX_CAM_VTAP_LINEAR,
                      ZNX_CAM_VTAP_TOP};
const Taps kOffset4{"four offset taps", 4, ZNX_CAM_HTAP_OFFSET_1, ZNX_CAM_HTAP_LEFT, 1, ZNX_CAM_VTAP_LINEAR,
                    ZNX_CAM_VTAP_TOP};
const Taps kOffset8{"eight offset taps", 8, ZNX_CAM_HTAP_OFFSET_1, ZNX_CAM_HTAP_LEFT, 1, ZNX_CAM_VTAP_LINEAR,
                    ZNX_CAM_VTAP_TOP};
const Taps kPairs4{"four taps of pairs", 4, ZNX_CAM_HTAP_OFFSET_2, ZNX_CAM_HTAP_LEFT, 1, ZNX_CAM_VTAP_LINEAR,
                   ZNX_CAM_VTAP_TOP};
const Taps kPairs8{"eight taps of pairs", 8, ZNX_CAM_HTAP_OFFSET_2, ZNX_CAM_HTAP_LEFT, 1, ZNX_CAM_VTAP_LINEAR,
                   ZNX_CAM_VTAP_TOP};
const Taps kRight{"right to left", 1, ZNX_CAM_HTAP_LINEAR, ZNX_CAM_HTAP_RIGHT, 1, ZNX_CAM_VTAP_LINEAR,
                  ZNX_CAM_VTAP_TOP};
const Taps kLines2{"two line taps", 1, ZNX_CAM_HTAP_LINEAR, ZNX_CAM_HTAP_LEFT, 2, ZNX_CAM_VTAP_LINEAR,
                   ZNX_CAM_VTAP_TOP};
const Taps kHalves{"top and bottom halves", 1, ZNX_CAM_HTAP_LINEAR, ZNX_CAM_HTAP_LEFT, 2, ZNX_CAM_VTAP_OFFSET,
                   ZNX_CAM_VTAP_TOP};
const Taps kHalvesConverge{"halves to the centre", 1, ZNX_CAM_HTAP_LINEAR,
                           ZNX_CAM_HTAP_LEFT,      2, ZNX_CAM_VTAP_OFFSET,
                           ZNX_CAM_VTAP_CONVERGE};
const Taps kQuadrants{"four quadrants",      2, ZNX_CAM_HTAP_OFFSET_1,
                      ZNX_CAM_HTAP_CONVERGE, 2, ZNX_CAM_VTAP_OFFSET,
                      ZNX_CAM_VTAP_CONVERGE};

// A destination format and how the virtual camera sends it.
struct Format {
    const char* name;
    uint32_t code;
    vhtest::TapPixels pixels;
};
const Format kMono8{"MONO8", ZNX_BUS_FORMAT_MONO8, {1, 1, 8}};
const Format kMono10{"MONO10", ZNX_BUS_FORMAT_MONO10, {1, 2, 10}};
const Format kMono12{"MONO12", ZNX_BUS_FORMAT_MONO12, {1, 2, 12}};
const Format kMono16{"MONO16 of 12 bits", ZNX_BUS_FORMAT_MONO16, {1, 2, 12}};
const Format kRgb8{"RGB8", ZNX_BUS_FORMAT_RGB8, {3, 1, 8}};
const Format kBgr8{"BGR8", ZNX_BUS_FORMAT_BGR8, {3, 1, 8}};
const Format kRgbx8{"RGBX8", ZNX_BUS_FORMAT_RGBX8, {4, 1, 8}};

::testing::AssertionResult holdsPattern(const uint8_t* image, uint32_t mode, const Format& f, uint32_t w,
                                        uint32_t h, uint32_t pitch)
{
    const std::string mismatch = vhtest::tapPatternMismatch(image, mode, f.pixels, w, h, pitch);
    if (mismatch.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatch;
}

struct Case {
    uint32_t mode;
    const Taps* taps;
    const Format* format;
    uint32_t width, height, images;
};

// Every processing mode at each depth it serves; widths whose zones are odd or ragged, line pitches
// with padding, several images to a buffer.
const Case kCases[] = {
    {5, &kOffset2, &kMono8, 34, 6, 1},         {6, &kOffset2, &kMono12, 30, 5, 3},
    {11, &kConverge2, &kMono8, 26, 7, 1},      {12, &kConverge2, &kMono16, 20, 4, 1},
    {13, &kConverge2, &kRgb8, 22, 5, 3},       {14, &kOffset4, &kMono8, 36, 5, 1},
    {15, &kOffset4, &kMono16, 24, 4, 1},       {16, &kOffset8, &kMono8, 72, 3, 3},
    {18, &kPairs4, &kMono8, 36, 4, 1},         {19, &kPairs8, &kMono8, 40, 4, 1},
    {17, &kRight, &kMono8, 33, 5, 1},          {17, &kRight, &kMono12, 21, 4, 1},
    {17, &kRight, &kMono10, 20, 4, 1},         {17, &kRight, &kRgb8, 19, 3, 3},
    {17, &kRight, &kBgr8, 20, 3, 1},           {17, &kRight, &kRgbx8, 17, 3, 1},
    {7, &kLines2, &kMono8, 30, 8, 1},          {8, &kLines2, &kMono16, 20, 6, 1},
    {9, &kHalves, &kMono8, 25, 10, 1},         {1, &kHalvesConverge, &kMono8, 21, 12, 3},
    {2, &kHalvesConverge, &kMono16, 16, 8, 1}, {3, &kQuadrants, &kMono8, 22, 12, 1},
    {4, &kQuadrants, &kMono16, 18, 8, 1},
};

void ignoreEvent(uint32_t, uint32_t, void*) {}

class TapAcquire : public ClientTest {
protected:
    void TearDown() override
    {
        vhkd::vboard::setCameraTaps(0, 0, {});
        ClientTest::TearDown();
    }

    // The camera of `c` with the taps `taps`, not committed.
    static void describe(ZnxHandle h, const Case& c, const Taps& taps)
    {
        for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, c.width},
                            {ZNX_CAM_ACTIVE_YLENGTH, c.height},
                            {ZNX_ROI_XLENGTH, c.width},
                            {ZNX_ROI_YLENGTH, c.height},
                            {ZNX_CAM_SRC_DEPTH, c.format->pixels.depth},
                            {ZNX_BUS_FORMAT, c.format->code},
                            {ZNX_ACQ_NUM_BUFFERS, 2u},
                            {ZNX_ACQ_BLOCKING, 1u},
                            {ZNX_ACQ_IMAGES_PER_BUFFER, c.images},
                            {ZNX_CAM_HTAP_NUM, taps.htaps},
                            {ZNX_CAM_HTAP_TYPE, taps.htapType},
                            {ZNX_CAM_HTAP_DIR, taps.htapDir},
                            {ZNX_CAM_VTAP_NUM, taps.vtaps},
                            {ZNX_CAM_VTAP_TYPE, taps.vtapType},
                            {ZNX_CAM_VTAP_DIR, taps.vtapDir}})
            ASSERT_EQ(set32(h, p, v), 0) << std::hex << p;
    }

    static ZnxStatus commit(ZnxHandle h)
    {
        return ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr);
    }

    ZnxHandle openFor(const Case& c, const Taps& taps)
    {
        ZnxHandle h = open();
        describe(h, c, taps);
        vhkd::vboard::setFrameInterval(0, 0, 500000);
        return h;
    }

    static void start(ZnxHandle h)
    {
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&ignoreEvent)), 0) << lastReport();
    }

    // The next buffer handed out, judged image by image as `mode` arranges the camera of `c`, and
    // released.
    static void takeAndJudge(ZnxHandle h, const Case& c, uint32_t mode)
    {
        uint64_t out[2] = {};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ZNX_StreamRead(h, ZNX_BUFFER_GET, out) != 0 || out[0] == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no buffer delivered";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        void* object = nullptr;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &object), 0);
        const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
        const auto* data = reinterpret_cast<const uint8_t*>(out[0]);
        for (uint32_t k = 0; k < c.images; ++k)
            EXPECT_TRUE(holdsPattern(data + uint64_t(k) * pitch * c.height, mode, *c.format, c.width,
                                     c.height, pitch))
                << "image " << k << " as mode " << mode;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, object), 0);
    }

    // No frame was handed out unreordered with a report of its own.
    static void expectNoFrameReports()
    {
        for (const Report& r : reports())
            EXPECT_NE(r.function, "SXN_BufferProcess") << r.text;
    }

    // The rows of the tables below; a row that fails ends there and the next one runs.
    void fresh(const Case& c)
    {
        ZnxHandle h = openFor(c, *c.taps);
        ASSERT_EQ(commit(h), 0) << lastReport();
        EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), c.width);
        EXPECT_EQ(get32(h, ZNX_ROI_YLENGTH), c.height);
        ASSERT_NO_FATAL_FAILURE(start(h));
        for (int k = 0; k < 3; ++k)
            ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, c, c.mode));
        expectNoFrameReports();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    }

    void switchBetweenRuns(const Case& c, const Taps& before)
    {
        ZnxHandle h = openFor(c, before);
        ASSERT_EQ(commit(h), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(start(h));
        ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, c, &before == &kRight ? 17 : 0));
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        describe(h, c, *c.taps);
        ASSERT_EQ(commit(h), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(start(h));
        for (int k = 0; k < 3; ++k)
            ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, c, c.mode));
        expectNoFrameReports();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    }

    void refusedWhileRunning(const Case& c, const Taps& other, uint32_t otherMode)
    {
        ZnxHandle h = openFor(c, *c.taps);
        ASSERT_EQ(commit(h), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(start(h));
        ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, c, c.mode));
        describe(h, c, other);
        EXPECT_EQ(commit(h), ZNX_STATUS_BUSY);
        // The buffers the board fills from now on: the ring twice over.
        for (int k = 0; k < 4; ++k)
            ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, c, c.mode));
        expectNoFrameReports();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(commit(h), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(start(h));
        ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, c, otherMode));
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    }

    // A run of `bad` corrected to `goodWidth`, stopped; then `bad` is refused at the commit before
    // anything goes: started without a commit, the buffers and the reordering of the run before
    // deliver its frames again.
    void refusedAfterARun(const Case& bad, uint32_t goodWidth, const char* message)
    {
        Case good = bad;
        good.width = goodWidth;
        ZnxHandle h = openFor(good, *good.taps);
        ASSERT_EQ(commit(h), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(start(h));
        ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, good, good.mode));
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        describe(h, bad, *bad.taps);
        EXPECT_EQ(commit(h), ZNX_STATUS_BAD_PARAMETER);
        EXPECT_TRUE(reported(message)) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START_IMMEDIATELY, reinterpret_cast<void*>(&ignoreEvent)), 0)
            << lastReport();
        for (int k = 0; k < 3; ++k)
            ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, good, good.mode));
        expectNoFrameReports();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    }

    // The application's buffers of a test; freed after TearDown has closed the channels that fill them.
    std::vector<std::unique_ptr<uint8_t, decltype(&std::free)>> memory_;

    void refusedAtCommit(const Case& bad, uint32_t goodWidth, const char* message)
    {
        ZnxHandle h = openFor(bad, *bad.taps);
        EXPECT_EQ(commit(h), ZNX_STATUS_BAD_PARAMETER);
        EXPECT_TRUE(reported(message)) << lastReport();
        // Nothing to run on: the start is refused rather than frames handed out unreordered.
        EXPECT_NE(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&ignoreEvent)), 0);
        if (goodWidth == 0)
            return;
        Case good = bad;
        good.width = goodWidth;
        describe(h, good, *good.taps);
        ASSERT_EQ(commit(h), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(start(h));
        ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, good, good.mode));
        expectNoFrameReports();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    }
};

std::string caseName(const Case& c)
{
    return "mode " + std::to_string(c.mode) + ", " + c.taps->name + ", " + c.format->name + ", " +
           std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.images) +
           " images a buffer";
}

// The first commit of a freshly opened channel.
TEST_F(TapAcquire, FreshChannelDeliversEveryModeInRasterOrder)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(caseName(c));
        clearReports();
        fresh(c);
        destroyHandles(); // a row that failed half-way leaves its channel to close here
    }
}

// A run with another geometry first (no reordering, or the line mirror, whose buffers need no work
// buffer and which the board captures alike), stopped, then this one: the next run reorders as
// this one, with the work buffer it needs.
TEST_F(TapAcquire, GeometrySwitchedBetweenRunsTakesEffect)
{
    for (const Case& c : kCases) {
        for (const Taps* before : {&kLinear2, &kRight}) {
            if (before == c.taps)
                continue;
            SCOPED_TRACE(caseName(c) + ", after " + before->name);
            clearReports();
            switchBetweenRuns(c, *before);
            destroyHandles();
        }
    }
}

// Another geometry committed while the run goes on is refused as busy and changes nothing of the
// run: every later frame of it is reordered as before. Stopped, the same commit takes effect. The
// other geometry is one whose board layout is the same as far as the board is concerned (two linear
// taps beside two taps the host reorders), or another tap count.
TEST_F(TapAcquire, GeometryRefusedWhileRunningLeavesTheRunAlone)
{
    for (const Case& c : kCases) {
        const Taps& other = c.mode == 17                               ? kLinear2
                            : c.taps->htaps == 2 && c.taps->vtaps == 1 ? kLinear2
                                                                       : kRight;
        SCOPED_TRACE(caseName(c) + ", then " + other.name);
        clearReports();
        refusedWhileRunning(c, other, &other == &kRight ? 17 : 0);
        destroyHandles();
    }
}

// A geometry the reordering cannot split, or a depth the line mirror cannot move, is refused at the
// commit with a report that names it, the buffers in place left as they were; corrected, the next
// commit runs.
TEST_F(TapAcquire, GeometryTheReorderingCannotTakeIsRefusedAtCommit)
{
    const Format kRgb16{"RGB16", ZNX_BUS_FORMAT_RGB16, {3, 2, 16}};
    struct Refusal {
        Case bad;
        uint32_t goodWidth;
        const char* message;
    } refusals[] = {
        {{14, &kOffset4, &kMono8, 18, 4, 1},
         20,
         "Image width 18 does not split into the taps of processing mode 14"},
        {{16, &kOffset8, &kMono8, 20, 4, 1},
         24,
         "Image width 20 does not split into the taps of processing mode 16"},
        {{19, &kPairs8, &kMono8, 28, 4, 1},
         32,
         "Image width 28 does not split into the taps of processing mode 19"},
        {{11, &kConverge2, &kMono8, 25, 4, 1},
         24,
         "Image width 25 does not split into the taps of processing mode 11"},
        {{3, &kQuadrants, &kMono8, 9, 4, 1},
         10,
         "Image width 9 does not split into the taps of processing mode 3"},
        {{17, &kRight, &kRgb16, 16, 4, 1}, 0, "Unsupported number of bits per pixel (48)"},
    };
    for (const Refusal& f : refusals) {
        SCOPED_TRACE(f.message);
        clearReports();
        refusedAtCommit(f.bad, f.goodWidth, f.message);
        destroyHandles();
        if (f.goodWidth == 0)
            continue;
        clearReports();
        refusedAfterARun(f.bad, f.goodWidth, f.message);
        destroyHandles();
    }
}

// Buffers of the application whose lines are wider than the image. The board writes each line from
// the destination x offset, where the reordering cannot take it: refused at the commit by name (a
// start, which commits, too). With the image at the line start, every frame is reordered in place.
TEST_F(TapAcquire, ApplicationBuffersWiderThanTheImage)
{
    struct Row {
        Case c;
        uint32_t pitch, xoffset;
    } rows[] = {
        {{14, &kOffset4, &kMono8, 36, 5, 1}, 64, 8},
        {{5, &kOffset2, &kMono8, 34, 6, 2}, 48, 12},
        {{12, &kConverge2, &kMono16, 20, 4, 1}, 64, 4},
        {{17, &kRight, &kRgb8, 19, 3, 1}, 64, 4},
    };
    constexpr uint32_t kBuffers = 2;
    constexpr uint8_t kUnwritten = 0x5A;
    for (const Row& row : rows) {
        const Case& c = row.c;
        SCOPED_TRACE(caseName(c) + ", pitch " + std::to_string(row.pitch) + ", x offset " +
                     std::to_string(row.xoffset));
        clearReports();
        const uint32_t lines = c.height * c.images;
        const size_t bytes = size_t(row.pitch) * lines;
        std::vector<uint64_t> list;
        for (uint32_t i = 0; i < kBuffers; ++i) {
            memory_.emplace_back(
                static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096)), &std::free);
            std::memset(memory_.back().get(), kUnwritten, bytes);
            list.push_back(reinterpret_cast<uint64_t>(memory_.back().get()));
            list.push_back(0x100 + i);
        }
        list.insert(list.end(), {0, 0});
        ZnxHandle h = openFor(c, *c.taps);
        ASSERT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, kBuffers), 0);
        ASSERT_EQ(set32(h, ZNX_BUF_DST_XLENGTH, row.pitch), 0);
        ASSERT_EQ(set32(h, ZNX_BUF_DST_YLENGTH, lines), 0);
        ASSERT_EQ(set32(h, ZNX_ROI_DST_XOFFSET, row.xoffset), 0);
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_VIRT, list.data()), 0) << lastReport();
        ASSERT_EQ(set32(h, ZNX_DST_PTR_TYPE, ZNX_DST_PTR_USER_VIRT), 0);
        EXPECT_EQ(commit(h), ZNX_STATUS_BAD_PARAMETER);
        const std::string refusal = "Destination x offset " + std::to_string(row.xoffset) +
                                    " cannot be taken by the reordering of processing mode " +
                                    std::to_string(c.mode);
        EXPECT_TRUE(reported(refusal)) << lastReport();
        EXPECT_NE(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&ignoreEvent)), 0);

        ASSERT_EQ(set32(h, ZNX_ROI_DST_XOFFSET | ZNX_PARAM_FLAG_COMMIT, 0), 0) << lastReport();
        ASSERT_NO_FATAL_FAILURE(start(h));
        for (int k = 0; k < 3; ++k)
            ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, c, c.mode));
        expectNoFrameReports();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_UNLOCK, nullptr), 0);
        destroyHandles();
    }
}

// A commit refused by a step after the buffers' build (here a timer it cannot count) is refused
// before the buffers go: no buffers are built for values not in force, a start without a commit runs
// the ring in force with its own reordering; corrected, the next commit builds them for the new values.
TEST_F(TapAcquire, BuffersOfAFailedCommitAreNeverRun)
{
    const Case before{5, &kOffset2, &kMono8, 34, 6, 1};
    const Case wider{5, &kOffset2, &kMono8, 64, 6, 1};
    ZnxHandle h = openFor(before, *before.taps);
    ASSERT_EQ(commit(h), 0) << lastReport();
    ASSERT_NO_FATAL_FAILURE(start(h));
    ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, before, before.mode));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    clearReports();
    describe(h, wider, *wider.taps);
    ASSERT_EQ(set32(h, ZNX_TIMERA1_PERIOD, 0xFFFFFFFFu), 0);
    EXPECT_EQ(commit(h), ZNX_STATUS_OUT_OF_RANGE);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START_IMMEDIATELY, reinterpret_cast<void*>(&ignoreEvent)), 0)
        << lastReport();
    ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, before, before.mode));
    expectNoFrameReports();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(set32(h, ZNX_TIMERA1_PERIOD, 1000), 0);
    ASSERT_EQ(commit(h), 0) << lastReport();
    ASSERT_NO_FATAL_FAILURE(start(h));
    for (int k = 0; k < 3; ++k)
        ASSERT_NO_FATAL_FAILURE(takeAndJudge(h, wider, wider.mode));
    expectNoFrameReports();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

} // namespace
