// The randomized test's tap round: one application thread draws commits of camera tap geometries
// (every layout the host reorders, the straight ones, widths the taps split into and widths they do
// not, three depths), starts, stops and triggered frames on a channel in blocking mode whose camera
// sends a frame only when triggered. A small model predicts each answer: a commit that changes the
// geometry while the channel runs is refused as busy and the run goes on with the geometry in force;
// stopped, a geometry the reordering cannot split is refused (and a start then has no buffers to run
// on), any other takes effect. Every frame is judged pixel by pixel against the camera's pattern as
// the geometry in force arranges it (vh_tap_pattern.h).
#include "znx_random_tap_round.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "vh_tap_pattern.h"
#include "vh_virtual_acquisition.h"
#include "znx.h"
#include "znx_virtual_channel.h"

namespace znxtest {
// Named, not anonymous: the test program is built as one unit with the ring round.
namespace tapround {

using Clock = std::chrono::steady_clock;

// A camera's taps and the processing mode the board library reorders them with, by depth (8, 16
// and 24 bits; 0: a depth the layout does not come in).
struct Layout {
    const char* name;
    uint32_t htaps, htapType, htapDir, vtaps, vtapType, vtapDir;
    uint32_t mode[3];
};
const Layout kLayouts[] = {
    {"one tap",
     1,
     ZNX_CAM_HTAP_LINEAR,
     ZNX_CAM_HTAP_LEFT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {0, 0, 0}},
    {"two linear taps",
     2,
     ZNX_CAM_HTAP_LINEAR,
     ZNX_CAM_HTAP_LEFT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {0, 0, 0}},
    {"two offset taps",
     2,
     ZNX_CAM_HTAP_OFFSET_1,
     ZNX_CAM_HTAP_LEFT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {5, 6, 0}},
    {"two converging taps",
     2,
     ZNX_CAM_HTAP_OFFSET_1,
     ZNX_CAM_HTAP_CONVERGE,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {11, 12, 13}},
    {"four offset taps",
     4,
     ZNX_CAM_HTAP_OFFSET_1,
     ZNX_CAM_HTAP_LEFT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {14, 15, 0}},
    {"eight offset taps",
     8,
     ZNX_CAM_HTAP_OFFSET_1,
     ZNX_CAM_HTAP_LEFT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {16, 0, 0}},
    {"four taps of pairs",
     4,
     ZNX_CAM_HTAP_OFFSET_2,
     ZNX_CAM_HTAP_LEFT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {18, 0, 0}},
    {"eight taps of pairs",
     8,
     ZNX_CAM_HTAP_OFFSET_2,
     ZNX_CAM_HTAP_LEFT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {19, 0, 0}},
    {"right to left",
     1,
     ZNX_CAM_HTAP_LINEAR,
     ZNX_CAM_HTAP_RIGHT,
     1,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {17, 17, 17}},
    {"two line taps",
     1,
     ZNX_CAM_HTAP_LINEAR,
     ZNX_CAM_HTAP_LEFT,
     2,
     ZNX_CAM_VTAP_LINEAR,
     ZNX_CAM_VTAP_TOP,
     {7, 8, 0}},
    {"top and bottom halves",
     1,
     ZNX_CAM_HTAP_LINEAR,
     ZNX_CAM_HTAP_LEFT,
     2,
     ZNX_CAM_VTAP_OFFSET,
     ZNX_CAM_VTAP_TOP,
     {9, 10, 0}},
    {"halves to the centre",
     1,
     ZNX_CAM_HTAP_LINEAR,
     ZNX_CAM_HTAP_LEFT,
     2,
     ZNX_CAM_VTAP_OFFSET,
     ZNX_CAM_VTAP_CONVERGE,
     {1, 2, 0}},
    {"four quadrants",
     2,
     ZNX_CAM_HTAP_OFFSET_1,
     ZNX_CAM_HTAP_CONVERGE,
     2,
     ZNX_CAM_VTAP_OFFSET,
     ZNX_CAM_VTAP_CONVERGE,
     {3, 4, 0}},
};

struct Depth {
    uint32_t format, sourceDepth;
    vhtest::TapPixels pixels;
};
const Depth kDepths[] = {
    {ZNX_BUS_FORMAT_MONO8, 8, {1, 1, 8}},
    {ZNX_BUS_FORMAT_MONO16, 12, {1, 2, 12}},
    {ZNX_BUS_FORMAT_RGB8, 8, {3, 1, 8}},
};

// Widths that split into every layout's taps and widths that split into few of them.
const uint32_t kWidths[] = {16, 24, 40, 48, 64, 18, 20, 25, 28, 33};
const uint32_t kHeights[] = {4, 6, 8, 12};

struct Geometry {
    size_t layout = 0, depth = 0;
    uint32_t width = 64, height = 32;
    uint32_t mode() const { return kLayouts[layout].mode[depth]; }
    bool operator==(const Geometry& o) const
    {
        return layout == o.layout && depth == o.depth && width == o.width && height == o.height;
    }
    std::string name() const
    {
        return std::string(kLayouts[layout].name) + ", depth " + std::to_string(depth) + ", " +
               std::to_string(width) + " x " + std::to_string(height) + " (mode " + std::to_string(mode()) +
               ")";
    }
};

// Whether the reordering of the geometry's mode can split its images.
bool splits(const Geometry& g)
{
    return g.width % vhtest::tapWidthMultiple(g.mode()) == 0;
}

void ignoreEvent(uint32_t, uint32_t, void*) {}

struct Round {
    std::mt19937_64 rng;
    uint32_t h = 0;
    Geometry applied; // what the frames are
    bool ring = true; // buffers to run on
    bool running = false;
    std::string last;
    unsigned frames = 0, refusedBusy = 0, refusedSplit = 0, applies = 0;
    uint64_t draw(uint64_t n) { return rng() % n; }
};

uint32_t set(uint32_t h, uint32_t param, uint32_t value)
{
    uint64_t v = value;
    return ZNX_ParameterSet(h, param, &v);
}

void describe(Round& r, const Geometry& g)
{
    const Layout& l = kLayouts[g.layout];
    const Depth& d = kDepths[g.depth];
    for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, g.width},
                        {ZNX_CAM_ACTIVE_YLENGTH, g.height},
                        {ZNX_ROI_XLENGTH, g.width},
                        {ZNX_ROI_YLENGTH, g.height},
                        {ZNX_CAM_SRC_DEPTH, d.sourceDepth},
                        {ZNX_BUS_FORMAT, d.format},
                        {ZNX_CAM_HTAP_NUM, l.htaps},
                        {ZNX_CAM_HTAP_TYPE, l.htapType},
                        {ZNX_CAM_HTAP_DIR, l.htapDir},
                        {ZNX_CAM_VTAP_NUM, l.vtaps},
                        {ZNX_CAM_VTAP_TYPE, l.vtapType},
                        {ZNX_CAM_VTAP_DIR, l.vtapDir}})
        ASSERT_EQ(set(r.h, p, v), 0u) << std::hex << p;
}

