// Adopted windows: a Qt widget's native window watched by the window layer beside Qt's own handling.
#include "gfx_test_support.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <functional>

using namespace vhgfx;
using gfxtest::Recorder;

namespace {

std::atomic<bool> procRunning{false};
std::atomic<int> slowCalls{0};

// A procedure that takes its time on posted user messages.
LRESULT slowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l)
{
    procRunning = true;
    Recorder::instance().add(MSG{hwnd, message, w, l});
    if (message == WM_USER) {
        ++slowCalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    procRunning = false;
    return 0;
}

// A native child window that Qt leaves to others to draw, as a display's canvas.
class PaintedElsewhere : public QWidget {
public:
    explicit PaintedElsewhere(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NativeWindow);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }
};

class AdoptedWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DisplayAvailable())
            GTEST_SKIP() << "no X display (the GUI tests run under xvfb-run)";
        static int argc = 1;
        static char name[] = "adopted_window_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            app_ = std::make_unique<QApplication>(argc, argv);
        widget_ = std::make_unique<QWidget>();
        widget_->resize(300, 200);
        widget_->show();
        pump(200);
        hwnd_ = static_cast<HWND>(widget_->winId());
    }
    // Lets Qt run its own event handling for a while, as the program's loop would.
    void pump(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Lets Qt run until the condition holds; false after five seconds.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pump(5);
        }
        return true;
    }
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QWidget> widget_;
    HWND hwnd_ = 0;
};

} // namespace

TEST_F(AdoptedWindow, GetsPaintSizeAndDestroyOnTheLayersThread)
{
    WNDPROC saved = SetWindowProc(hwnd_, gfxtest::recordingProc);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved(hwnd_, WM_PAINT, 0, 0), 0); // the toolkit keeps its own handling
    ASSERT_TRUE(InvalidateRect(hwnd_, nullptr, false));
    EXPECT_EQ(Recorder::instance().waitFor(hwnd_, WM_PAINT).message, WM_PAINT);
    RECT r;
    ASSERT_TRUE(GetClientRect(hwnd_, r));
    EXPECT_EQ(r.right, 300);

    widget_->resize(420, 240);
    pump(100);
    auto m = Recorder::instance().waitFor(hwnd_, WM_SIZE, [](const MSG& m) { return LOWORD(m.lParam) == 420; });
    EXPECT_EQ(HIWORD(m.lParam), 240u);

    // Properties and bars work on it as on an own window.
    EXPECT_TRUE(SetProp(hwnd_, "display", 7));
    EXPECT_EQ(GetProp(hwnd_, "display"), 7u);
    EXPECT_TRUE(ShowScrollBar(hwnd_, SB_VERT, true));
    ASSERT_TRUE(GetClientRect(hwnd_, r));
    EXPECT_EQ(r.right, 420 - 17);

    widget_.reset(); // Qt destroys its native window
    pump(100);
    EXPECT_EQ(Recorder::instance().waitFor(hwnd_, WM_DESTROY).message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(hwnd_));
}

// A display draws into its window again only on a paint message. Its canvas is covered by a child
// (the Qt renderer's drawing widget), so the server's expose events go to the child: the canvas must
// still get a paint once it is laid out and shown, and whenever it grows.
TEST_F(AdoptedWindow, PaintsWhenShownAndWhenItGrowsUnderACoveringChild)
{
    auto* canvas = new PaintedElsewhere(widget_.get());   // owned by the widget
    const auto hwnd = static_cast<HWND>(canvas->winId()); // made hidden, at Qt's default size
    ASSERT_NE(SetWindowProc(hwnd, gfxtest::recordingProc), nullptr);
    auto* cover = new QWidget(canvas);
    cover->setAttribute(Qt::WA_NativeWindow);
    cover->setGeometry(0, 0, 400, 300);
    cover->show();
    pump(100);
    const size_t hidden = Recorder::instance().count(hwnd, WM_PAINT);

    canvas->setGeometry(10, 10, 150, 120);
    canvas->show();
    EXPECT_TRUE(pumpUntil([&] { return Recorder::instance().count(hwnd, WM_PAINT) > hidden; }))
        << "no paint once shown";

    const size_t shown = Recorder::instance().count(hwnd, WM_PAINT);
    canvas->resize(260, 180);
    EXPECT_TRUE(pumpUntil([&] { return Recorder::instance().count(hwnd, WM_PAINT) > shown; }))
        << "no paint after growing";
    RECT r;
    ASSERT_TRUE(GetClientRect(hwnd, r));
    EXPECT_EQ(r.right, 260);
    EXPECT_EQ(r.bottom, 180);
    EXPECT_TRUE(RestoreWindowProc(hwnd, gfxtest::recordingProc));
}

// The recording procedure quits its thread's loop on WM_DESTROY, as a window thread's does; the
// adopted windows' thread is shared and must go on serving the windows adopted after it.
TEST_F(AdoptedWindow, AWindowThatQuitsOnDestroyLeavesTheNextOnesServed)
{
    ASSERT_NE(SetWindowProc(hwnd_, gfxtest::recordingProc), nullptr);
    widget_.reset(); // Qt destroys its native window
    ASSERT_TRUE(pumpUntil([&] { return Recorder::instance().count(hwnd_, WM_DESTROY) > 0; }));

    widget_ = std::make_unique<QWidget>();
    widget_->resize(200, 100);
    widget_->show();
    pump(100);
    const auto next = static_cast<HWND>(widget_->winId());
    ASSERT_NE(SetWindowProc(next, gfxtest::recordingProc), nullptr);
    ASSERT_TRUE(PostMessage(next, WM_USER, 5, 6));
    EXPECT_EQ(Recorder::instance().waitFor(next, WM_USER, [](const MSG& m) { return m.wParam == 5; }).message,
              WM_USER);
    EXPECT_TRUE(RestoreWindowProc(next, gfxtest::recordingProc));
}

TEST_F(AdoptedWindow, RestoredProcedureIsNeverCalledAgain)
{
    WNDPROC saved = SetWindowProc(hwnd_, slowProc);
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(PostMessage(hwnd_, WM_USER, 1, 2));
    while (slowCalls == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The procedure is running: putting the saved one back waits for it to return.
    ASSERT_TRUE(RestoreWindowProc(hwnd_, saved));
    EXPECT_FALSE(procRunning);
    const size_t before = Recorder::instance().messages(hwnd_, WM_SIZE).size() +
                          Recorder::instance().messages(hwnd_, WM_PAINT).size() +
                          Recorder::instance().messages(hwnd_, WM_USER).size();
    PostMessage(hwnd_, WM_USER, 3, 4);
    InvalidateRect(hwnd_, nullptr, false);
    widget_->resize(333, 222);
    pump(300);
    const size_t after = Recorder::instance().messages(hwnd_, WM_SIZE).size() +
                         Recorder::instance().messages(hwnd_, WM_PAINT).size() +
                         Recorder::instance().messages(hwnd_, WM_USER).size();
    EXPECT_EQ(after, before);
    EXPECT_EQ(slowCalls, 1);
}

TEST_F(AdoptedWindow, UnknownWindowsCannotBeAdopted)
{
    EXPECT_EQ(SetWindowProc(0x7FFFFFFE, gfxtest::recordingProc), nullptr);
    EXPECT_EQ(SetWindowProc(hwnd_, nullptr), nullptr);
    EXPECT_FALSE(RestoreWindowProc(0x7FFFFFFE, gfxtest::recordingProc));
}
