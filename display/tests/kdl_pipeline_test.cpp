// The drawing pipeline on the test display: what each format, zoom and mode shows, captured from
// the screen and compared pixel for pixel with references computed from the same raw bytes.
#include "kdl_test_support.h"

#include <znx_ids.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>

using namespace kdltest;
using gfxtest::differingPixels;
using gfxtest::run;

namespace {

struct Format {
    const char* name;
    uint32_t code;
};

const Format kMono8{"Mono8", ZNX_BUS_FORMAT_MONO8}, kMono16{"Mono16", ZNX_BUS_FORMAT_MONO16},
    kRgb8{"RGB8", ZNX_BUS_FORMAT_RGB8}, kBgr8{"BGR8", ZNX_BUS_FORMAT_BGR8},
    kRgba8{"RGBA8", ZNX_BUS_FORMAT_RGBA8}, kMono12p{"Mono12p", ZNX_BUS_FORMAT_MONO12P},
    kBayerRg8{"BayerRG8", ZNX_BUS_FORMAT_BAYER_RG8}, kBay12{"BAY12", ZNX_DST_FORMAT_BAY12};

// Random bytes; 16-bit BAY12 samples stay within 12 bits.
std::vector<uint8_t> rawBytes(const Format& f, uint32_t w, uint32_t h, uint32_t seed)
{
    size_t line = w;
    if (f.code == ZNX_BUS_FORMAT_MONO16 || f.code == ZNX_DST_FORMAT_BAY12)
        line = size_t(w) * 2;
    else if (f.code == ZNX_BUS_FORMAT_RGB8 || f.code == ZNX_BUS_FORMAT_BGR8)
        line = size_t(w) * 3;
    else if (f.code == ZNX_BUS_FORMAT_RGBA8)
        line = size_t(w) * 4;
    else if (f.code == ZNX_BUS_FORMAT_MONO12P)
        line = (size_t(w) * 3 + 1) / 2;
    std::vector<uint8_t> v(line * h);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    if (f.code == ZNX_DST_FORMAT_BAY12)
        for (size_t i = 1; i < v.size(); i += 2)
            v[i] &= 0x0F;
    return v;
}

struct Case {
    const char* what;
    Format format;
    uint32_t width, height;
    int32_t zoom;
    int32_t panX, panY; // the scroll position (displayed pixels) of the capture
    bool whole, stretch;
    uint32_t backEnd;
    int32_t scale; // the scale the display must draw with
    int stretchBy; // whole image stretched: the whole factor it gives
    int interior;  // pixels left out along each edge (mosaics: the demosaicing's edges)
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

std::string dims(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// The client area the cases are worked out for.
constexpr int kClientWidth = 960, kClientHeight = 768;

class KdlPipeline : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(KdlPipeline, ShowsWhatTheReferenceComputes)
{
    KDL_REQUIRE_DISPLAY();
    const Case& c = GetParam();
    Library lib(c.backEnd);
    ASSERT_EQ(lib.status(), KDL_OK);
    vhtest::ScopedTempDir dir("kdlpipe");
    Image image(c.width, c.height, c.format.code, rawBytes(c.format, c.width, c.height, c.width + c.zoom));
    {
        std::ofstream raw(dir.path() / "image.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(image.pixels().data()),
                  static_cast<std::streamsize>(image.pixels().size()));
    }
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    // The cases' scales, scroll ranges and stretch factors are those of this client size (the
    // window's first size on a 1280 x 1024 screen), whatever the screen.
    ASSERT_TRUE(resizeClient(d.window(), kClientWidth, kClientHeight));
    ASSERT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, c.zoom), KDL_OK);
    ASSERT_EQ(d.set(KDL_DISPLAY_STRETCH, uint32_t(c.stretch)), KDL_OK);
    ASSERT_EQ(d.set(KDL_DISPLAY_WHOLE_IMAGE, uint32_t(c.whole)), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    // GDI draws a whole grey image stretched straight from its pixels: no buffer, no callback.
    const bool direct = c.stretch && c.backEnd == KDL_GRAPHICS_GDI && c.format.code == ZNX_BUS_FORMAT_MONO8;
    if (direct) {
        d.redraw(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(d.drawings().count, 0);
    } else {
        ASSERT_TRUE(d.settle());
        EXPECT_EQ(d.drawings().scale, c.scale);
    }
    if (c.panX || c.panY) {
        // Scrolled from where the zoom left the view to the position asked for.
        const auto start = d.get<std::array<uint32_t, 2>>(KDL_DISPLAY_SCROLL_POSITION);
        int32_t pan[2] = {int32_t(start[0]) - c.panX, int32_t(start[1]) - c.panY};
        ASSERT_EQ(KDL_DisplayParameterSet(d.handle(), KDL_DISPLAY_PAN, pan), KDL_OK);
    }
    if (!direct) {
        ASSERT_TRUE(d.settle());
    }
    const auto scroll = d.get<std::array<uint32_t, 2>>(KDL_DISPLAY_SCROLL_POSITION);
    EXPECT_EQ(scroll[0], uint32_t(c.panX));
    EXPECT_EQ(scroll[1], uint32_t(c.panY));

    int cw, ch;
    clientSize(d.window(), cw, ch);
    const std::string shot = (dir.path() / "shot.png").string(), ref = (dir.path() / "ref.png").string();
    ASSERT_TRUE(gfxtest::captureRegion(d.window(), cw, ch, shot));
    const std::string script = (vhtest::sourceDir() / "display/tests/kdl_reference.py").string();
    ASSERT_EQ(run("/usr/bin/python3 '" + script + "' '" + (dir.path() / "image.raw").string() + "' '" + ref +
                  "' --format " + c.format.name + " --size " + dims(c.width, c.height) + " --client " +
                  dims(cw, ch) + " --scale " + std::to_string(c.scale) + " --scroll " +
                  std::to_string(scroll[0]) + "," + std::to_string(scroll[1]) + " --stretch " +
                  std::to_string(c.stretchBy)),
              0);
    std::string a = shot, b = ref;
    if (c.interior) {
        // Compare the inside of the drawn image only.
        const int vw = std::min<int>(cw, int(c.width) - c.panX),
                  vh = std::min<int>(ch, int(c.height) - c.panY);
        ASSERT_GT(vw, 2 * c.interior);
        ASSERT_GT(vh, 2 * c.interior);
        const std::string crop = " -crop " + dims(vw - 2 * c.interior, vh - 2 * c.interior) + "+" +
                                 std::to_string(c.interior) + "+" + std::to_string(c.interior) + " +repage ";
        a = shot + ".in.png";
        b = ref + ".in.png";
        ASSERT_EQ(run("convert '" + shot + "'" + crop + "'png24:" + a + "'"), 0);
        ASSERT_EQ(run("convert '" + ref + "'" + crop + "'png24:" + b + "'"), 0);
    }
    EXPECT_EQ(differingPixels(a, b), 0) << "kept in " << dir.str();
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
    if (::testing::Test::HasFailure())
        run("cp -r '" + dir.str() + "' /tmp/ 2>/dev/null");
}

constexpr uint32_t D3D = KDL_GRAPHICS_D3D9, GDI = KDL_GRAPHICS_GDI;

INSTANTIATE_TEST_SUITE_P(
    FormatsAndZooms, KdlPipeline,
    ::testing::Values(
        // what, format, size, zoom, pan, whole, stretch, back end, scale, stretch factor, interior
        Case{"Mono8_1to1", kMono8, 400, 300, 0, 0, 0, false, false, D3D, 0, 0, 0},
        Case{"Mono8_x2", kMono8, 400, 300, 1, 0, 0, false, false, D3D, 2, 0, 0},
        Case{"Mono8_half", kMono8, 400, 300, -1, 0, 0, false, false, D3D, -2, 0, 0},
        Case{"Mono8_quarter", kMono8, 401, 303, -2, 0, 0, false, false, D3D, -4, 0, 0},
        Case{"Mono8_GDI_x2", kMono8, 400, 300, 1, 0, 0, false, false, GDI, 2, 0, 0},
        Case{"Mono16_1to1", kMono16, 400, 300, 0, 0, 0, false, false, D3D, 0, 0, 0},
        Case{"Mono16_half", kMono16, 400, 300, -1, 0, 0, false, false, D3D, -2, 0, 0},
        Case{"RGB8_1to1", kRgb8, 400, 300, 0, 0, 0, false, false, D3D, 0, 0, 0},
        Case{"RGB8_x2", kRgb8, 400, 300, 1, 0, 0, false, false, GDI, 2, 0, 0},
        Case{"BGR8_quarter", kBgr8, 400, 300, -2, 0, 0, false, false, D3D, -4, 0, 0},
        Case{"RGBA8_1to1", kRgba8, 400, 300, 0, 0, 0, false, false, D3D, 0, 0, 0},
        // Packed data drawn from 0, 1 and 2 pixels into a packing group, then unpacked and reduced.
        Case{"Mono12p_from2", kMono12p, 1001, 300, 0, 2, 0, false, false, D3D, 0, 0, 0},
        Case{"Mono12p_from3", kMono12p, 1001, 300, 0, 3, 0, false, false, D3D, 0, 0, 0},
        Case{"Mono12p_x2_from5", kMono12p, 1001, 300, 1, 5, 0, false, false, D3D, 2, 0, 0},
        Case{"Mono8_x2_from5", kMono8, 640, 300, 1, 5, 0, false, false, GDI, 2, 0, 0},
        Case{"Mono12p_half", kMono12p, 1001, 300, -1, 0, 0, false, false, D3D, -2, 0, 0},
        Case{"BayerRG8_odd_origin", kBayerRg8, 1001, 801, 0, 3, 1, false, false, D3D, 0, 0, 2},
        Case{"BAY12_from_odd", kBay12, 1001, 300, 0, 3, 0, false, false, D3D, 0, 0, 0},
        Case{"BAY12_half", kBay12, 400, 300, -1, 0, 0, false, false, D3D, -2, 0, 0},
        Case{"BAY12_x2_from3", kBay12, 1001, 300, 1, 3, 0, false, false, D3D, 2, 0, 0},
        Case{"Whole_magnifies", kMono8, 400, 300, 0, 0, 0, true, false, D3D, 2, 0, 0},
        Case{"Whole_reduces", kRgb8, 2000, 1500, 0, 0, 0, true, false, GDI, -4, 0, 0},
        Case{"Whole_stretch_D3D", kRgb8, 320, 256, 0, 0, 0, true, true, D3D, 0, 3, 0},
        Case{"Whole_stretch_GDI", kRgb8, 320, 256, 0, 0, 0, true, true, GDI, 0, 3, 0},
        Case{"Whole_stretch_GDI_grey", kMono8, 320, 256, 0, 0, 0, true, true, GDI, 0, 3, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

namespace {

// Differing pixels between a region of a capture and one colour.
long regionAgainstColour(const std::string& shot, int x, int y, int w, int h, const std::string& colour,
                         const std::string& dir)
{
    const std::string region = dir + "/region.png", plain = dir + "/plain.png";
    if (run("convert '" + shot + "' -crop " + dims(w, h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
            " +repage 'png24:" + region + "'") != 0 ||
        run("convert -size " + dims(w, h) + " 'xc:" + colour + "' 'png24:" + plain + "'") != 0)
        return -1;
    return differingPixels(region, plain);
}

class KdlDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDL_REQUIRE_DISPLAY();
        lib_ = std::make_unique<Library>(KDL_GRAPHICS_D3D9);
        ASSERT_EQ(lib_->status(), KDL_OK);
    }
    std::unique_ptr<Library> lib_;
    vhtest::ScopedTempDir dir_{"kdldraw"};
};

} // namespace

TEST_F(KdlDrawing, WithoutAnImageTheClientIsGrey)
{
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    // The first paint wakes the display: wait until the window shows what it drew.
    long differing = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            int cw = 0, ch = 0;
            clientSize(d.window(), cw, ch);
            const std::string shot = dir_.str() + "/shot.png";
            differing = gfxtest::captureRegion(d.window(), cw, ch, shot)
                            ? regionAgainstColour(shot, 0, 0, cw, ch, "#404040", dir_.str())
                            : -1;
            return differing == 0;
        },
        30000))
        << differing << " pixels are not the background grey";
}

TEST_F(KdlDrawing, TheDrawCallbackDrawsOverTheImage)
{
    Image image(400, 300, ZNX_BUS_FORMAT_MONO8, rawBytes(kMono8, 400, 300, 5));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    d.drawings().draw = [](uint8_t* pixels, uint32_t, uint32_t, uint32_t stride) {
        for (uint32_t y = 20; y < 50; ++y)
            for (uint32_t x = 10; x < 60; ++x)
                reinterpret_cast<uint32_t*>(pixels + y * stride)[x] = 0x00FF0000; // red in BGRX
    };
    ASSERT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, 0), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(d.drawings().width, 400u);
    EXPECT_EQ(d.drawings().height, 300u);
    EXPECT_EQ(d.drawings().stride, uint32_t(vhgfx::GetSystemMetrics(vhgfx::SM_CXVIRTUALSCREEN)) * 4);
    EXPECT_EQ(d.drawings().scale, 0);
    // The whole-image scale this client would give (zoom units): 400 x 300 in 960 x 768 doubles.
    EXPECT_EQ(d.get<int32_t>(KDL_DISPLAY_WHOLE_IMAGE_ZOOM_FACTOR), 1);
    int cw, ch;
    clientSize(d.window(), cw, ch);
    const std::string shot = dir_.str() + "/shot.png";
    ASSERT_TRUE(gfxtest::captureRegion(d.window(), cw, ch, shot));
    EXPECT_EQ(regionAgainstColour(shot, 10, 20, 50, 30, "#FF0000", dir_.str()), 0);
    EXPECT_NE(regionAgainstColour(shot, 60, 20, 50, 30, "#FF0000", dir_.str()), 0);
    // At scale 2 the callback gets the magnified picture's visible size.
    ASSERT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, 1), KDL_OK);
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(d.drawings().scale, 2);
    EXPECT_EQ(d.drawings().width, 800u);
    EXPECT_EQ(d.drawings().height, 600u);
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