uint32_t commit(Round& r)
{
    return ZNX_ParameterSet(r.h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr);
}

// A geometry drawn and committed. While the channel runs, one that differs from the geometry in
// force is refused as busy; the client then asks for the geometry in force again, so that nothing
// it asked for waits for the next pass.
void commitGeometry(Round& r)
{
    Geometry g;
    do {
        g.layout = r.draw(std::size(kLayouts));
        g.depth = r.draw(std::size(kDepths));
    } while (g.depth != 0 && g.mode() == 0 && kLayouts[g.layout].mode[0] != 0);
    g.width = r.draw(4) == 0 ? r.applied.width : kWidths[r.draw(std::size(kWidths))];
    g.height = kHeights[r.draw(std::size(kHeights))];
    if (r.draw(5) == 0)
        g = r.applied;
    r.last = "commit of " + g.name() + (r.running ? " running" : " stopped");
    ASSERT_NO_FATAL_FAILURE(describe(r, g));
    const uint32_t st = commit(r);
    if (r.running && !(g == r.applied)) {
        EXPECT_EQ(st, uint32_t(ZNX_STATUS_BUSY)) << r.last;
        ++r.refusedBusy;
        ASSERT_NO_FATAL_FAILURE(describe(r, r.applied));
        ASSERT_EQ(commit(r), 0u) << "the geometry in force asked for again, after " << r.last;
        return;
    }
    if (!r.running && !splits(g)) {
        EXPECT_EQ(st, uint32_t(ZNX_STATUS_BAD_PARAMETER)) << r.last;
        ++r.refusedSplit;
        r.ring = false;
        return;
    }
    ASSERT_EQ(st, 0u) << r.last;
    r.applied = g;
    r.ring = true;
    ++r.applies;
}

