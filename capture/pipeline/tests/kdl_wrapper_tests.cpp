// The display-library wrappers: zoom units, fit read-back, the shared library instance, image
// description, destructor reports and the start-up probe.
#include "CKDLDisplayRaii.h"
#include "CKDLImageRaii.h"
#include "CKDLRaii.h"
#include "display_test_support.h"

#include <KivoApi/CImage.h>
#include <VHLExceptions.h>
#include <kdl_test_support.h>
#include <vh_registry.h>

#include <QWidget>
#include <znx_ids.h>

using displaytest::Reports;

namespace {

// A display over a native widget with the library initialised for a selector.
class WrapperTest : public ::testing::Test {
protected:
    // Each test calls this first with its own selector, since display_ stays null until then. The
    // library is taken before the display is built, and TearDown lets them go in the reverse
    // order.
    void open(int selector)
    {
        library_ = CKDLRaii::GetInstance(selector);
        // Gives the widget a native window of its own, so that winId() below names this widget and
        // not a window it shares.
        host_.setAttribute(Qt::WA_NativeWindow);
        host_.resize(200, 150);
        host_.show();
        displaytest::pump(100);
        display_ = std::make_unique<CKDLDisplayRaii>();
        // ParameterSet takes the address of a value, so the window id is first widened into a
        // 64-bit local. The parent context is the widget itself, so there its own address is
        // passed.
        const uint64_t window = host_.winId();
        ASSERT_EQ(display_->ParameterSet(KDL_DISPLAY_INIT_WINDOW, &window), KDL_OK);
        ASSERT_EQ(display_->ParameterSet(KDL_DISPLAY_INIT_PARENT_CONTEXT, &host_), KDL_OK);
        ASSERT_EQ(display_->Init(), KDL_OK);
    }
    // Runs before the fixture's members are destroyed, so the display goes while its host window
    // and the library still exist, and the library goes after it.
    void TearDown() override
    {
        display_.reset();
        library_.reset();
    }
    // Reads a 32-bit parameter as the library holds it, so that a test can set it beside the
    // converted value GetZoom() gives.
    int32_t parameter(int id)
    {
        int32_t v = 0;
        display_->ParameterGet(id, &v);
        return v;
    }
    // Declared first, so it is built before the window, library and display and destroyed after
    // them.
    vhtest::ScopedRegistry registry_;
    QWidget host_;
    std::shared_ptr<CKDLRaii> library_;
    std::unique_ptr<CKDLDisplayRaii> display_;
};

// An image whose pixel format no table holds.
class ForeignImage : public Varnholt::KivoApi::IImage {
public:
    bool IsValid() const override { return true; }
    uint32_t GetWidth() const override { return 4; }
    uint32_t GetHeight() const override { return 4; }
    Varnholt::KivoApi::KivoPixelFormat GetPixelFormat() const override
    {
        return static_cast<Varnholt::KivoApi::KivoPixelFormat>(0x7F123456);
    }
    void* GetData() override { return pixels_; }
    const void* GetData() const override { return pixels_; }
    // A stride of 4 times a height of 4 gives the 16 bytes of pixels_. The image is consistent
    // except for its format, so only the format can make ToKDL reject it.
    uint64_t GetStride() const override { return 4; }
    uint64_t GetByteCount() const override { return 16; }
    void* GetContext() const override { return nullptr; }

private:
    uint8_t pixels_[16] = {};
};

} // namespace

