// Scroll bars of the window layer: geometry, state, and clicks and drags of a real pointer.
#include "gfx_test_support.h"

using namespace vhgfx;
using gfxtest::OwnWindow;
using gfxtest::Recorder;
using gfxtest::run;

namespace {

constexpr uint32_t kBars = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL;

std::string at(const OwnWindow& w, int x, int y)
{
    return "mousemove --sync --window " + w.id() + " " + std::to_string(x) + " " + std::to_string(y);
}

// The codes of the vertical bar's messages since the recorder was cleared.
std::vector<uint32_t> codes(HWND hwnd, UINT message = WM_VSCROLL)
{
    std::vector<uint32_t> out;
    for (const MSG& m : Recorder::instance().messages(hwnd, message))
        out.push_back(LOWORD(m.wParam));
    return out;
}

} // namespace

TEST(ScrollBars, ShownBarsTakeSeventeenPixelsOfTheClientArea)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w(300, 200, kBars);
    RECT r;
    ASSERT_TRUE(GetClientRect(w.hwnd(), r));
    EXPECT_EQ(r.right, 283);
    EXPECT_EQ(r.bottom, 183);
    ASSERT_TRUE(ShowScrollBar(w.hwnd(), SB_BOTH, false));
    ASSERT_TRUE(GetClientRect(w.hwnd(), r));
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_TRUE(GetScrollBarState(w.hwnd(), SB_HORZ) & STATE_SYSTEM_INVISIBLE);
    // A client-size change is reported as a size message.
    EXPECT_EQ(Recorder::instance().waitFor(w.hwnd(), WM_SIZE, [](const MSG& m) { return LOWORD(m.lParam) == 300; }).message,
              WM_SIZE);
}

TEST(ScrollBars, RangePageAndPositionAreKeptAndClamped)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w(300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
    ShowScrollBar(w.hwnd(), SB_VERT, false);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 999;
    si.nPage = 100;
    si.nPos = 5000;
    EXPECT_EQ(SetScrollInfo(w.hwnd(), SB_VERT, si, true), 900); // the last page starts at 900
    // A range that can scroll shows the bar; one that cannot hides it.
    EXPECT_EQ(GetScrollBarState(w.hwnd(), SB_VERT), 0u);
    SCROLLINFO got;
    got.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(w.hwnd(), SB_VERT, got));
    EXPECT_EQ(got.nMax, 999);
    EXPECT_EQ(got.nPage, 100u);
    EXPECT_EQ(got.nPos, 900);
    EXPECT_EQ(got.nTrackPos, 900);
    si.nMax = 50;
    si.nPos = 0;
    SetScrollInfo(w.hwnd(), SB_VERT, si, true);
    EXPECT_TRUE(GetScrollBarState(w.hwnd(), SB_VERT) & STATE_SYSTEM_INVISIBLE);
    EXPECT_FALSE(GetScrollInfo(w.hwnd(), 7, got));
}

TEST(ScrollBars, ArrowsTroughAndThumbGiveTheScrollCodes)
{
    GFX_REQUIRE_DISPLAY();
    OwnWindow w(300, 400, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
    Recorder::instance().waitFor(w.hwnd(), WM_PAINT);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = 999;
    si.nPage = 100;
    SetScrollInfo(w.hwnd(), SB_VERT, si, true);
    const int x = 300 - 8;
    auto waitCodes = [&](size_t n) {
        for (int i = 0; i < 500 && codes(w.hwnd()).size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // and nothing more comes
        return codes(w.hwnd());
    };

    Recorder::instance().clear();
    ASSERT_EQ(run("xdotool " + at(w, x, 5) + " click 1"), 0);
    EXPECT_EQ(waitCodes(2), (std::vector<uint32_t>{SB_LINEUP, SB_ENDSCROLL}));

    Recorder::instance().clear();
    ASSERT_EQ(run("xdotool " + at(w, x, 395) + " click 1"), 0);
    EXPECT_EQ(waitCodes(2), (std::vector<uint32_t>{SB_LINEDOWN, SB_ENDSCROLL}));

    Recorder::instance().clear();
    ASSERT_EQ(run("xdotool " + at(w, x, 300) + " click 1"), 0); // below the thumb at the top
    EXPECT_EQ(waitCodes(2), (std::vector<uint32_t>{SB_PAGEDOWN, SB_ENDSCROLL}));

    si.fMask = SIF_POS;
    si.nPos = 900;
    SetScrollInfo(w.hwnd(), SB_VERT, si, true);
    Recorder::instance().clear();
    ASSERT_EQ(run("xdotool " + at(w, x, 40) + " click 1"), 0); // above the thumb at the bottom
    EXPECT_EQ(waitCodes(2), (std::vector<uint32_t>{SB_PAGEUP, SB_ENDSCROLL}));

    // Drag the thumb (track 366 pixels, thumb 36) from the bottom up by 100 pixels.
    Recorder::instance().clear();
    ASSERT_EQ(run("xdotool " + at(w, x, 365) + " mousedown 1 " + at(w, x, 315) + " " + at(w, x, 265) + " mouseup 1"), 0);
    auto got = waitCodes(4);
    ASSERT_GE(got.size(), 4u);
    auto msgs = Recorder::instance().messages(w.hwnd(), WM_VSCROLL);
    EXPECT_EQ(LOWORD(msgs.front().wParam), SB_THUMBTRACK);
    EXPECT_EQ(got[got.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(got.back(), SB_ENDSCROLL);
    const uint32_t finalPos = HIWORD(msgs[msgs.size() - 2].wParam);
    EXPECT_EQ(HIWORD(msgs[msgs.size() - 3].wParam), finalPos); // the last track position is the one kept
    EXPECT_GT(finalPos, 500u);
    EXPECT_LT(finalPos, 800u);
}
