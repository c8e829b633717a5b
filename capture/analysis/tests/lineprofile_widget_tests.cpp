// The line-profile widget and its controller under a display (QTest): planes shown and switched,
// axes after auto-rescale, the segment panel's keys, bounds and texts, one report per distinct
// unsupported format, the profile kind applied only with Apply or Reset, and a screenshot for people.
#include "lineprofile/LineProfileController.h"

#include "app/ApplicationReporter.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <qcustomplot.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Drives a line-profile controller, its model and its view together, from an image handed to the
// model to the graphs, fields and buttons a user sees. The fixture installs CollectReport as the
// error text handler, so reported texts gather in g_reports, which SetUp empties for each test.
// Feed passes an image through the model and the event loop and then calculates directly, so a
// test can check the widget as soon as it returns. Other tests start from the view's side, with
// clicks and keys, and check which signals and texts follow.
std::vector<std::string> g_reports;

int CollectReport(const char* text)
{
    g_reports.emplace_back(text);
    return 0;
}

CImagePtr Wrap(std::shared_ptr<CImage> image)
{
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(std::move(image))));
}

CImagePtr MakeImage(uint32_t width, uint32_t height, KivoPixelFormat format, uint8_t fill)
{
    auto image = std::make_shared<CImage>(width, height, format);
    std::memset(image->GetData(), fill, image->GetByteCount());
    return Wrap(image);
}

// Mono8 whose every row ramps 0, 1, ... up to 200 and stays there.
CImagePtr Ramp(uint32_t width, uint32_t height)
{
    // The limit of 200 also keeps the cast to a byte from wrapping, which would otherwise happen
    // from x = 256 on in the 640-pixel rows.
    auto image = std::make_shared<CImage>(width, height, KivoPixelFormat::Mono8);
    auto* data = static_cast<uint8_t*>(image->GetData());
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            data[y * image->GetStride() + x] = uint8_t(std::min<uint32_t>(x, 200));
    return Wrap(image);
}

// Each test gets a fresh controller with its view and model. The controller is a member, so it is
// built before SetUp installs the handler, and reports made during its construction are not
// collected.
class LineProfileWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        SetErrorTextHandler(&CollectReport);
        view = static_cast<CLineProfileWidget*>(controller.GetView());
        model = dynamic_cast<CLineProfileModel*>(controller.GetImageObserver());
        view->resize(900, 700);
    }
    // Without this the handler would go on collecting texts from later tests in the same program.
    void TearDown() override { SetErrorTextHandler(nullptr); }

    void Feed(CImagePtr image)
    {
        model->Update(image);
        QCoreApplication::processEvents(); // the image's dimensions reach the view queued
        model->Calculate();
    }
    QLineEdit* Field(const char* name) { return view->findChild<QLineEdit*>(name); }
    // Boxes and fields count planes from 1, graphs from 0: Box(2) belongs to graph(1).
    QCheckBox* Box(int i) { return view->findChild<QCheckBox*>(QString("ColorDesc_%1").arg(i)); }
    const Ui_ProfileAoiForm& Aoi() { return *view->GetForm().lineProfileAoi; }

    CLineProfileController controller{"Display 1"};
    CLineProfileWidget* view = nullptr;
    CLineProfileModel* model = nullptr;
};

TEST_F(LineProfileWidgetTest, FormNamesTextsAndSizes)
{
    // The fixture has resized its own view to 900 x 700, so the form's initial size can only be
    // checked on a new widget.
    CLineProfileWidget fresh;
    EXPECT_EQ(fresh.objectName(), "LineProfileForm");
    EXPECT_EQ(fresh.windowTitle(), "1D Profile");
    EXPECT_EQ(fresh.size(), QSize(791, 728));
    const Ui_LineProfileForm& form = fresh.GetForm();
    EXPECT_EQ(form.frame->minimumWidth(), 280);
    EXPECT_EQ(form.plot->minimumWidth(), 450);
    EXPECT_EQ(form.actionAuto_rescale->text(), "Auto-rescale");
    const CLineProfileAoiView& aoi = *form.lineProfileAoi;
    EXPECT_EQ(aoi.objectName(), "lineProfileAoi");
    EXPECT_EQ(aoi.GroupAOI->title(), "Area of Interest");
    EXPECT_EQ(aoi.label_4->text(), "Profile Length");
    EXPECT_EQ(aoi.lineProfile->text(), "Line Profile");
    EXPECT_EQ(aoi.columnProfile->text(), "Column Profile");
    EXPECT_TRUE(aoi.lineProfile->isChecked());
    EXPECT_TRUE(aoi.ApplyButton->isDefault());
    EXPECT_FALSE(aoi.ApplyButton->isEnabled());
    CLineProfileAoiView alone;
    EXPECT_EQ(alone.objectName(), "ProfileAoiForm");
    EXPECT_EQ(alone.size(), QSize(286, 214));
}

