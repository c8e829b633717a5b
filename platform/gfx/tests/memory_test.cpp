// Bitmaps whose pixel memory cannot be had: every way of making one answers with no bitmap, as a device does,
// and never with an exception through the calls.
#include "vh_memory_cap.h"
#include "vh_own_process.h"

#include <vhgfx/gdi.h>

#include <gtest/gtest.h>

using namespace vhgfx;

namespace {

TEST(GdiMemory, ABitmapWhoseMemoryCannotBeHadIsNoBitmap)
{
    // Far less than the 4 GiB of the largest bitmap, far more than a small one.
    vhtest::inCappedProcess(uint64_t(256) << 20, [] {
        const HDC screen = GetDC(0);
        const HDC memory = CreateCompatibleDC(screen);
        EXPECT_EQ(nullptr, CreateCompatibleBitmap(memory, 32767, 32767));
        BITMAPINFO info{};
        info.bmiHeader.biWidth = 32767;
        info.bmiHeader.biHeight = -32767;
        info.bmiHeader.biBitCount = 32;
        void* bits = &info;
        EXPECT_EQ(nullptr, CreateDIBSection(memory, info, DIB_RGB_COLORS, &bits));
        EXPECT_EQ(nullptr, bits);
        info.bmiHeader.biHeight = 32767;
        info.bmiHeader.biBitCount = 24;
        EXPECT_EQ(nullptr, CreateDIBitmap(memory, info.bmiHeader, 0, nullptr, info, DIB_RGB_COLORS));
        // What the memory holds is still made.
        EXPECT_NE(nullptr, CreateCompatibleBitmap(memory, 64, 64));
    });
}

} // namespace
