// The histogram widget and its controller under a display (QTest): axes after auto-rescale, planes
// switched off and on, statistics texts, the keys of the area-of-interest panel, one report per
// distinct unsupported format, wheel-zoom orientation by mouse region, and a screenshot for people.
#include "histogram/HistogramController.h"

#include "app/ApplicationReporter.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <qcustomplot.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Texts received by CollectReport, in order of arrival. The handler is a plain function and cannot
// carry state of its own, so the list is global and SetUp empties it for each fixture test.
std::vector<std::string> g_reports;

int CollectReport(const char* text)
{
    g_reports.emplace_back(text);
    return 0;
}

// The fill is written to each byte, so it equals the sample value only in formats with one byte
// per sample, such as Mono8 or RGB8. The image is converted to its IImage interface before it is
// wrapped in the pointer type that the model takes.
CImagePtr MakeImage(uint32_t width, uint32_t height, KivoPixelFormat format, uint8_t fill)
{
    auto image = std::make_shared<CImage>(width, height, format);
    std::memset(image->GetData(), fill, image->GetByteCount());
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(image)));
}

// Drives the whole path on demand: Feed hands an image to the model, Tick has the histogram thread
// calculate it and then draws the result here. The controller's own clock is not enabled by the
// fixture, so calculations happen where a test asks for them.
class HistogramWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        SetErrorTextHandler(&CollectReport);
        widget = controller.GetWidget();
        model = dynamic_cast<CHistogramModel*>(controller.GetImageObserver());
        widget->resize(900, 560);
    }
    // Runs before the controller member is destroyed, so texts reported during its destruction no
    // longer reach g_reports.
    void TearDown() override { SetErrorTextHandler(nullptr); }

    // One calculation on the histogram thread, then the queued result drawn on this thread.
    void Tick()
    {
        // The blocking call returns once the calculation on the model's thread has finished. It
        // would deadlock if the model lived on the calling thread.
        QMetaObject::invokeMethod(model, &CHistogramModel::OnCalculateHistogram,
                                  Qt::BlockingQueuedConnection);
        // What the calculation signalled is still waiting in this thread's event queue. Without
        // this step the checks would see the widget as it was before the tick.
        QCoreApplication::processEvents();
    }
    void Feed(CImagePtr image)
    {
        model->Update(image);
        Tick();
    }
    // The lookup goes by object name and gives null for an unknown one, which the tests
    // dereference unchecked. Renaming a field in the form therefore breaks these tests at run
    // time, not at compile time.
    QLineEdit* Field(const char* name) { return widget->findChild<QLineEdit*>(name); }
    QCheckBox* Box(int i) { return widget->findChild<QCheckBox*>(QString("ColorDesc_%1").arg(i)); }

    CHistogramController controller{"Display 1"};
    // Both pointers are fetched from the controller in SetUp and are not deleted by the fixture.
    CHistogramWidget* widget = nullptr;
    CHistogramModel* model = nullptr;
};

TEST_F(HistogramWidgetTest, FormNamesTextsAndSize)
{
    // A widget without a controller has received no result, so this is the form's starting state:
    // the plane boxes are ticked but disabled, and there are no graphs yet.
    CHistogramWidget fresh;
    EXPECT_EQ(fresh.objectName(), "HistogramForm");
    EXPECT_EQ(fresh.windowTitle(), "Histogram");
    EXPECT_EQ(fresh.size(), QSize(753, 479));
    const Ui_HistogramForm& form = fresh.GetForm();
    EXPECT_EQ(form.frame->minimumWidth(), 280);
    EXPECT_EQ(form.frame->maximumWidth(), 280);
    EXPECT_EQ(form.plot->minimumWidth(), 450);
    EXPECT_EQ(form.actionAuto_rescale->text(), "Auto-rescale");
    EXPECT_TRUE(form.actionAuto_rescale->isChecked());
    EXPECT_EQ(form.actionAuto_rescale->toolTip(),
              "Enable/Disable auto rescale of the X and Y axes.\nScroll the mouse wheel to zoom in/out when "
              "disabled.\nTo scale a single orientation, scroll in the axis area.");
    for (int i = 1; i <= 4; ++i) {
        auto* box = fresh.findChild<QCheckBox*>(QString("ColorDesc_%1").arg(i));
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
    }
    EXPECT_EQ(form.plot->graphCount(), 0);
}

