// The displayable item: the status bar it starts with, the image chain from the display through the
// conversion stage to both analyses, the stage following the analyses' switches, window icons and
// row tags, and parts the application still holds or Qt parented when the item goes.
#include "CoreApp/Model/DisplayableItem.h"

#include "CDisplay.h"
#include "ImageConversion.h"
#include "StatusBar/ItemStatusBarController.h"
#include "StatusBar/ItemStatusBarWidget.h"
#include "ToImagePtr.h"
#include "histogram/HistogramController.h"
#include "lineprofile/LineProfileController.h"

#include <KivoApi/CImage.h>
#include <vh_testing.h>

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::CImagePtr;

namespace {

// Counts what the conversion stage passes on.
class CountingObserver : public IImageObserver {
public:
    void Update(CImagePtr image) override
    {
        if (image)
            ++count;
    }
    std::atomic<int> count{0};
};

std::shared_ptr<CImage> Ramp(uint32_t width, uint32_t height)
{
    auto image = std::make_shared<CImage>(width, height, Varnholt::KivoApi::Mono8);
    auto* data = static_cast<uint8_t*>(image->GetData());
    for (size_t i = 0; i < image->GetByteCount(); ++i)
        data[i] = static_cast<uint8_t>(i * 3);
    return image;
}

QIcon RedIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

class DisplayableItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        item_ = std::make_unique<CDisplayableItem>("Test source", 2, &row_, RedIcon());
        item_->GetDisplay()->setGeometry(0, 0, 320, 240);
        item_->GetDisplay()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(item_->GetDisplay()));
    }
    void TearDown() override
    {
        if (item_)
            item_->GetImageConversion()->Detach(&probe_);
        item_.reset();
    }
    CItemStatusBarWidget* Bar() const
    {
        return dynamic_cast<CItemStatusBarWidget*>(item_->GetStatusBarWidget());
    }

    vhtest::ScopedRegistry registry_;
    QObject row_;
    CountingObserver probe_;
    std::unique_ptr<CDisplayableItem> item_;
};

} // namespace

TEST_F(DisplayableItemTest, StartsWithoutRatesAndWithTheDisplaysZoom)
{
    CItemStatusBarWidget* bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->IsFieldShown(CItemStatusBarWidget::DisplayRate));
    EXPECT_FALSE(bar->IsFieldShown(CItemStatusBarWidget::AcquisitionRate));
    CItemStatusBarController reference(false, nullptr);
    reference.SetDisplayZoom(item_->GetDisplay()->GetZoom());
    const auto* referenceBar = dynamic_cast<CItemStatusBarWidget*>(reference.GetView());
    EXPECT_EQ(bar->Label(CItemStatusBarWidget::Zoom)->text(),
              referenceBar->Label(CItemStatusBarWidget::Zoom)->text());
}

TEST_F(DisplayableItemTest, ChainsDisplayToConversionToHistogramThenLineProfile)
{
    const CImageSubject::ObserverList fromDisplay = item_->GetDisplay()->GetObservers();
    ASSERT_EQ(fromDisplay.size(), 1u);
    EXPECT_EQ(fromDisplay[0], static_cast<IImageObserver*>(item_->GetImageConversion()));
    const CImageSubject::ObserverList fromStage = item_->GetImageConversion()->GetObservers();
    ASSERT_EQ(fromStage.size(), 2u);
    EXPECT_EQ(fromStage[0], item_->GetHistogramController()->GetImageObserver());
    EXPECT_EQ(fromStage[1], item_->GetLineProfileController()->GetImageObserver());

    // The display's values reach the status bar (queued from the display's threads).
    item_->GetDisplay()->Update(ToImagePtr(Ramp(64, 48)));
    CItemStatusBarController reference(false, nullptr);
    reference.SetResolution(64, 48);
    const QString expected = dynamic_cast<CItemStatusBarWidget*>(reference.GetView())
                                 ->Label(CItemStatusBarWidget::Resolution)
                                 ->text();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Bar()->Label(CItemStatusBarWidget::Resolution)->text() == expected; }, 5000));
}

