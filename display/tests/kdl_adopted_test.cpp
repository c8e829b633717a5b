// A display in a Qt widget's native window: drawn there, keys left to the program, and the
// widget working on once the display is gone.
#include "kdl_test_support.h"

#include <QApplication>
#include <QWidget>
#include <znx_ids.h>

using namespace kdltest;
using gfxtest::run;

namespace {

class KdlAdopted : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDL_REQUIRE_DISPLAY();
        static int argc = 1;
        static char name[] = "kdl_adopted_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            app_ = std::make_unique<QApplication>(argc, argv);
        widget_ = std::make_unique<QWidget>();
        // The display draws the whole client: Qt paints nothing of its own there.
        widget_->setAttribute(Qt::WA_PaintOnScreen);
        widget_->setAttribute(Qt::WA_NoSystemBackground);
        widget_->setAttribute(Qt::WA_OpaquePaintEvent);
        widget_->setWindowTitle("Program window");
        widget_->resize(500, 400);
        widget_->show();
        pump(300);
        lib_ = std::make_unique<Library>(KDL_GRAPHICS_D3D9);
        ASSERT_EQ(lib_->status(), KDL_OK);
    }
    void TearDown() override
    {
        lib_.reset();
        widget_.reset();
    }
    void pump(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QWidget> widget_;
    std::unique_ptr<Library> lib_;
};

} // namespace

TEST_F(KdlAdopted, DrawsInTheWidgetAndLeavesItWorking)
{
    const uint64_t window = widget_->winId();
    std::vector<uint8_t> grey(64 * 48, 0xC0);
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, grey);
    vhtest::ScopedTempDir dir("kdladopt");
    {
        Display d(window);
        ASSERT_EQ(d.initStatus(), KDL_OK);
        EXPECT_EQ(d.window(), window);
        EXPECT_EQ(d.title(), "Program window"); // the window's own text becomes the base title
        ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
        ASSERT_TRUE(d.settle());
        pump(100);
        ASSERT_TRUE(d.settle());
        const std::string shot = dir.str() + "/shot.png", plain = dir.str() + "/plain.png";
        ASSERT_TRUE(gfxtest::captureRegion(window, 64, 48, shot));
        ASSERT_EQ(run("convert -size 64x48 xc:'#C0C0C0' 'png24:" + plain + "'"), 0);
        EXPECT_EQ(gfxtest::differingPixels(shot, plain), 0);

        // Keys belong to the program: the display's zoom keys do nothing here.
        ASSERT_EQ(run("xdotool key --window " + std::to_string(window) + " KP_Add"), 0);
        pump(200);
        EXPECT_EQ(d.get<int32_t>(KDL_DISPLAY_XY_ZOOM_FACTOR), 0);
        KDL_DisplayImageSet(d.handle(), nullptr, nullptr);
    }
    // The widget goes on: resized and painted by Qt, with no display behind it.
    widget_->resize(320, 240);
    pump(200);
    EXPECT_EQ(widget_->width(), 320);
    EXPECT_TRUE(vhgfx::IsWindow(window));
}

// A window shown and painted before the display is attached gets no paint of its own afterwards:
// the display draws its background all the same, with no image and no paint request.
TEST_F(KdlAdopted, AWindowPaintedBeforeTheDisplayShowsTheBackground)
{
    const uint64_t window = widget_->winId();
    vhtest::ScopedTempDir dir("kdladopt");
    const std::string shot = dir.str() + "/shot.png", plain = dir.str() + "/plain.png";
    ASSERT_EQ(run("convert -size 64x48 xc:'#404040' 'png24:" + plain + "'"), 0);
    Display d(window);
    ASSERT_EQ(d.initStatus(), KDL_OK);
    long differing = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            pump(20);
            differing = gfxtest::captureRegion(window, 64, 48, shot) ? gfxtest::differingPixels(shot, plain) : -1;
            return differing == 0;
        },
        30000))
        << differing << " pixels are not the background grey";
}

TEST_F(KdlAdopted, AWidgetDestroyedFirstClosesTheDisplay)
{
    const uint64_t window = widget_->winId();
    std::vector<uint8_t> grey(64 * 48, 0x80);
    Image image(64, 48, ZNX_BUS_FORMAT_MONO8, grey);
    Display d(window);
    ASSERT_EQ(d.initStatus(), KDL_OK);
    ASSERT_EQ(KDL_DisplayImageSet(d.handle(), image.handle(), nullptr), KDL_OK);
    widget_.reset();
    pump(200);
    ASSERT_TRUE(waitFor([&] {
        KDL_IMAGE_HANDLE previous = nullptr;
        return KDL_DisplayImageSet(d.handle(), image.handle(), &previous) == KDL_ERROR_FAILED;
    }));
    EXPECT_EQ(message(lastError().text), "Display window is closed.");
}