TEST_F(HistogramWidgetTest, AutoRescaleFitsTheAxesAndAMonoPlaneCannotBeSwitchedOff)
{
    // 100 x 50 pixels of one value: the largest count is 5000.
    Feed(MakeImage(100, 50, KivoPixelFormat::Mono8, 7));
    QCustomPlot* plot = widget->GetPlot();
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
    // The key axis ends at the last bin, 255, plus 2 % of the 256 bins: 260.12.
    EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 255 + 0.02 * 256);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().lower, 0);
    // The count axis leaves the same 2 % of headroom: 5000 * 1.02 = 5100.
    EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 5100);
    EXPECT_EQ(plot->xAxis2->range(), plot->xAxis->range());
    EXPECT_TRUE(Box(1)->isChecked());
    EXPECT_FALSE(Box(1)->isEnabled());
    EXPECT_TRUE(Box(2)->isHidden());
    EXPECT_TRUE(Field("Min_2")->isHidden());
    EXPECT_EQ(Field("Min_1")->text(), "7");
    EXPECT_EQ(Field("Max_1")->text(), "7");
    EXPECT_EQ(Field("Average_1")->text(), "7");
    EXPECT_EQ(Field("Variance_1")->text(), "0");
    EXPECT_EQ(Field("LineStart")->text(), "0");
    EXPECT_EQ(Field("Width")->text(), "100");
    EXPECT_EQ(Field("Height")->text(), "50");
    // Without auto-rescale the user's zoom stays and the wheel and drag work.
    widget->GetForm().actionAuto_rescale->setChecked(false);
    EXPECT_TRUE(plot->interactions().testFlag(QCP::iRangeZoom));
    EXPECT_TRUE(plot->interactions().testFlag(QCP::iRangeDrag));
    // A range that auto-rescale would never choose: if the next image still rescaled the plot, the
    // upper end would jump from 20 back to 260.12.
    plot->xAxis->setRange(10, 20);
    Feed(MakeImage(100, 50, KivoPixelFormat::Mono8, 9));
    EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 20);
}

TEST_F(HistogramWidgetTest, PlanesSwitchOffAndOnAndStatisticsUseGeneralFormat)
{
    // RGB8 with planes 10, 20 and 33 in the first half and 11, 21, 34 in the second.
    auto image = std::make_shared<CImage>(64, 4, KivoPixelFormat::RGB8);
    auto* data = static_cast<uint8_t*>(image->GetData());
    // The index runs over all 256 pixels without using the stride, which works as long as the
    // 192-byte rows lie back to back. The first 128 pixels keep the base values and the other 128
    // are one higher.
    for (uint32_t i = 0; i < 64 * 4; ++i) {
        const uint8_t step = i < 128 ? 0 : 1;
        data[3 * i] = uint8_t(10 + step);
        data[3 * i + 1] = uint8_t(20 + step);
        data[3 * i + 2] = uint8_t(33 + step);
    }
    Feed(CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(image))));
    QCustomPlot* plot = widget->GetPlot();
    ASSERT_EQ(plot->graphCount(), 3);
    EXPECT_TRUE(Box(1)->isEnabled());
    // Each plane has two values one apart in equal halves, so the mean is the base + 0.5, the
    // variance 0.5 squared = 0.25 and the deviation 0.5.
    EXPECT_EQ(Field("Average_1")->text(), "10.5");
    EXPECT_EQ(Field("Variance_2")->text(), "0.25");
    EXPECT_EQ(Field("StdDev_3")->text(), "0.5");
    EXPECT_EQ(Field("Max_3")->text(), "34");

    Box(2)->setChecked(false);
    // A plane that is switched off keeps its graph and loses only the data, so graph indices go on
    // matching plane indices.
    ASSERT_EQ(plot->graphCount(), 3);
    EXPECT_TRUE(plot->graph(1)->data()->isEmpty());
    EXPECT_FALSE(plot->graph(0)->data()->isEmpty());
    EXPECT_FALSE(plot->graph(2)->data()->isEmpty());
    for (const char* name : {"Min_2", "Max_2", "Average_2", "Variance_2", "StdDev_2"})
        EXPECT_TRUE(Field(name)->text().isEmpty()) << name;

    Box(2)->setChecked(true); // redrawn from the last result
    EXPECT_FALSE(plot->graph(1)->data()->isEmpty());
    EXPECT_EQ(Field("Max_2")->text(), "21");

    // With every plane off the axes keep their ranges.
    const QCPRange keys = plot->xAxis->range();
    for (int i = 1; i <= 3; ++i)
        Box(i)->setChecked(false);
    EXPECT_EQ(plot->xAxis->range(), keys);

    // The pictures go below the working directory. The results of mkpath and save are not checked,
    // so a failed write does not fail the test.
    QDir().mkpath("screenshots");
    widget->GetForm().statistics->grab().save("screenshots/histogram_statistics.png");
    widget->grab().save("screenshots/histogram_widget.png");
}

