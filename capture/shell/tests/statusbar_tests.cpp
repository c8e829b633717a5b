// Tests of a display's status bar: the field texts, which fields the bar shows and in what order, the
// failures it reports, and a bar that Qt destroyed before its controller.
#include "StatusBar/ItemStatusBarController.h"
#include "StatusBar/ItemStatusBarWidget.h"
#include "StatusBar/StatusLabel.h"

#include "ReportError.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// PrintTo is found by argument-dependent lookup, so it has to be in QString's own namespace. These
// macros open and close that namespace when Qt is built with one, and expand to nothing otherwise.
QT_END_NAMESPACE

namespace {

constexpr PixelFormat kMono8 = 0x01080001;
constexpr PixelFormat kRGB8 = 0x02180014;
// The error cases rely on the controller having no name and no pixel text for this value.
constexpr PixelFormat kUnknownFormat = 0x7F7F7F7F;

// Global because the reporter hook is set to a free function, which has no fixture to write to.
// SetUp empties it, so the counts in a case cover that case alone.
std::vector<CQualifiedError> g_reports;
void RecordReport(const CQualifiedError& error)
{
    g_reports.push_back(error);
}

// A bar of a displayable item (no acquisition rate), with the process-wide reporter recorded.
class StatusBarTest : public ::testing::Test {
protected:
    // The controller is a member and so is constructed before this runs: only what it reports from
    // here on is recorded.
    void SetUp() override
    {
        g_reports.clear();
        previous_ = g_reportError;
        g_reportError = &RecordReport;
    }
    // The hook is process-wide, so it is put back for the tests that run afterwards.
    void TearDown() override { g_reportError = previous_; }

    // Dereferences the view, so it may be called only while the bar exists; GetView gives null
    // once the bar is destroyed.
    QString Text(CItemStatusBarWidget::Field field) const
    {
        return static_cast<CItemStatusBarWidget*>(controller.GetView())->Label(field)->text();
    }
    CItemStatusBarWidget& Bar() const { return *static_cast<CItemStatusBarWidget*>(controller.GetView()); }