TEST_F(KdlDrawing, EachImageReplacesAllThatTheLastOneShowed)
{
    // Images in a row redraw only what changed: a new picture of the same size covers the old one
    // whole, and a smaller one leaves background where the larger one was.
    struct Step {
        uint32_t width, height;
        uint8_t grey;
    } steps[] = {{400, 300, 0x20}, {400, 300, 0xC0}, {200, 100, 0xFF}, {200, 100, 0x80}};
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    ASSERT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, 0), KDL_OK);
    const std::string shot = dir_.str() + "/shot.png";
    for (const Step& step : steps) {
        SCOPED_TRACE(dims(step.width, step.height) + " grey " + std::to_string(step.grey));
        Image image(step.width, step.height, ZNX_BUS_FORMAT_MONO8,
                    std::vector<uint8_t>(size_t(step.width) * step.height, step.grey));
        ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
        ASSERT_TRUE(d.settle());
        int cw, ch;
        clientSize(d.window(), cw, ch);
        ASSERT_GT(cw, 400);
        ASSERT_GT(ch, 300);
        ASSERT_TRUE(gfxtest::captureRegion(d.window(), cw, ch, shot));
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", step.grey, step.grey, step.grey);
        EXPECT_EQ(regionAgainstColour(shot, 0, 0, step.width, step.height, colour, dir_.str()), 0);
        EXPECT_EQ(regionAgainstColour(shot, step.width, 0, cw - step.width, ch, "#404040", dir_.str()), 0);
        EXPECT_EQ(
            regionAgainstColour(shot, 0, step.height, step.width, ch - step.height, "#404040", dir_.str()),
            0);
        KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
    }
}