TEST_F(LineProfileWidgetTest, MonoRampFitsTheAxesAndItsPlaneCannotBeSwitchedOff)
{
    // The 640 samples have the positions 0 to 639 and a maximum of 200. Both axes start at 0 and
    // end 2 percent above the largest value, at 651.78 and 204.
    Feed(Ramp(640, 480));
    QCustomPlot* plot = view->GetPlot();
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_EQ(plot->graph(0)->data()->size(), 640);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 639 * 1.02);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().lower, 0);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 204);
    EXPECT_TRUE(Box(1)->isChecked());
    EXPECT_FALSE(Box(1)->isEnabled());
    // isHidden reads the widget's own flag, so it is meaningful although the view is not shown;
    // isVisible would be false for every child here.
    for (int i = 2; i <= 4; ++i)
        EXPECT_TRUE(Box(i)->isHidden());
    EXPECT_TRUE(Field("Min_2")->isHidden());
    EXPECT_EQ(Field("Min_1")->text(), "0");
    EXPECT_EQ(Field("Max_1")->text(), "200");
    EXPECT_EQ(Field("profileLength")->text(), "640");
    // Without auto-rescale zoom and drag are allowed.
    view->GetForm().actionAuto_rescale->setChecked(false);
    EXPECT_TRUE(plot->interactions().testFlag(QCP::iRangeZoom));
    EXPECT_TRUE(plot->interactions().testFlag(QCP::iRangeDrag));
    // Over the left band (above the bottom band) the wheel zooms the value axis only.
    QMouseEvent move(QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    EXPECT_EQ(plot->axisRect(0)->rangeZoom(), Qt::Vertical);
}

TEST_F(LineProfileWidgetTest, ColourPlanesSwitchAndTheLastCheckedStays)
{
    auto image = std::make_shared<CImage>(32, 4, KivoPixelFormat::RGB8);
    auto* data = static_cast<uint8_t*>(image->GetData());
    // The index leaves the stride out, so it counts on rows of exactly 3 * 32 = 96 bytes. The
    // first component runs from 0 to 31: its mean is 15.5, and its squared deviations sum to 2728,
    // which divided by 31 gives the variance 88.
    for (uint32_t i = 0; i < 32 * 4; ++i) {
        data[3 * i] = uint8_t(i % 32);
        data[3 * i + 1] = 50;
        data[3 * i + 2] = 100;
    }
    Feed(Wrap(image));
    QCustomPlot* plot = view->GetPlot();
    ASSERT_EQ(plot->graphCount(), 3);
    EXPECT_EQ(Field("Max_1")->text(), "31");
    EXPECT_EQ(Field("Average_1")->text(), "15.5");
    EXPECT_EQ(Field("Variance_1")->text(), "88");
    EXPECT_EQ(Field("Max_3")->text(), "100");

    // Switching a plane off empties its graph but keeps it in the plot, so the other graphs keep
    // their indices.
    Box(2)->setChecked(false);
    ASSERT_EQ(plot->graphCount(), 3);
    EXPECT_TRUE(plot->graph(1)->data()->isEmpty());
    for (const char* name : {"Min_2", "Max_2", "Average_2", "Variance_2", "StdDev_2"})
        EXPECT_TRUE(Field(name)->text().isEmpty()) << name;
    EXPECT_FALSE(plot->graph(0)->data()->isEmpty());
    Box(1)->setChecked(false);
    // Planes 1 and 2 are off by now, so this is the last checked box and it has to stay checked.
    Box(3)->setChecked(false);
    EXPECT_TRUE(Box(3)->isChecked());
    Box(2)->setChecked(true);
    EXPECT_EQ(Field("Max_2")->text(), "50");

    // The path is relative to the working directory. grab renders the widget without it being
    // shown, and the result of saving is not checked.
    QDir().mkpath("screenshots");
    view->grab().save("screenshots/lineprofile_widget.png");

    // Back to a mono stream: exactly one graph.
    Feed(Ramp(64, 4));
    EXPECT_EQ(plot->graphCount(), 1);
}