    // The false flag means the acquisition rate starts hidden. The first case builds a second
    // controller with true and finds the field right after the zoom.
    CItemStatusBarController controller{false, nullptr};

private:
    ReportErrorFunction previous_ = nullptr;
};

using Field = CItemStatusBarWidget::Field;

// The fields the bar shows, from left to right as laid out on the screen.
std::vector<Field> ShownFieldsLeftToRight(CItemStatusBarWidget& bar)
{
    // Gives the bar a generous width and its natural height before the layout is measured.
    bar.resize(1200, bar.sizeHint().height());
    bar.show();
    // The label positions are read only after the pending show and layout events have been
    // handled.
    QApplication::processEvents();
    std::vector<std::pair<int, Field>> placed;
    for (int field = 0; field < CItemStatusBarWidget::FieldCount; ++field) {
        QLabel* label = bar.Label(Field(field));
        if (label->isVisible())
            placed.emplace_back(label->geometry().x(), Field(field));
    }
    // Pairs compare by their first member, so this orders the fields by x position and not by
    // their enum value.
    std::sort(placed.begin(), placed.end());
    std::vector<Field> fields;
    for (const auto& [x, field] : placed)
        fields.push_back(field);
    return fields;
}

TEST_F(StatusBarTest, NewBarShowsEveryFieldButTheRates)
{
    using W = CItemStatusBarWidget;
    EXPECT_EQ(ShownFieldsLeftToRight(Bar()),
              (std::vector<Field>{W::Zoom, W::AcquiredFrames, W::PixelFormatName, W::Resolution,
                                  W::CursorPosition, W::PixelValue}));
    // The rates are plain labels; the other fields are status labels that style sheets can pick out.
    for (int field = 0; field < W::FieldCount; ++field) {
        const bool rate = field == W::DisplayRate || field == W::AcquisitionRate;
        // qobject_cast gives null for a plain QLabel, so "is null" must equal "is a rate field".
        // The check covers hidden labels too, since the loop runs over the fields and not over
        // what is shown.
        EXPECT_EQ(qobject_cast<CStatusLabel*>(Bar().Label(Field(field))) == nullptr, rate) << field;
        EXPECT_EQ(Bar().Label(Field(field))->parent(), &Bar()) << field;
    }
    CItemStatusBarController withAcquisition(true, nullptr);
    auto& other = static_cast<CItemStatusBarWidget&>(*withAcquisition.GetView());
    // Index 1 is the place after Zoom, because the display rate that would stand before it is
    // still hidden.
    EXPECT_EQ(ShownFieldsLeftToRight(other)[1], W::AcquisitionRate);
}

TEST_F(StatusBarTest, RateFieldsKeepTheirPlaceWhateverOrderTheyAreSwitchedIn)
{
    using W = CItemStatusBarWidget;
    struct Step {
        // Chooses the field the step switches: true for the display rate, false for the
        // acquisition rate.
        bool display;
        bool on;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Field> expected;
    };
    // The fields that follow the rates in each expected list. Putting {Zoom} in front of them
    // gives the six fields of a new bar.
    const std::vector<Field> rest{W::AcquiredFrames, W::PixelFormatName, W::Resolution, W::CursorPosition,
                                  W::PixelValue};
    auto with = [&](std::vector<Field> head) {
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    // The expected place of a rate does not depend on the order of the steps. Repeated switches
    // must not add up either: "on twice, off once" has to hide the acquisition rate, and switching
    // on twice must not show it twice.
    const Case cases[] = {
        {"acquisition, then display",
         {{false, true}, {true, true}},
         with({W::DisplayRate, W::Zoom, W::AcquisitionRate})},
        {"display, then acquisition",
         {{true, true}, {false, true}},
         with({W::DisplayRate, W::Zoom, W::AcquisitionRate})},
        {"switched on twice",
         {{false, true}, {false, true}, {true, true}, {true, true}},
         with({W::DisplayRate, W::Zoom, W::AcquisitionRate})},
        {"on twice, off once", {{false, true}, {false, true}, {false, false}}, with({W::Zoom})},
        {"display off, on again",
         {{true, true}, {false, true}, {true, false}, {true, true}},
         with({W::DisplayRate, W::Zoom, W::AcquisitionRate})},
        {"off while off", {{true, false}, {false, false}}, with({W::Zoom})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each row, so the steps start with both rates hidden.
        CItemStatusBarController bar(false, nullptr);
        for (const Step& step : c.steps) {
            if (step.display)
                bar.SetDisplayRateVisible(step.on);
            else
                bar.SetAcqRateVisible(step.on);
        }
        EXPECT_EQ(ShownFieldsLeftToRight(static_cast<CItemStatusBarWidget&>(*bar.GetView())), c.expected);
    }
}

TEST_F(StatusBarTest, FrameRatesHaveOneDecimalAndTheAcquisitionPrefixFollowsTheDisplayRate)
{
    controller.SetAcqRateVisible(true);
    controller.SetDisplayRateVisible(false);
    struct Case {
        bool displayShown;
        double fps;
        const char* acquisition;
        const char* display;
    };
    // The numbers cover rounding and clamping: 59.96 becomes 60.0, 0.00005 becomes 0.0, and -3.0
    // is shown as 0.0 and not as a negative rate. The acquisition text carries "Acq: " only in
    // rows where the display rate is shown, while the display text has its prefix in each row.
    const Case cases[] = {
        {false, 25.04, "25.0 FPS   ", "Disp: 25.0 FPS   "},
        {true, 25.04, "Acq: 25.0 FPS   ", "Disp: 25.0 FPS   "},
        {false, 0.00005, "0.0 FPS   ", "Disp: 0.0 FPS   "},
        {true, -3.0, "Acq: 0.0 FPS   ", "Disp: 0.0 FPS   "},
        {true, 59.96, "Acq: 60.0 FPS   ", "Disp: 60.0 FPS   "},
        {false, 1234.5678, "1234.6 FPS   ", "Disp: 1234.6 FPS   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        // Must come before the rates are set, because the acquisition text takes its prefix from
        // the visibility at the time of writing.
        controller.SetDisplayRateVisible(c.displayShown);
        controller.SetAcquisitionFramerate(c.fps);
        controller.SetDisplayFramerate(c.fps);
        EXPECT_EQ(Text(CItemStatusBarWidget::AcquisitionRate), c.acquisition);
        EXPECT_EQ(Text(CItemStatusBarWidget::DisplayRate), c.display);
    }
    // The prefix is decided when a rate is written: switching alone leaves the text as it is.
    controller.SetDisplayRateVisible(true);
    controller.SetAcquisitionFramerate(12.0);
    controller.SetDisplayRateVisible(false);
    // 12.0 was written while the display rate was shown, so the prefix remains after that rate is
    // hidden.
    EXPECT_EQ(Text(CItemStatusBarWidget::AcquisitionRate), "Acq: 12.0 FPS   ");
}

TEST_F(StatusBarTest, ZoomStepsShowTheirPercentage)
{
    // Positive steps multiply and negative steps divide: 3 gives 300%, -2 gives 100 / 2 = 50%. The
    // steps 0, 1 and -1 all mean 100%. Fractions keep three significant digits without trailing
    // zeros, so -7 gives 14.3%, -16 gives 6.25% and -8 gives 12.5%.
    const std::pair<int, const char*> cases[] = {
        {0, "100%   "}, {1, "100%   "},   {2, "200%   "},   {3, "300%   "},    {-1, "100%   "},
        {-2, "50%   "}, {-3, "33.3%   "}, {-8, "12.5%   "}, {-16, "6.25%   "}, {-7, "14.3%   "},
    };
    for (const auto& [zoom, text] : cases) {
        controller.SetDisplayZoom(zoom);
        EXPECT_EQ(Text(CItemStatusBarWidget::Zoom), text) << zoom;
    }
}

TEST_F(StatusBarTest, CountResolutionAndCursorTexts)
{
    controller.SetTotalAcquiredFrames(0);
    EXPECT_EQ(Text(CItemStatusBarWidget::AcquiredFrames), "0   ");
    // The largest 32-bit unsigned value; a conversion to a signed int on the way would show it as
    // -1.
    controller.SetTotalAcquiredFrames(4294967295u);
    EXPECT_EQ(Text(CItemStatusBarWidget::AcquiredFrames), "4294967295   ");

    const std::tuple<quint32, quint32, const char*> resolutions[] = {
        {640, 480, "640x480   "}, {1, 1, "1x1   "}, {4294967295u, 0, "4294967295x0   "}};
    for (const auto& [width, height, text] : resolutions) {
        controller.SetResolution(width, height);
        EXPECT_EQ(Text(CItemStatusBarWidget::Resolution), text);
    }

    controller.SetCursorLocation(QPoint(12, 34), true);
    EXPECT_EQ(Text(CItemStatusBarWidget::CursorPosition), "x:12, y:34   ");
    // The flag decides whether a position is shown, not the coordinates: -1 is printed when marked
    // valid, and the ordinary point below gives an empty text when it is not.
    controller.SetCursorLocation(QPoint(-1, 7), true);
    EXPECT_EQ(Text(CItemStatusBarWidget::CursorPosition), "x:-1, y:7   ");
    controller.SetCursorLocation(QPoint(12, 34), false);
    EXPECT_EQ(Text(CItemStatusBarWidget::CursorPosition), "");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(StatusBarTest, PixelFormatAndValueTexts)
{
    controller.SetPixelFormat(kMono8);
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelFormatName), "Mono8   ");
    controller.SetPixelFormat(kRGB8);
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelFormatName), "RGB8   ");

    Pixel grey;
    grey.SetByte(0, 0xAB);
    controller.SetCurentPixel(grey, kMono8, true, QPoint(3, 4));
    // Hexadecimal is the initial setting, as nothing has switched it yet. 0xAB is 10 * 16 + 11 =
    // 171, the decimal form expected below.
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelValue), "Luminance: 0xAB   ");
    controller.SetEnableHexPixelValues(false);
    // The pixel is sent again after the switch, so the check does not depend on whether switching
    // alone rewrites the field.
    controller.SetCurentPixel(grey, kMono8, true, QPoint(3, 4));
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelValue), "Luminance: 171   ");

    // The cursor leaving the image empties both of its fields.
    controller.SetCursorLocation(QPoint(3, 4), true);
    controller.SetCursorLocation(QPoint(), false);
    controller.SetCurentPixel(grey, kMono8, false, QPoint());
    EXPECT_EQ(Text(CItemStatusBarWidget::CursorPosition), "");
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelValue), "");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(StatusBarTest, UnknownPixelFormatIsReportedAndKeepsTheOldText)
{
    controller.SetPixelFormat(kMono8);
    Pixel grey;
    controller.SetCurentPixel(grey, kMono8, true, QPoint(0, 0));
    // Taken while the format is known, to show below that the failed call neither empties nor
    // changes the field.
    const QString value = Text(CItemStatusBarWidget::PixelValue);

    controller.SetPixelFormat(kUnknownFormat);
    controller.SetCurentPixel(grey, kUnknownFormat, true, QPoint(0, 0));
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelFormatName), "Mono8   ");
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelValue), value);
    // One report for each failing call, in the order of the calls. Fatal, because the reports are
    // indexed next.
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].GetMessage(), "Error setting pixel format information in status bar");
    EXPECT_EQ(g_reports[1].GetMessage(), "Error setting pixel sampler information in status bar");
    for (const CQualifiedError& report : g_reports) {
        EXPECT_EQ(report.GetSeverity(), ErrorSeverity::Error);
        EXPECT_FALSE(report.GetDetails().empty());
        // The details must give the particular reason, not just this general text.
        EXPECT_NE(report.GetDetails(), "Unknown Error.");
    }
}