TEST_F(WrapperTest, ZoomValuesAndTheirLibraryUnits)
{
    open(KDL_GRAPHICS_GDI);
    // The library holds half the zoom, truncated towards zero, and GetZoom doubles it again: -6 is
    // stored as -3 and read back as -6. 1 and -1 are accepted although odd; both are stored as 0
    // and so read back as 0.
    struct Case {
        int zoom;
        int32_t library; // parameter 7 afterwards
        int readBack;
    } cases[] = {{4, 2, 4}, {1, 0, 0}, {-6, -3, -6}, {-1, 0, 0}, {8, 4, 8}, {0, 0, 0}, {-2, -1, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(display_->SetZoom(c.zoom), KDL_OK);
        EXPECT_EQ(parameter(KDL_DISPLAY_XY_ZOOM_FACTOR), c.library);
        EXPECT_EQ(display_->GetZoom(), c.readBack);
    }
    // The loop ended with -1 in the library. Setting 4 first puts a known 2 there, which must
    // still be there after zoom 3 is refused.
    display_->SetZoom(4);
    try {
        display_->SetZoom(3);
        FAIL() << "zoom 3 accepted";
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Invalid zoom factor (3) must be a multiple of two.");
    }
    EXPECT_EQ(parameter(KDL_DISPLAY_XY_ZOOM_FACTOR), 2);
}

TEST_F(WrapperTest, FitToWindowReadsTheFittedZoomAndTheOtherParameters)
{
    open(KDL_GRAPHICS_GDI);
    std::vector<uint8_t> grey(800 * 600, 0x80);
    kdltest::Image image(800, 600, ZNX_BUS_FORMAT_MONO8, grey);
    ASSERT_EQ(display_->ImageSet(image.handle(), nullptr), KDL_OK);
    // A fixed zoom of 4 is in force before the fit is switched on, so a later reading of -4 can
    // only come from the fitted zoom.
    display_->SetZoom(4);
    const uint32_t on = 1;
    ASSERT_EQ(display_->ParameterSet(KDL_DISPLAY_WHOLE_IMAGE, &on), KDL_OK);
    EXPECT_TRUE(display_->IsFitToDisplay());
    // While the window settles (scroll bars shown and hidden by the drawings of zoom 4 and of the
    // fitted zoom) the fitted zoom passes through other values: wait for the one of the whole
    // 200 x 150 client area, a reduction by 4 (-2 in the library's units), read on both sides of the
    // wrapper's own read so that the window did not change in between.
    int32_t before = 0, after = 0;
    int zoom = 0;
    EXPECT_TRUE(kdltest::waitFor(
        [&] {
            before = parameter(KDL_DISPLAY_WHOLE_IMAGE_ZOOM_FACTOR);
            zoom = display_->GetZoom();
            after = parameter(KDL_DISPLAY_WHOLE_IMAGE_ZOOM_FACTOR);
            return before == -2 && after == -2 && zoom == -4;
        },
        30000))
        << before << " " << zoom << " " << after;
    EXPECT_TRUE(display_->IsKeepSquarePixels());
    // Stretching is the opposite of keeping square pixels: the same query is true before this
    // parameter is set and false after.
    const uint32_t stretch = 1;
    display_->ParameterSet(KDL_DISPLAY_STRETCH, &stretch);
    EXPECT_FALSE(display_->IsKeepSquarePixels());
    // Not Direct3D 9: no texture limit.
    EXPECT_EQ(display_->GetMaxTextureResolution(), QSize(0, 0));
    // Takes the image off the display while image and grey still exist. Both are locals of this
    // body, and the display lives on until TearDown.
    display_->ImageSet(nullptr, nullptr);
}

TEST_F(WrapperTest, LinkedDisplayAndAnchorReachTheLibrary)
{
    open(KDL_GRAPHICS_GDI);
    // Never given a window or initialised, which linking does not need. It is a local that dies
    // before display_, so the link is undone below.
    CKDLDisplayRaii other;
    ASSERT_EQ(display_->SetLinkedDisplay(&other), KDL_OK);
    KDL_DISPLAY_HANDLE linked = nullptr;
    display_->ParameterGet(KDL_DISPLAY_SCROLL_LINK, &linked);
    EXPECT_EQ(linked, other.GetHandle());
    ASSERT_EQ(display_->SetLinkedDisplay(nullptr), KDL_OK);
    // linked still holds the other display's handle from the first read, so a null here shows that
    // the library wrote it.
    display_->ParameterGet(KDL_DISPLAY_SCROLL_LINK, &linked);
    EXPECT_EQ(linked, nullptr);
    ASSERT_EQ(display_->SetZoomAnchor(QPoint(7, 9)), KDL_OK);
    uint64_t anchor = 0;
    display_->ParameterGet(KDL_DISPLAY_ZOOM_ANCHOR, &anchor);
    // The anchor is one 64-bit value with y in the upper half and x in the lower: (7, 9) gives 9 *
    // 2^32 + 7 = 38654705671.
    EXPECT_EQ(anchor, (uint64_t(9) << 32) | 7);
    EXPECT_EQ(display_->GetScrollPosition(), QPoint(0, 0));
}

TEST(KdlRaii, OneInstanceSharedWhateverTheSelector)
{
    vhtest::ScopedRegistry registry;
    auto first = CKDLRaii::GetInstance(KDL_GRAPHICS_GDI);
    // While an instance is held the selector is ignored: asking for Direct3D 9 returns the GDI
    // instance.
    auto second = CKDLRaii::GetInstance(KDL_GRAPHICS_D3D9);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->GetGraphicsLibrary(), KDL_GRAPHICS_GDI);
    // Dropping one holder must not close the library, because second still shares the instance.
    first.reset();
    EXPECT_EQ(second->GetGraphicsLibrary(), KDL_GRAPHICS_GDI);
    second.reset();
    // Every holder gone: the library closed, and the next selector takes effect.
    uint32_t type = 0;
    KDL_LibInfo(&type);
    EXPECT_EQ(type, 0u);
    auto third = CKDLRaii::GetInstance(KDL_GRAPHICS_D3D9);
    EXPECT_EQ(third->GetGraphicsLibrary(), KDL_GRAPHICS_D3D9);
}