TEST_F(HistogramWidgetTest, GetAoiReadsTheFieldsAndApplyGoesToTheModel)
{
    Feed(MakeImage(640, 480, KivoPixelFormat::Mono8, 1));
    Field("ColumnStart")->setText("10");
    Field("LineStart")->setText("20");
    Field("Width")->setText("100");
    Field("Height")->setText("50");
    // QRect built from two points includes both corners: the right edge is 10 + 100 - 1 = 109 and
    // the bottom 20 + 50 - 1 = 69.
    EXPECT_EQ(widget->GetAoi(), QRect(QPoint(10, 20), QPoint(109, 69)));
    QTest::mouseClick(widget->GetForm().aoi->ApplyButton, Qt::LeftButton);
    // Runs a calculation with the applied region and draws it. The Width field must still show 100
    // afterwards, so drawing a result must not put the full image size back.
    Tick();
    EXPECT_EQ(Field("Min_1")->text(), "1");
    EXPECT_EQ(widget->GetForm().aoi->Width->text(), "100");
    // Reset returns to the whole image.
    QTest::mouseClick(widget->GetForm().aoi->ResetButton, Qt::LeftButton);
    // Checked without another Tick: the fields have to return to the full size from the click
    // itself, not from a new result.
    EXPECT_EQ(Field("Width")->text(), "640");
    EXPECT_EQ(Field("Height")->text(), "480");
}

