// Strip sequences of the device-bitmap path: the graphics objects a display holds only while a sequence runs,
// the calls between strips that leave a sequence as it was, and images that no device bitmap holds.
#include "display_test_support.h"
#include "krt_convert.h"
#include "krt_display.h"
#include "krt_test_support.h"
#include "vh_memory_cap.h"
#include "vh_own_process.h"

#include <functional>
#include <string>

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
        {"a reset naming no image", true, [&](uint32_t) { EXPECT_EQ(0u, KRT_display_DDB(d, 60000, KRT_STRIP_RESET)); }},
        {"its image destroyed", true, [&](uint32_t x) { KRT_image_destroy(x); }},
        {"its image destroyed after the display was initialised again", true,
         [&](uint32_t x) {
             ASSERT_EQ(0u, KRT_display_init(d, window.hwnd()));
             ASSERT_EQ(0u, ddbStrip(d, x, 1, 30)); // takes the window's context again
             KRT_image_destroy(x);
         }},
        {"a call in mode 0", false, [&](uint32_t x) { EXPECT_EQ(0u, KRT_display_DDB(d, x, 0)); }},
        {"a call in mode 5", false, [&](uint32_t x) { EXPECT_EQ(0u, KRT_display_DDB(d, x, 5)); }},
        {"a reset with no sequence", false, [&](uint32_t x) { EXPECT_EQ(0u, KRT_display_DDB(d, x, KRT_STRIP_RESET)); }},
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
        {"a strip refused: described beyond its buffer", [&] { EXPECT_EQ(0x10050000u, ddbStrip(d, x, 1, 200)); }},
        {"a strip naming no image", [&] { EXPECT_EQ(0x10040000u, KRT_display_DDB(d, 60000, KRT_STRIP_PROCESS)); }},
        {"a strip naming no display", [&] { EXPECT_EQ(0x10040000u, ddbStrip(40, x, 1, 30)); }},
        {"a DIB drawn on the display", [&] { EXPECT_EQ(0u, KRT_DRV_display_image(d, dib, KRT_STRIP_PROCESS)); }},
        {"the display initialised again on its window", [&] { EXPECT_EQ(0u, KRT_display_init(d, window.hwnd())); }},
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
        {"another display's sequence of another image, reset", [&] {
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

// An image that no device bitmap holds (larger than the device makes, or than the memory has room for), drawn in
// strips of one line, draws nothing and asks for no memory of its size: every call succeeds and the display
// holds nothing after the reset. Run where an allocation can be made to fail: in a process of its own whose
// memory is capped far below the image's size.
TEST_F(DeviceBitmap, AnImageNoBitmapHoldsDrawsNothing)
{
    if (!vhtest::kMemoryCappable)
        GTEST_SKIP() << "a sanitizer's allocator reports a failed allocation itself";
    vhtest::inOwnProcess([] {
        // The device's type without a window: nothing reaches the screen, the path runs whole.
        const uint32_t d = KRT_display_create();
        ASSERT_LT(d, 32u);
        ASSERT_EQ(0u, KRT_display_set_parameter(d, KRT_DISP_PARAM_TYPE, KRT_BGRX32));
        const uint32_t sizes[][2] = {{65535, 65535}, {32767, 32767}, {65535, 16}, {16, 65535}};
        ASSERT_TRUE(vhtest::capAddressSpace(uint64_t(256) << 20));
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