TEST_F(KdlDrawing, ATextureLimitStopsDrawingUntilLifted)
{
    Image image(400, 300, ZNX_BUS_FORMAT_MONO8, rawBytes(kMono8, 400, 300, 6));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    ASSERT_TRUE(d.settle());
    auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey);
    key->setDword("MaxTextureWidth", 100);
    // Stretching asks for new graphics buffers: they cannot be made, and nothing is presented.
    ASSERT_EQ(d.set(KDL_DISPLAY_STRETCH, 1u), KDL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int before = d.drawings().count;
    EXPECT_FALSE(d.redraw(2000));
    EXPECT_EQ(d.drawings().count, before);
    key->setDword("MaxTextureWidth", 16384);
    EXPECT_TRUE(d.redraw());
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

namespace {

class KdlZoomRange : public ::testing::TestWithParam<uint32_t> {};

} // namespace

// The zoom factor is the drawing's scale halved: a factor whose scale (twice the factor) is no 32-bit
// number is refused with the range and changes nothing, and the extremes that are taken draw, in both
// back ends. The largest magnification spreads one image pixel over the whole client; a reduction that
// leaves less than one pixel of the image shows the background.
TEST_P(KdlZoomRange, FactorsBeyondTheScaleAreRefusedAndTheExtremesDraw)
{
    KDL_REQUIRE_DISPLAY();
    Library lib(GetParam());
    ASSERT_EQ(lib.status(), KDL_OK);
    vhtest::ScopedTempDir dir("kdlzoom");
    std::vector<uint8_t> pixels(400 * 300, 0x90);
    pixels[0] = 0xF0; // the first pixel, which the largest magnification shows
    Image image(400, 300, ZNX_BUS_FORMAT_MONO8, pixels);
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    ASSERT_TRUE(resizeClient(d.window(), kClientWidth, kClientHeight));
    ASSERT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, int32_t(1)), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    ASSERT_TRUE(d.settle());
    constexpr int32_t kLargest = INT32_MAX / 2; // scale 2147483646
    struct Row {
        int32_t zoom;
        bool taken;
        const char* shows; // "image": the draw callback sees the scale; else the client's one colour
    };
    const Row rows[] = {
        {INT32_MAX, false, ""},     {INT32_MIN, false, ""},      {kLargest + 1, false, ""},
        {-kLargest - 1, false, ""}, {kLargest, true, "#F0F0F0"}, {-kLargest, true, "#404040"},
        {0, true, "image"},         {-1, true, "image"},         {-3, true, "image"},
        {2, true, "image"},         {-151, true, "#404040"},     {-150, true, "image"},
    };
    int32_t current = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE("zoom " + std::to_string(row.zoom));
        const etKDLStat status = d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, row.zoom);
        if (!row.taken) {
            EXPECT_EQ(status, KDL_ERROR_FAILED);
            const LastError e = lastError();
            EXPECT_EQ(e.status, KDL_ERROR_FAILED);
            EXPECT_EQ(message(e.text), "Invalid zoom factor " + std::to_string(row.zoom) +
                                           ": the zoom factor must lie between -1073741823 and 1073741823.");
            EXPECT_EQ(d.get<int32_t>(KDL_DISPLAY_XY_ZOOM_FACTOR), current) << "nothing changed";
            EXPECT_TRUE(d.settle());
            EXPECT_EQ(d.drawings().scale, 2 * current);
            continue;
        }
        ASSERT_EQ(status, KDL_OK);
        current = row.zoom;
        EXPECT_EQ(d.get<int32_t>(KDL_DISPLAY_XY_ZOOM_FACTOR), row.zoom);
        if (std::string(row.shows) == "image") {
            EXPECT_TRUE(waitFor([&] { return d.redraw() && d.drawings().scale == 2 * row.zoom; }));
            continue;
        }
        // One colour over the whole client, once the drawing of this scale is on the screen.
        int cw = 0, ch = 0;
        clientSize(d.window(), cw, ch);
        long differing = -1;
        const std::string shot = dir.str() + "/shot.png";
        EXPECT_TRUE(waitFor(
            [&] {
                int32_t pan[2] = {0, 0};
                KDL_DisplayParameterSet(d.handle(), KDL_DISPLAY_PAN, pan);
                differing = gfxtest::captureRegion(d.window(), cw, ch, shot)
                                ? regionAgainstColour(shot, 0, 0, cw - 32, ch - 32, row.shows, dir.str())
                                : -1;
                return differing == 0;
            },
            30000))
            << differing << " pixels differ from " << row.shows;
    }
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

