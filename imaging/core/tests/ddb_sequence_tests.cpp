// Strip sequences of the device-bitmap path: the graphics objects a display holds only while a sequence runs,
// the calls between strips that leave a sequence as it was, displays on threads of their own, images that no
// device bitmap holds, and calls of every kind in any order on two displays (VH_KRT_DDB_SEED replays one
// seed, VH_KRT_DDB_SECONDS runs seeds for that long).
#include "display_test_support.h"
#include "krt_convert.h"
#include "krt_display.h"
#include "krt_test_support.h"
#include "vh_memory_cap.h"
#include "vh_own_process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>

using krttest::Window;

namespace {

class DeviceBitmap : public krttest::Display {
protected:
    static tKRT_Display* displayRecord(uint32_t d)
    {
        void* p = nullptr;
        EXPECT_EQ(0u, KRT_Display_ParameterGetPtr(d, KRT_DISP_RECORD, &p));
        return static_cast<tKRT_Display*>(p);
    }

    // The graphics objects the display's record holds, by name; empty when it holds none.
    static std::string held(uint32_t d)
    {
        const tKRT_Display* r = displayRecord(d);
        std::string names;
        if (r->hMemDC)
            names += " memory-context";
        if (r->hBitmap)
            names += " bitmap";
        if (r->hPrevious)
            names += " previous-object";
        if (r->hDC)
            names += " context";
        return names;
    }
};

// A display holds a memory context, a bitmap and the window's context only while a sequence runs: every way a
// sequence ends lets them go, and a call that starts none takes none.
TEST_F(DeviceBitmap, ObjectsLiveOnlyWithASequence)
{
    Window window(130, 100);
    const uint32_t d = initialised(window.hwnd());
    const uint32_t rgb = picture(120, 90, path("x.ppm"));
    struct Row {
        const char* what;
        bool begun; // the row's call comes after the first of three strips
        std::function<void(uint32_t image)> call;
    };
    const Row rows[] = {
        {"its last strip", true,
         [&](uint32_t x) {
             ASSERT_EQ(0u, ddbStrip(d, x, 1, 30));
             ASSERT_EQ(0u, ddbStrip(d, x, 2, 30));
         }},
        {"a reset", true, [&](uint32_t x) { EXPECT_EQ(0u, KRT_display_DDB(d, x, KRT_STRIP_RESET)); }},
        {"a reset naming no image", true,
         [&](uint32_t) { EXPECT_EQ(0u, KRT_display_DDB(d, 60000, KRT_STRIP_RESET)); }},
        {"its image destroyed", true, [&](uint32_t x) { KRT_image_destroy(x); }},
        {"its image destroyed after the display was initialised again", true,
         [&](uint32_t x) {
             ASSERT_EQ(0u, KRT_display_init(d, window.hwnd()));
             ASSERT_EQ(0u, ddbStrip(d, x, 1, 30)); // takes the window's context again
             KRT_image_destroy(x);
         }},
        {"a call in mode 0", false, [&](uint32_t x) { EXPECT_EQ(0u, KRT_display_DDB(d, x, 0)); }},
        {"a call in mode 5", false, [&](uint32_t x) { EXPECT_EQ(0u, KRT_display_DDB(d, x, 5)); }},
        {"a reset with no sequence", false,
         [&](uint32_t x) { EXPECT_EQ(0u, KRT_display_DDB(d, x, KRT_STRIP_RESET)); }},
        {"a strip refused: described beyond its buffer", false,
         [&](uint32_t x) { EXPECT_EQ(0x10050000u, ddbStrip(d, x, 0, 200)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t x = screenFormat(rgb);
        if (row.begun) {
            ASSERT_EQ(0u, ddbStrip(d, x, 0, 30));
            EXPECT_EQ(" memory-context bitmap context", held(d)); // a memory context starts with no bitmap
        }
        row.call(x);
        EXPECT_EQ("", held(d));
        KRT_image_destroy(x);
    }
}

// Calls between the strips of a sequence that leave it as it was: refused ones, other paths and displays, and
// changes of the display or the image that keep what the sequence was set up for. The last strip shows the
// image whole, and the display holds nothing after it.
TEST_F(DeviceBitmap, SequencesGoOnPastCallsThatLeaveThem)
{
    Window window(130, 100), other(130, 100);
    ASSERT_EQ(0, gfxtest::run("xdotool windowmove --sync " + std::to_string(other.hwnd()) + " 160 10"));
    const uint32_t d = initialised(window.hwnd()), e = initialised(other.hwnd());
    const uint32_t rgb = picture(120, 90, path("x.ppm"));
    const uint32_t x = screenFormat(rgb);
    const uint32_t y = screenFormat(picture(96, 72, path("y.ppm")));
    const uint32_t dib = dibOf(picture(40, 30, path("dib.ppm")));
    struct Row {
        const char* what;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"a call in no known mode", [&] { EXPECT_EQ(0u, KRT_display_DDB(d, x, 0)); }},
        {"a strip refused for the display's type",
         [&] {
             KRT_display_set_parameter(d, KRT_DISP_PARAM_TYPE, 0);
             EXPECT_EQ(0x10070000u, ddbStrip(d, x, 1, 30));
             KRT_display_set_parameter(d, KRT_DISP_PARAM_TYPE, KRT_BGRX32);
         }},
        {"a strip refused: described beyond its buffer",
         [&] { EXPECT_EQ(0x10050000u, ddbStrip(d, x, 1, 200)); }},
        {"a strip naming no image",
         [&] { EXPECT_EQ(0x10040000u, KRT_display_DDB(d, 60000, KRT_STRIP_PROCESS)); }},
        {"a strip naming no display", [&] { EXPECT_EQ(0x10040000u, ddbStrip(40, x, 1, 30)); }},
        {"a DIB drawn on the display",
         [&] { EXPECT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS)); }},
        {"the display initialised again on its window",
         [&] { EXPECT_EQ(0u, KRT_display_init(d, window.hwnd())); }},
        {"flags and region set and put back",
         [&] {
             const tKRT_DisplayRoi roi{5, 5, 20, 20};
             KRT_display_set_ROI(d, 1, &roi);
             KRT_display_set_flags(d, KRT_DISPLAY_STRETCH, 1);
             KRT_display_set_flags(d, KRT_DISPLAY_STRETCH, 0);
             KRT_display_set_ROI(d, 0, nullptr);
         }},
        {"the image converted again from its source",
         [&] { EXPECT_EQ(0u, KRT_image_convert(rgb, x, KRT_BGRX32, 0, KRT_STRIP_PROCESS)); }},
        {"another display's whole sequence of the same image",
         [&] {
             for (uint32_t s = 0; s < 3; ++s)
                 EXPECT_EQ(0u, ddbStrip(e, x, s, 30));
         }},
        {"another display's sequence of another image, reset",
         [&] {
             EXPECT_EQ(0u, ddbStrip(e, y, 0, 24));
             EXPECT_EQ(0u, KRT_display_DDB(e, y, KRT_STRIP_RESET));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(0u, ddbStrip(d, x, 0, 30));
        row.call();
        ASSERT_EQ(0u, ddbStrip(d, x, 1, 30));
        ASSERT_EQ(0u, ddbStrip(d, x, 2, 30));
        EXPECT_EQ(0, drawnAgainst(window.hwnd(), 120, 90, path("x.ppm"), ""));
        EXPECT_EQ("", held(d));
    }
}

// Calls of every kind that touches a sequence, drawn in any order on two displays in windows side by side,
// each display's strips in turn of three images held in three strips each. After every call each display
// holds its graphics objects exactly while the model says its sequence runs; a refused call is refused and
// leaves the model as it was; each sequence that draws its last strip shows its whole image in its own
// window.
TEST_F(DeviceBitmap, SequencesUnderCallsInAnyOrder)
{
    const auto number = [](const char* name, uint64_t otherwise) {
        const char* v = std::getenv(name);
        return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
    };
    const uint64_t replay = number("VH_KRT_DDB_SEED", 0);
    const uint64_t seconds = number("VH_KRT_DDB_SECONDS", 2);
    Window windows[2] = {Window(130, 100), Window(130, 100)};
    ASSERT_EQ(0, gfxtest::run("xdotool windowmove --sync " + std::to_string(windows[1].hwnd()) + " 160 10"));
    struct Kind {
        uint32_t width, height, lines; // three strips of `lines`
        std::string ppm;
        uint32_t rgb = 0, image = 0;
    };
    Kind kinds[3] = {
        {120, 90, 30, path("k0.ppm")}, {96, 72, 24, path("k1.ppm")}, {60, 45, 15, path("k2.ppm")}};
    for (Kind& k : kinds) {
        k.rgb = picture(k.width, k.height, k.ppm);
        k.image = screenFormat(k.rgb);
    }
    const uint32_t dib = dibOf(picture(40, 30, path("dib.ppm")));
    // The model of a display: the kind its sequence draws and the strips done (none: no sequence runs).
    struct Model {
        uint32_t handle = 0;
        int kind = -1;
        uint32_t done = 0;
    };
    Model displays[2];
    for (int i = 0; i < 2; ++i)
        displays[i].handle = initialised(windows[i].hwnd());

    const uint64_t first =
        replay ? replay : uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) & 0xFFFFFFFFu;
    std::fprintf(stderr, "device-bitmap run: first seed %llu (replay one with VH_KRT_DDB_SEED=<seed>)\n",
                 static_cast<unsigned long long>(first));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t seeds = 0, shown = 0;
    for (uint64_t seed = first;; ++seed, ++seeds) {
        std::mt19937_64 rng(seed);
        const auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        for (int step = 0; step < 60 && !HasFailure(); ++step) {
            const int which = int(pick(2));
            Model& m = displays[which];
            const uint32_t d = m.handle;
            const int k = int(pick(3));
            Kind& kind = kinds[k];
            std::string what;
            switch (pick(12)) {
            case 0:
            case 1:
            case 2:
            case 3: { // the next strip of the display's sequence, or the first of another image's
                const int drawn = pick(4) != 0 && m.kind >= 0 ? m.kind : k;
                Kind& image = kinds[drawn];
                if (m.kind != drawn) {
                    m.kind = drawn;
                    m.done = 0;
                }
                what = "strip " + std::to_string(m.done) + " of image " + std::to_string(drawn);
                ASSERT_EQ(0u, ddbStrip(d, image.image, m.done, image.lines)) << what;
                if (++m.done == 3) {
                    m.kind = -1;
                    ++shown;
                    EXPECT_EQ(0, drawnAgainst(windows[which].hwnd(), int(image.width), int(image.height),
                                              image.ppm, ""))
                        << what << " (seed " << seed << ", step " << step << ")";
                }
                break;
            }
            case 4:
                what = "reset";
                EXPECT_EQ(0u, KRT_display_DDB(d, pick(2) ? kind.image : 60000, KRT_STRIP_RESET)) << what;
                m.kind = -1;
                break;
            case 5:
                what = "a call in no known mode";
                EXPECT_EQ(0u, KRT_display_DDB(d, kind.image, pick(2) ? 0 : 5)) << what;
                break;
            case 6: // the image goes, and comes again as a new image (often at the same handle and address)
                what = "image " + std::to_string(k) + " destroyed";
                KRT_image_destroy(kind.image);
                kind.image = screenFormat(kind.rgb);
                for (Model& other : displays)
                    if (other.kind == k)
                        other.kind = -1;
                break;
            case 7:
                what = "refused strips";
                KRT_display_set_parameter(d, KRT_DISP_PARAM_TYPE, 0);
                EXPECT_EQ(0x10070000u, ddbStrip(d, kind.image, 0, kind.lines)) << what;
                KRT_display_set_parameter(d, KRT_DISP_PARAM_TYPE, KRT_BGRX32);
                EXPECT_EQ(0x10050000u, ddbStrip(d, kind.image, 0, kind.height + 1)) << what;
                EXPECT_EQ(0x10040000u, KRT_display_DDB(d, 60000, KRT_STRIP_PROCESS)) << what;
                break;
            case 8:
                what = "a DIB drawn";
                EXPECT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS)) << what;
                break;
            case 9:
                what = "the display initialised again";
                EXPECT_EQ(0u, KRT_display_init(d, windows[which].hwnd())) << what;
                break;
            case 10:
                what = "the display destroyed and made anew";
                EXPECT_EQ(0u, KRT_display_destroy(d));
                m = Model();
                m.handle = initialised(windows[which].hwnd());
                break;
            default:
                what = "image " + std::to_string(k) + " converted again";
                EXPECT_EQ(0u, KRT_image_convert(kind.rgb, kind.image, KRT_BGRX32, 0, KRT_STRIP_PROCESS))
                    << what;
                break;
            }
            // The bitmap and its memory context exactly while a sequence runs; the window's context not
            // without one (an initialisation between strips lets it go, the next strip takes it again).
            for (const Model& other : displays) {
                const std::string objects = held(other.handle);
                const std::string after = "after " + what + " on display " + std::to_string(d) + " (seed " +
                                          std::to_string(seed) + ", step " + std::to_string(step) + ")";
                if (other.kind < 0) {
                    EXPECT_EQ("", objects) << after;
                } else if (objects != " memory-context bitmap") {
                    EXPECT_EQ(" memory-context bitmap context", objects) << after;
                }
            }
        }
        ASSERT_FALSE(HasFailure()) << "replay with VH_KRT_DDB_SEED=" << seed;
        if (replay || std::chrono::steady_clock::now() >= end)
            break;
    }
    std::fprintf(stderr, "device-bitmap run: %llu seeds, %llu sequences shown whole\n",
                 static_cast<unsigned long long>(seeds + 1), static_cast<unsigned long long>(shown));
}