void start(Round& r)
{
    if (r.running)
        return;
    r.last = "start";
    const uint32_t st = ZNX_StreamRead(r.h, ZNX_START, reinterpret_cast<void*>(&ignoreEvent));
    if (!r.ring) {
        EXPECT_NE(st, 0u) << "a start without buffers to run on";
        return;
    }
    ASSERT_EQ(st, 0u) << "a start with " << r.applied.name();
    r.running = true;
}

void stop(Round& r)
{
    if (!r.running)
        return;
    r.last = "stop";
    ASSERT_EQ(ZNX_StreamRead(r.h, ZNX_STOP, nullptr), 0u);
    r.running = false;
}

// A triggered frame, got, judged as the geometry in force arranges the camera's pattern, released.
void frame(Round& r)
{
    if (!r.running)
        return;
    r.last = "frame of " + r.applied.name();
    ASSERT_EQ(ZNX_StreamRead(r.h, ZNX_SWTRIG, nullptr), 0u);
    uint64_t out[2] = {};
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (ZNX_StreamRead(r.h, ZNX_BUFFER_GET, out) != 0 || out[0] == 0) {
        ASSERT_LT(Clock::now(), deadline) << "no buffer delivered: " << r.last;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void* object = nullptr;
    ASSERT_EQ(ZNX_StreamRead(r.h, ZNX_BUFFER_OBJECT_GET, &object), 0u);
    uint64_t pitch = 0;
    ASSERT_EQ(ZNX_ParameterGet(r.h, ZNX_BUF_DST_XLENGTH, &pitch), 0u);
    const Geometry& g = r.applied;
    EXPECT_EQ(vhtest::tapPatternMismatch(reinterpret_cast<const uint8_t*>(out[0]), g.mode(),
                                         kDepths[g.depth].pixels, g.width, g.height, pitch),
              "")
        << r.last;
    ++r.frames;
    ASSERT_EQ(ZNX_StreamRead(r.h, ZNX_BUFFER_RELEASE, object), 0u);
}

} // namespace tapround

void runTapRound(uint64_t seed)
{
    using namespace tapround;
    SCOPED_TRACE("tap round, seed " + std::to_string(seed));
    tapround::Round r;
    r.rng.seed(seed * 0xD1B54A32D192ED03ull + 7);
    struct Closer {
        tapround::Round& r;
        ~Closer()
        {
            if (r.h != 0)
                ZNX_Destroy(&r.h);
        }
    } closer{r};
    ZnxHandle h = 0;
    ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(h, ZNX_CHANNEL_NUMBER_1));
    r.h = h;
    ASSERT_NO_FATAL_FAILURE(SetTriggeredBlockingCamera(r.h, 2));
    ASSERT_NO_FATAL_FAILURE(describe(r, r.applied));
    ASSERT_EQ(
        set(r.h, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_BUFFER_READY),
        0u);
    const int steps = 60 + int(r.draw(60));
    for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
        switch (r.draw(8)) {
        case 0:
        case 1:
        case 2:
            commitGeometry(r);
            break;
        case 3:
            start(r);
            break;
        case 4:
            stop(r);
            break;
        default:
            frame(r);
            break;
        }
    }
    stop(r);
    std::fprintf(
        stderr,
        "  tap round: %d steps, %u geometries applied, %u refused as busy, %u as unsplit, %u frames\n", steps,
        r.applies, r.refusedBusy, r.refusedSplit, r.frames);
}

} // namespace znxtest