// Pans add up until a drawing takes them: held off by the display lock, sums past a 32-bit number
// reach as far as one would (they wrapped, or aborted an UBSan build), and the drawing that takes them
// keeps the scroll positions in a bar's range.
TEST_P(KdlZoomRange, PansThatAddUpPastA32BitNumberSaturate)
{
    KDL_REQUIRE_DISPLAY();
    Library lib(GetParam());
    ASSERT_EQ(lib.status(), KDL_OK);
    Image image(400, 300, ZNX_BUS_FORMAT_MONO8, std::vector<uint8_t>(400 * 300, 0x90));
    Display d;
    ASSERT_EQ(d.initStatus(), KDL_OK);
    ASSERT_TRUE(resizeClient(d.window(), kClientWidth, kClientHeight));
    ASSERT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, INT32_MAX / 2), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    ASSERT_TRUE(d.settle());
    struct Row {
        std::array<int32_t, 2> first, second, pending;
    };
    const Row rows[] = {
        {{INT32_MAX, INT32_MIN}, {1, -1}, {INT32_MAX, INT32_MIN}},
        {{INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX}},
        {{-1577379436, 5}, {-627171350, -5}, {INT32_MIN, 0}},
        {{INT32_MAX, -3}, {-1, 3}, {INT32_MAX - 1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.first[0]) + " + " + std::to_string(row.second[0]));
        // The drawing waits while the lock is held, so both pans are pending together.
        uint32_t locked = 0;
        ASSERT_TRUE(waitFor([&] { return KDL_TryLock(d.handle(), &locked) == KDL_OK && locked == 1; }));
        std::array<int32_t, 2> first = row.first, second = row.second;
        EXPECT_EQ(KDL_DisplayParameterSet(d.handle(), KDL_DISPLAY_PAN, first.data()), KDL_OK);
        EXPECT_EQ(KDL_DisplayParameterSet(d.handle(), KDL_DISPLAY_PAN, second.data()), KDL_OK);
        EXPECT_EQ(d.get<decltype(first)>(KDL_DISPLAY_PAN), row.pending);
        uint32_t released = 0;
        ASSERT_EQ(KDL_Unlock(d.handle(), &released), KDL_OK);
        ASSERT_TRUE(d.settle());
        const auto position = d.get<std::array<uint32_t, 2>>(KDL_DISPLAY_SCROLL_POSITION);
        EXPECT_LE(position[0], uint32_t(INT32_MAX));
        EXPECT_LE(position[1], uint32_t(INT32_MAX));
    }
    KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
}