TEST(KdlRaii, InitialisingTwiceThrowsTheCallText)
{
    vhtest::ScopedRegistry registry;
    auto instance = CKDLRaii::GetInstance(KDL_GRAPHICS_GDI);
    try {
        // Calls the constructor directly, past GetInstance's sharing, while instance keeps the
        // library initialised. The message quotes the call with its argument's name, not the
        // argument's value.
        CKDLRaii second(KDL_GRAPHICS_GDI);
        FAIL() << "initialised twice";
    } catch (const Varnholt::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Error function KDL_InitLib(GraphicsLib) returned error code 6");
    }
}

TEST(KdlImageRaii, AnUnknownFormatThrowsBeforeAnythingIsSet)
{
    vhtest::ScopedRegistry registry;
    auto library = CKDLRaii::GetInstance(KDL_GRAPHICS_GDI);
    CKDLImageRaii descriptor;
    // 6 wide where ForeignImage is 4 wide, so a descriptor partly overwritten by the refused image
    // would show in the width.
    Varnholt::KivoApi::CImage image(6, 2, Varnholt::KivoApi::Mono8);
    CKDLImageRaii::ToKDL(image, descriptor);
    uint32_t width = 0, format = 0;
    KDL_ImageParameterGet(descriptor, KDL_IMAGE_WIDTH, &width);
    KDL_ImageParameterGet(descriptor, KDL_IMAGE_PIXEL_FORMAT, &format);
    EXPECT_EQ(width, 6u);
    EXPECT_EQ(format, uint32_t(ZNX_BUS_FORMAT_MONO8));
    uint64_t address = 0;
    KDL_ImageParameterGet(descriptor, KDL_IMAGE_ADDRESS, &address);
    // The descriptor holds the address of the image's own pixels, not of a copy, so the image has
    // to outlive its use.
    EXPECT_EQ(address, reinterpret_cast<uint64_t>(image.GetData()));

    ForeignImage foreign;
    // The checks after this expect the first image's width and address, so the format has to be
    // looked up before any parameter is set.
    EXPECT_THROW(CKDLImageRaii::ToKDL(foreign, descriptor), Varnholt::InvalidParameterException);
    KDL_ImageParameterGet(descriptor, KDL_IMAGE_WIDTH, &width);
    KDL_ImageParameterGet(descriptor, KDL_IMAGE_ADDRESS, &address);
    EXPECT_EQ(width, 6u);
    EXPECT_EQ(address, reinterpret_cast<uint64_t>(image.GetData()));
}

TEST(KdlWrappers, AFailingDestroyGivesOneReportAndNoException)
{
    vhtest::ScopedRegistry registry;
    Reports reports;
    auto library = CKDLRaii::GetInstance(KDL_GRAPHICS_GDI);
    {
        // The inner scope makes the wrapper's destructor run before the reports are read.
        CKDLImageRaii descriptor;
        // Destroying through a copy leaves the wrapper's own handle as it was, so its destructor
        // calls KDL_ImageDestroy a second time and that call fails.
        KDL_IMAGE_HANDLE copy = descriptor;
        ASSERT_EQ(KDL_ImageDestroy(&copy), KDL_OK); // destroyed behind the wrapper's back
    }
    auto got = reports.get();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].GetMessage(), "Error in ~CKDLImageRaii");
    EXPECT_EQ(got[0].GetSeverity(), ErrorSeverity::Error);
    EXPECT_EQ(got[0].GetSource(), "");
    // rfind with position 0 tests for a prefix; the error code that follows it is left open.
    EXPECT_EQ(
        got[0].GetDetails().rfind("Error function KDL_ImageDestroy(&m_KDLImage) returned error code ", 0),
        0u);
}

TEST(KdlDisplayRaii, StartUpProbe)
{
    {
        vhtest::ScopedRegistry registry;
        EXPECT_TRUE(CKDLDisplayRaii::Is3DAccelerationSupported());
        // It leaves the library closed.
        uint32_t type = 0;
        KDL_LibInfo(&type);
        EXPECT_EQ(type, 0u);
        auto library = CKDLRaii::GetInstance(KDL_GRAPHICS_GDI);
        // With the library already held for GDI the probe answers false and leaves that selector
        // in place.
        EXPECT_FALSE(CKDLDisplayRaii::Is3DAccelerationSupported());
        EXPECT_EQ(library->GetGraphicsLibrary(), KDL_GRAPHICS_GDI);
    }
    vhtest::ScopedRegistry registry;
    // The library and the first registry went with the block above, so here the adapter count of 0
    // alone turns the answer to false.
    vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)->setDword("Adapters", 0);
    EXPECT_FALSE(CKDLDisplayRaii::Is3DAccelerationSupported());
}