// Two displays drawing sequences of their own images on threads of their own, while a third thread makes and
// destroys images of its own: each window shows its own image, and neither display holds anything after.
TEST_F(DeviceBitmap, DisplaysOnThreadsOfTheirOwn)
{
    Window first(130, 100), second(130, 100);
    ASSERT_EQ(0, gfxtest::run("xdotool windowmove --sync " + std::to_string(second.hwnd()) + " 160 10"));
    const uint32_t a = initialised(first.hwnd()), b = initialised(second.hwnd());
    const uint32_t x = screenFormat(picture(120, 90, path("x.ppm")));
    const uint32_t y = screenFormat(picture(96, 72, path("y.ppm")));
    std::atomic<int> refused{0};
    std::atomic<bool> drawn{false};
    const auto draw = [&](uint32_t display, uint32_t image, uint32_t lines) {
        for (int round = 0; round < 20; ++round)
            for (uint32_t s = 0; s < 3; ++s)
                if (ddbStrip(display, image, s, lines) != 0)
                    ++refused;
    };
    std::thread one(draw, a, x, 30), two(draw, b, y, 24);
    std::thread churn([&] {
        while (!drawn.load())
            KRT_image_destroy(krttest::describedImage(KRT_Y8, 8, 8));
    });
    one.join();
    two.join();
    drawn = true;
    churn.join();
    EXPECT_EQ(0, refused.load());
    EXPECT_EQ(0, drawnAgainst(first.hwnd(), 120, 90, path("x.ppm"), ""));
    EXPECT_EQ(0, drawnAgainst(second.hwnd(), 96, 72, path("y.ppm"), ""));
    EXPECT_EQ("", held(a));
    EXPECT_EQ("", held(b));
}