// Zoom factors (taken and refused), pans, anchors, whole-image switches and scroll-bar actions from
// several threads on two linked displays that draw meanwhile: every zoom call takes the factor or
// refuses it with status 11, every other call succeeds, the scroll positions stay in a bar's range,
// and both displays draw on afterwards. VH_KDL_ZOOM_SECONDS makes the run longer, VH_KDL_ZOOM_SEED
// replays the seed that a failure shows.
TEST_P(KdlZoomRange, ExtremesFromSeveralThreadsOnLinkedDisplays)
{
    KDL_REQUIRE_DISPLAY();
    Library lib(GetParam());
    ASSERT_EQ(lib.status(), KDL_OK);
    Image image(400, 300, ZNX_BUS_FORMAT_MONO8, std::vector<uint8_t>(400 * 300, 0x90));
    Display a, b;
    ASSERT_EQ(a.initStatus(), KDL_OK);
    ASSERT_EQ(b.initStatus(), KDL_OK);
    ASSERT_EQ(a.set(KDL_DISPLAY_SCROLL_LINK, b.handle()), KDL_OK);
    ASSERT_EQ(b.set(KDL_DISPLAY_SCROLL_LINK, a.handle()), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(a.handle(), image.handle(), nullptr), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(b.handle(), image.handle(), nullptr), KDL_OK);
    constexpr int32_t kLargest = INT32_MAX / 2;
    const int32_t zooms[] = {kLargest, -kLargest,    kLargest - 1, -kLargest + 1, 0,         1,        -1, 5,
                             -151,     kLargest / 2, kLargest + 1, -kLargest - 1, INT32_MAX, INT32_MIN};
    const char* seconds = std::getenv("VH_KDL_ZOOM_SECONDS");
    const auto runFor = std::chrono::seconds(seconds ? std::max(1, std::atoi(seconds)) : 2);
    const char* replay = std::getenv("VH_KDL_ZOOM_SEED");
    const uint32_t seed =
        replay ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(seed + t);
            while (!stop) {
                Display& d = (rng() & 1) ? a : b;
                switch (rng() % 5) {
                case 0: {
                    const int32_t zoom = zooms[rng() % std::size(zooms)];
                    const bool inRange = zoom >= -kLargest && zoom <= kLargest;
                    wrong += d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, zoom) != (inRange ? KDL_OK : KDL_ERROR_FAILED);
                    break;
                }
                case 1: {
                    int32_t pan[2] = {int32_t(rng()), int32_t(rng())};
                    wrong += KDL_DisplayParameterSet(d.handle(), KDL_DISPLAY_PAN, pan) != KDL_OK;
                    break;
                }
                case 2:
                    wrong += d.set(KDL_DISPLAY_ZOOM_ANCHOR, uint64_t(rng()) << 32 | rng()) != KDL_OK;
                    break;
                case 3:
                    vhgfx::PostMessage(d.window(), rng() & 1 ? vhgfx::WM_HSCROLL : vhgfx::WM_VSCROLL,
                                       rng() % 8, 0);
                    break;
                default:
                    wrong += d.set(KDL_DISPLAY_WHOLE_IMAGE, uint32_t(rng() % 4 == 0)) != KDL_OK;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                for (Display* each : {&a, &b}) {
                    const auto position = each->get<std::array<uint32_t, 2>>(KDL_DISPLAY_SCROLL_POSITION);
                    wrong += position[0] > uint32_t(INT32_MAX) || position[1] > uint32_t(INT32_MAX);
                }
            }
        });
    std::this_thread::sleep_for(runFor);
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    // A zoom that shows some of the image (a reduction below one pixel shows only the background,
    // which no draw callback sees).
    for (Display* each : {&a, &b}) {
        EXPECT_EQ(each->set(KDL_DISPLAY_WHOLE_IMAGE, 0u), KDL_OK);
        EXPECT_EQ(each->set(KDL_DISPLAY_XY_ZOOM_FACTOR, 1), KDL_OK);
        EXPECT_TRUE(each->settle());
    }
    KDL_DisplayImageSet(a.handle(), nullptr, nullptr);
    KDL_DisplayImageSet(b.handle(), nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, KdlZoomRange, ::testing::Values(KDL_GRAPHICS_D3D9, KDL_GRAPHICS_GDI),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == KDL_GRAPHICS_D3D9 ? "D3D9" : "GDI");
                         });