TEST_F(LineProfileWidgetTest, SegmentTextsBoundsAndProfileKind)
{
    // A segment set from code fills the fields but does not count as an edit, so Apply stays
    // disabled.
    view->SetRoi(320, QPoint(0, 0));
    EXPECT_EQ(Field("profileLength")->text(), "320");
    EXPECT_EQ(Field("LineStart")->text(), "0");
    EXPECT_EQ(Field("ColumnStart")->text(), "0");
    EXPECT_FALSE(Aoi().ApplyButton->isEnabled());

    // Column Profile chosen before the image arrives bounds the length by the height.
    QTest::mouseClick(Aoi().columnProfile, Qt::LeftButton);
    EXPECT_TRUE(Aoi().ApplyButton->isEnabled());
    Feed(Ramp(640, 480)); // still a line profile: the choice waits for Apply or Reset
    EXPECT_EQ(Field("profileLength")->text(), "640");
    LineEditStyle* length = Aoi().profileLength;
    // The chosen kind already decides the bound although it is not applied yet: 500 fits the width
    // of 640 but not the height of 480.
    EXPECT_FALSE(length->IsValueValid("500"));
    EXPECT_TRUE(length->IsValueValid("480"));

    QTest::mouseClick(Aoi().ApplyButton, Qt::LeftButton);
    EXPECT_FALSE(Aoi().ApplyButton->isEnabled());
    // Apply took the column profile with the entered 640, which the model cuts to the height.
    EXPECT_EQ(Field("profileLength")->text(), "480");
    // No new image is fed: the column comes from the one the model already holds.
    model->Calculate();
    EXPECT_EQ(view->GetPlot()->graph(0)->data()->size(), 480);

    // OnClearResults leaves no graph and "Color" on every box.
    view->OnClearResults();
    EXPECT_EQ(view->GetPlot()->graphCount(), 0);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Box(i)->text(), "Color");
}

TEST_F(LineProfileWidgetTest, ReturnEnterAndEscapeClickTheButtons)
{
    Feed(Ramp(640, 480));
    view->show();
    QApplication::setActiveWindow(view);
    // Keyboard focus needs an active window, so the test ends here if the window does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    QSignalSpy apply(view, &CLineProfileWidget::Apply);
    QSignalSpy reset(view, &CLineProfileWidget::Reset);
    LineEditStyle* lineStart = Aoi().LineStart;
    lineStart->setFocus();

    QTest::keyClick(lineStart, Qt::Key_Return); // nothing edited: Apply is disabled
    EXPECT_EQ(apply.count(), 0);
    lineStart->selectAll();
    QTest::keyClicks(lineStart, "7");
    EXPECT_TRUE(Aoi().ApplyButton->isEnabled());
    QTest::keyClick(lineStart, Qt::Key_Return);
    EXPECT_EQ(apply.count(), 1);
    EXPECT_FALSE(Aoi().ApplyButton->isEnabled());
    // The Return before has disabled Apply, so Enter must not apply the same values twice.
    QTest::keyClick(lineStart, Qt::Key_Enter);
    EXPECT_EQ(apply.count(), 1);
    QTest::keyClicks(lineStart, "1");
    QTest::keyClick(lineStart, Qt::Key_Enter);
    EXPECT_EQ(apply.count(), 2);

    QTest::keyClick(lineStart, Qt::Key_Escape);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(Field("LineStart")->text(), "0");
    EXPECT_EQ(Field("profileLength")->text(), "640");
    view->hide();
}

TEST_F(LineProfileWidgetTest, EachDistinctUnsupportedFormatIsReportedOnce)
{
    Feed(Ramp(32, 4));
    ASSERT_EQ(view->GetPlot()->graphCount(), 1);
    const size_t before = g_reports.size();
    Feed(MakeImage(32, 4, KivoPixelFormat::BayerRG8, 1));
    Feed(MakeImage(32, 4, KivoPixelFormat::BayerRG8, 1));
    // ASSERT ends the test on a wrong count, because back() on an empty vector would be undefined.
    ASSERT_EQ(g_reports.size(), before + 1);
    EXPECT_NE(g_reports.back().find("(BayerRG8) cannot be processed by Line Profile."), std::string::npos);
    Feed(MakeImage(32, 4, KivoPixelFormat::YUV422_8, 1));
    ASSERT_EQ(g_reports.size(), before + 2);
    EXPECT_NE(g_reports.back().find("YUV422_8"), std::string::npos);
}

TEST_F(LineProfileWidgetTest, EnablingAndOutsideDeletion)
{
    QSignalSpy state(&controller, &CLineProfileController::EnableStateChanged);
    controller.SetEnabled(true);
    // The repeated call changes nothing yet still sends the signal: three calls, three signals.
    controller.SetEnabled(true);
    controller.SetEnabled(false);
    ASSERT_EQ(state.count(), 3);
    EXPECT_FALSE(controller.IsEnabled());
    // From here on the fixture's view pointer is stale. Feed uses only the model, and the
    // controller has to answer null for the deleted widget.
    delete view;
    EXPECT_EQ(controller.GetView(), nullptr);
    Feed(Ramp(16, 2)); // drawing without a view does nothing
    EXPECT_TRUE(g_reports.empty());
}

} // namespace