// An image that no device bitmap holds (larger than the device makes, or than the memory has room for), drawn
// in strips of one line, draws nothing and asks for no memory of its size: every call succeeds and the
// display holds nothing after the reset. Run where an allocation can be made to fail: in a process of its own
// whose memory is capped far below the image's size.
TEST_F(DeviceBitmap, AnImageNoBitmapHoldsDrawsNothing)
{
    vhtest::inCappedProcess(uint64_t(256) << 20, [] {
        // The device's type without a window: nothing reaches the screen, the path runs whole.
        const uint32_t d = KRT_display_create();
        ASSERT_LT(d, 32u);
        ASSERT_EQ(0u, KRT_display_set_parameter(d, KRT_DISP_PARAM_TYPE, KRT_BGRX32));
        const uint32_t sizes[][2] = {{65535, 65535}, {32767, 32767}, {65535, 16}, {16, 65535}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
            const uint32_t image = makeImage(KRT_BGRX32, size[0], size[1], 1, 1);
            for (int s = 0; s < 3; ++s)
                ASSERT_EQ(0u, KRT_display_DDB(d, image, KRT_STRIP_PROCESS));
            EXPECT_EQ(0u, KRT_display_DDB(d, image, KRT_STRIP_RESET));
            EXPECT_EQ("", held(d));
            KRT_image_destroy(image);
        }
    });
}

} // namespace