// Every slot, called on a controller whose bar is gone.
void CallEverySlot(CItemStatusBarController& controller)
{
    controller.SetDisplayRateVisible(true);
    controller.SetAcqRateVisible(true);
    controller.SetDisplayFramerate(30.0);
    controller.SetDisplayZoom(2);
    controller.SetAcquisitionFramerate(30.0);
    controller.SetTotalAcquiredFrames(5);
    controller.SetCursorLocation(QPoint(1, 2), true);
    controller.SetCurentPixel(Pixel(), kMono8, true, QPoint(1, 2));
    // With a living bar this format is reported as an error. Callers that expect no reports
    // therefore also check that a controller without a bar does not get as far as that failure.
    controller.SetPixelFormat(kUnknownFormat);
    controller.SetResolution(640, 480);
    controller.SetEnableHexPixelValues(false);
    controller.SetDisplayRateVisible(false);
}

TEST_F(StatusBarTest, BarDestroyedByQtLeavesAControllerThatDoesNothing)
{
    {
        // The main window places the bar under the display; the display's window goes first.
        auto holder = std::make_unique<QWidget>();
        // Reparenting makes the holder the owner of the bar, so the end of this block deletes the
        // bar while the controller lives on.
        controller.GetView()->setParent(holder.get());
    }
    // Null and not a dangling pointer: the controller has to notice the destruction, or the calls
    // that follow would touch a deleted widget.
    EXPECT_EQ(controller.GetView(), nullptr);
    CallEverySlot(controller);
    EXPECT_TRUE(g_reports.empty());

    CItemStatusBarController deletedDirectly(true, nullptr);
    // The same without a parent involved, and with a bar that started with the acquisition rate.
    delete deletedDirectly.GetView();
    EXPECT_EQ(deletedDirectly.GetView(), nullptr);
    CallEverySlot(deletedDirectly);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(StatusBarTest, ForeignObjectReportedAsDestroyedIsAnInternalErrorAndForgetsTheBar)
{
    QObject stranger;
    // Calls the slot directly with an object that is not the bar. The controller reports the
    // mismatch and still drops its view, although the real bar has not been destroyed.
    controller.ViewDestroyed(&stranger);
    EXPECT_EQ(controller.GetView(), nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].GetMessage(), "Internal error: QObject being destroyed does not match the View.");
    EXPECT_EQ(g_reports[0].GetSeverity(), ErrorSeverity::Error);
    CallEverySlot(controller);
    // The forgotten bar had no parent; it goes with the next pass of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The display's signals, as it emits them from its drawing thread.
class DisplayLike : public QObject {
    Q_OBJECT
signals:
    // Uses the project's own types as arguments, which is why the case below registers them as
    // meta types first.
    void CurrentPixel(Pixel pixel, PixelFormat format, bool IsValid, QPoint pixelCoord);
    void ImageResolution(quint32 width, quint32 height);
};

TEST_F(StatusBarTest, ValuesFromAnotherThreadArriveQueuedWithWhatWasSent)
{
    // A queued call stores copies of its arguments through Qt's meta-type system, so the types are
    // registered before anything is emitted.
    RegisterPixelMetaTypes();
    DisplayLike display;
    // The default connection type is decided at each emit. The signals come from another thread
    // than the controller's, so the slots are queued and not run on the drawing thread.
    QObject::connect(&display, &DisplayLike::ImageResolution, &controller,
                     &CItemStatusBarController::SetResolution);
    QObject::connect(&display, &DisplayLike::CurrentPixel, &controller,
                     &CItemStatusBarController::SetCurentPixel);
    // The lambda captures the local display by reference; the join below ends the thread before
    // display goes out of scope.
    std::thread drawing([&] {
        Pixel pixel;
        pixel.SetByte(0, 7);
        for (quint32 width = 1; width <= 100; ++width)
            emit display.ImageResolution(width, width * 2);
        emit display.CurrentPixel(pixel, kMono8, true, QPoint(5, 6));
    });
    drawing.join();
    // All signals have been emitted by now, but the text is still empty, which shows that no slot
    // ran on the emitting thread.
    EXPECT_EQ(Text(CItemStatusBarWidget::Resolution), "");
    // Delivers the queued calls in the order they were sent, so the last width, 100, stays on the
    // bar with its height of 100 * 2 = 200.
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(CItemStatusBarWidget::Resolution), "100x200   ");
    // The local pixel ended with its thread, so the value comes from the queued copy. Hexadecimal
    // values are not padded: 7 is shown as 0x7.
    EXPECT_EQ(Text(CItemStatusBarWidget::PixelValue), "Luminance: 0x7   ");
}

} // namespace

#include "statusbar_tests.moc"