TEST_F(HistogramWidgetTest, ReturnEnterAndEscapeClickTheButtons)
{
    widget->show();
    // The keys go through the window's normal key handling, so the test waits until the window is
    // really active before it sends any.
    QApplication::setActiveWindow(widget);
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    QSignalSpy apply(widget, &CHistogramWidget::Apply);
    QSignalSpy reset(widget, &CHistogramWidget::Reset);
    QPushButton* applyButton = widget->GetForm().aoi->ApplyButton;
    struct Case {
        Qt::Key key;
        bool applyEnabled;
        int applies;
        int resets;
    };
    // Return and Enter must respect a disabled Apply button and then do nothing, while Escape
    // resets whether or not Apply is enabled.
    const Case cases[] = {{Qt::Key_Return, true, 1, 0}, {Qt::Key_Enter, true, 1, 0},
                          {Qt::Key_Escape, true, 0, 1}, {Qt::Key_Return, false, 0, 0},
                          {Qt::Key_Enter, false, 0, 0}, {Qt::Key_Escape, false, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        // A spy keeps adding up signals, so both are emptied to make the counts belong to this
        // case alone.
        apply.clear();
        reset.clear();
        applyButton->setEnabled(c.applyEnabled);
        // The key is sent to an edit field, not to a button, as when the user has just typed a
        // number.
        QTest::keyClick(widget->GetForm().aoi->LineStart, c.key);
        EXPECT_EQ(apply.count(), c.applies);
        EXPECT_EQ(reset.count(), c.resets);
    }
    widget->hide();
}

TEST_F(HistogramWidgetTest, EachDistinctUnsupportedFormatIsReportedOnceAndClearsTheResults)
{
    Feed(MakeImage(32, 8, KivoPixelFormat::Mono8, 3));
    // Reports are counted from here, so texts from the earlier steps do not matter.
    const size_t before = g_reports.size();
    ASSERT_EQ(widget->GetPlot()->graphCount(), 1);
    // The same format twice gives one report; YUV422_8 further down differs from the last one
    // reported and gives the second. The refused image also has to remove the graph and the texts
    // that the Mono8 image left behind.
    Feed(MakeImage(32, 8, KivoPixelFormat::BayerRG8, 3));
    Feed(MakeImage(32, 8, KivoPixelFormat::BayerRG8, 3));
    ASSERT_EQ(g_reports.size(), before + 1);
    EXPECT_NE(g_reports.back().find("Current image pixel format (BayerRG8)"), std::string::npos);
    EXPECT_EQ(widget->GetPlot()->graphCount(), 0);
    EXPECT_EQ(Box(1)->text(), "Color");
    EXPECT_TRUE(Field("Min_1")->text().isEmpty());
    Feed(MakeImage(32, 8, KivoPixelFormat::YUV422_8, 3));
    ASSERT_EQ(g_reports.size(), before + 2);
    EXPECT_NE(g_reports.back().find("YUV422_8"), std::string::npos);
}

TEST_F(HistogramWidgetTest, WheelZoomOrientationFollowsTheMouseRegion)
{
    // Turned off first because the wheel zooms only while auto-rescale is disabled.
    widget->GetForm().actionAuto_rescale->setChecked(false);
    QCustomPlot* plot = widget->GetPlot();
    const int h = widget->height();
    struct Case {
        QPoint position;
        Qt::Orientations zoom;
    };
    // Near the left edge only the vertical axis zooms and near the bottom only the horizontal one.
    // The corner where the two strips meet and the inside of the plot zoom both.
    const Case cases[] = {
        {{10, 10}, Qt::Vertical},
        {{100, h - 10}, Qt::Horizontal},
        {{10, h - 10}, Qt::Horizontal | Qt::Vertical},
        {{100, 100}, Qt::Horizontal | Qt::Vertical},
    };
    for (const Case& c : cases) {
        // The event is built by hand, so the test does not depend on where the real pointer is.
        // sendEvent delivers it before returning and does not take ownership, so it may live on
        // the stack.
        QMouseEvent move(QEvent::MouseMove, c.position, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
        EXPECT_EQ(plot->axisRect(0)->rangeZoom(), c.zoom) << c.position.x() << "," << c.position.y();
    }
}

TEST_F(HistogramWidgetTest, EnablingTwiceRestartsTheClockAndAnnouncesItTwice)
{
    QSignalSpy state(&controller, &CHistogramController::EnableStateChanged);
    controller.SetEnabled(true);
    controller.SetEnabled(true);
    EXPECT_TRUE(controller.IsEnabled());
    controller.SetEnabled(false);
    // Two for the two enabling calls and one for disabling: the second SetEnabled(true) must be
    // announced although the state is already on.
    ASSERT_EQ(state.count(), 3);
    EXPECT_TRUE(state[1][0].toBool());
    EXPECT_FALSE(state[2][0].toBool());
}

TEST(HistogramController, DestroyedWhileRunningEndsItsThread)
{
    // There is nothing to compare: the test passes if each controller can be destroyed right after
    // a short run, with its clock still enabled, without a crash or a hang. The repeats vary the
    // moment at which destruction meets the thread.
    for (int i = 0; i < 3; ++i) {
        CHistogramController controller("Display 1");
        controller.SetEnabled(true);
        controller.GetImageObserver()->Update(MakeImage(64, 64, KivoPixelFormat::Mono8, 5));
        QTest::qWait(10);
    }
}

TEST(HistogramController, WidgetDeletedFromOutsideIsForgotten)
{
    CHistogramController controller("Display 1");
    // After this the controller must give null instead of a dangling pointer, and its own
    // destructor at the end of the test has to cope with the widget being gone.
    delete controller.GetWidget();
    EXPECT_EQ(controller.GetWidget(), nullptr);
}

// The area-of-interest fields' validators take numbers in the user's locale, thousands separators
// included: what they take is read as the number the user typed.
TEST(HistogramAoiFields, ReadWhatTheirValidatorsTakeInTheUsersLocale)
{
    // Holds the default locale from before the change and puts it back when the test ends, also
    // when an ASSERT returns early. Otherwise the German locale would leak into the tests that run
    // later in this process.
    struct DefaultLocale {
        const QLocale before;
        ~DefaultLocale() { QLocale::setDefault(before); }
    } restore;
    // Set before the widget exists, since objects that take the default locale when they are built
    // would otherwise keep the previous one.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CHistogramWidget widget;
    // In German the dot separates thousands, so "2.048" means 2048 and "1.000" means 1000. The
    // last row checks that the same number without a separator is read alike.
    const struct {
        const char* field;
        const char* typed;
    } rows[] = {{"ColumnStart", "12"}, {"LineStart", "2.048"}, {"Width", "1.000"}, {"Height", "1000"}};
    for (const auto& row : rows) {
        QLineEdit* field = widget.findChild<QLineEdit*>(row.field);
        ASSERT_NE(field, nullptr) << row.field;
        field->clear();
        // Typed key by key, so the validator also has to accept the unfinished steps such as "2."
        // and "2.0"; setText would skip it.
        QTest::keyClicks(field, row.typed);
        EXPECT_EQ(field->text(), row.typed) << row.field << ": the validator refused a keystroke";
    }
    EXPECT_EQ(widget.GetAoi(), QRect(12, 2048, 1000, 1000));
}

} // namespace