// A Bayer image is drawn from whole 2x2 tiles: one of a single row or column is refused when set,
// never taken and left undrawn; the smallest one taken is drawn on both back ends, in every mode.
TEST_F(KdlDrawing, BayerImagesBelowOneTileAreRefusedAndOneTileIsDrawn)
{
    struct Row {
        const char* what;
        uint32_t width, height, format;
        bool taken;
    } rows[] = {{"1x1 BayerRG8", 1, 1, ZNX_BUS_FORMAT_BAYER_RG8, false},
                {"1x3 BayerGB8", 1, 3, ZNX_BUS_FORMAT_BAYER_GB8, false},
                {"3x1 BayerRG8", 3, 1, ZNX_BUS_FORMAT_BAYER_RG8, false},
                {"2x2 BayerRG8", 2, 2, ZNX_BUS_FORMAT_BAYER_RG8, true}};
    for (const uint32_t backEnd : {KDL_GRAPHICS_D3D9, KDL_GRAPHICS_GDI}) {
        lib_.reset();
        lib_ = std::make_unique<Library>(backEnd);
        ASSERT_EQ(lib_->status(), KDL_OK);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (backEnd == KDL_GRAPHICS_GDI ? " GDI" : " D3D9"));
            Image image(row.width, row.height, row.format, std::vector<uint8_t>(16, 0x07));
            Display d;
            ASSERT_EQ(d.initStatus(), KDL_OK);
            KDL_IMAGE_HANDLE previous = nullptr;
            if (!row.taken) {
                EXPECT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), &previous), KDL_ERROR_FAILED);
                EXPECT_EQ(message(lastError().text), "A Bayer image needs at least 2x2 pixels.");
                EXPECT_EQ(previous, image.handle());
                continue;
            }
            ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), &previous), KDL_OK);
            for (const int32_t zoom : {0, 1, -1}) {
                ASSERT_EQ(d.set(KDL_DISPLAY_XY_ZOOM_FACTOR, zoom), KDL_OK);
                EXPECT_TRUE(d.redraw()) << "zoom " << zoom;
            }
            ASSERT_EQ(d.set(KDL_DISPLAY_WHOLE_IMAGE, uint32_t{1}), KDL_OK);
            EXPECT_TRUE(d.redraw()) << "whole image";
            KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
        }
    }
}