TEST_F(DisplayableItemTest, ConversionStageFollowsTheAnalyses)
{
    item_->GetImageConversion()->Attach(&probe_);
    QSignalSpy enabled(item_.get(), &CDisplayableItem::SetConverterEnabled);

    // Both analyses off: the shown image stops at the stage.
    item_->GetDisplay()->Update(ToImagePtr(Ramp(64, 48)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item_->GetDisplay()->GetCurrentImage().IsValid(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(probe_.count.load(), 0);

    // The histogram on: the image on display goes on at once, without a new one.
    item_->GetHistogramController()->SetEnabled(true);
    ASSERT_EQ(enabled.size(), 1);
    EXPECT_TRUE(enabled.at(0).at(0).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe_.count.load() == 1; }, 5000));

    // The line profile on, the histogram off: the stage stays on.
    item_->GetLineProfileController()->SetEnabled(true);
    item_->GetHistogramController()->SetEnabled(false);
    ASSERT_EQ(enabled.size(), 3);
    EXPECT_TRUE(enabled.at(2).at(0).toBool());
    item_->GetDisplay()->Update(ToImagePtr(Ramp(32, 16)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe_.count.load() == 2; }, 5000));

    // Both off: the next image stops at the stage again.
    item_->GetLineProfileController()->SetEnabled(false);
    ASSERT_EQ(enabled.size(), 4);
    EXPECT_FALSE(enabled.at(3).at(0).toBool());
    item_->GetDisplay()->Update(ToImagePtr(Ramp(16, 16)));
    QTest::qWait(500);
    EXPECT_EQ(probe_.count.load(), 2);
}

TEST_F(DisplayableItemTest, TagsDisplayAndHistogramWithTheRowAndIconsEveryWindow)
{
    EXPECT_EQ(item_->GetDisplay()->property("GUIItem").value<QObject*>(), &row_);
    EXPECT_EQ(item_->GetHistogramWidget()->property("GUIItem").value<QObject*>(), &row_);
    EXPECT_FALSE(item_->GetLineProfileWidget()->property("GUIItem").isValid());
    EXPECT_FALSE(item_->GetStatusBarWidget()->property("GUIItem").isValid());

    const QList<QWidget*> windows{item_->GetDisplay(), item_->GetStatusBarWidget(),
                                  item_->GetHistogramWidget(), item_->GetLineProfileWidget()};
    for (QWidget* window : windows)
        EXPECT_EQ(window->windowIcon().pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::red).rgb());
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    item_->SetWindowIcon(QIcon(blue));
    for (QWidget* window : windows)
        EXPECT_EQ(window->windowIcon().pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::blue).rgb());
}

TEST_F(DisplayableItemTest, PartsTheApplicationHoldsOutliveTheItemOutOfTheChain)
{
    std::shared_ptr<CHistogramController> histogram = item_->GetSharedHistogramController();
    std::shared_ptr<CDisplay> display = item_->GetSharedDisplay();
    item_.reset();

    EXPECT_TRUE(display->GetObservers().empty());
    ASSERT_NE(histogram->GetWidget(), nullptr);
    // Switching the held histogram no longer reaches a stage; images still show on the held display.
    histogram->SetEnabled(true);
    display->Update(ToImagePtr(Ramp(64, 48)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return display->GetCurrentImage().IsValid(); }, 5000));
    histogram.reset();
    display.reset();
}

TEST_F(DisplayableItemTest, WindowsInAQtParentAreTakenOutBeforeTheyAreDeleted)
{
    // The item goes while its display sits in a sub-window: the display leaves it, the window stays.
    QWidget window;
    QPointer<CDisplay> display = item_->GetDisplay();
    display->setParent(&window);
    item_.reset();
    EXPECT_TRUE(display.isNull());
    EXPECT_TRUE(window.findChildren<CDisplay*>().isEmpty());

    // The window goes first: the item does not delete its display a second time.
    item_ = std::make_unique<CDisplayableItem>("Second", 2, &row_, QIcon());
    {
        QWidget other;
        item_->GetDisplay()->setParent(&other);
        display = item_->GetDisplay();
    }
    EXPECT_TRUE(display.isNull());
    item_.reset();
}
