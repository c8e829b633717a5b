// The movie player view driven by QTest: its form, the signals its controls emit and how it follows
// the movie's reports.
#include "movie/MoviePlayerView.h"
#include "movie_test_support.h"

#include <QIcon>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using movie_test::SignalLog;

namespace {

// Icons have no comparison of their own, so they are drawn at one fixed size and compared pixel by
// pixel. An icon without a picture gives a null image.
QImage Picture(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage();
}

class MoviePlayerViewTest : public ::testing::Test {
protected:
    // All signals go into one log, so the tests check their order across controls as well as their
    // arguments. The window has to be exposed before mouse and key events are sent; if it is not,
    // the fatal check keeps the test body from running.
    void SetUp() override
    {
        log.Watch(&view, &CMoviePlayerView::Start, "Start");
        log.Watch(&view, &CMoviePlayerView::Pause, "Pause");
        log.Watch(&view, &CMoviePlayerView::Stop, "Stop");
        log.WatchInt(&view, &CMoviePlayerView::Repeat, "Repeat");
        log.WatchInt(&view, &CMoviePlayerView::Seek, "Seek");
        log.WatchInt(&view, &CMoviePlayerView::StepBack, "StepBack");
        log.WatchInt(&view, &CMoviePlayerView::StepForward, "StepForward");
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Finds a control at any depth by type and object name, and gives null if there is none. The
    // names in the form are therefore part of what these tests rely on.
    template <class T> T* Child(const char* name) { return view.findChild<T*>(QString::fromLatin1(name)); }
    QImage PlayIcon() { return Picture(Child<QPushButton>("playAndPauseButton")->icon()); }

    CMoviePlayerView view;
    // Declared after the view and so destroyed first, which ends its connections before the view
    // is taken down.
    SignalLog log;
};

TEST_F(MoviePlayerViewTest, FormAsDesigned)
{
    EXPECT_EQ(view.windowTitle(), "Form");
    EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(view.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(view.maximumHeight(), 100);
    EXPECT_EQ(view.layout()->objectName(), "verticalLayout");
    EXPECT_EQ(view.layout()->contentsMargins(), QMargins(9, 9, 9, 9));
    EXPECT_EQ(Child<QSlider>("horizontalSlider")->orientation(), Qt::Horizontal);
    EXPECT_EQ(Child<QSlider>("horizontalSlider")->toolTip(), "Seek Image Sequence");
    EXPECT_EQ(Child<QSpinBox>("currentPosSpinBox")->toolTip(), "Current Frame Index");
    EXPECT_FALSE(Child<QSpinBox>("currentPosSpinBox")->hasFrame());

    struct Button {
        const char* name;
        const char* icon;
        bool checkable;
        const char* toolTip;
    };
    for (const Button& b :
         {Button{"playAndPauseButton", ":/kivocapture/Media-Play", true, ""},
          Button{"stopButton", ":/kivocapture/Media-Stop", false, "Stop"},
          Button{"stepBackButton", ":/kivocapture/Media-Backward", false, "Single Step Back"},
          Button{"stepForwardButton", ":/kivocapture/Media-Forward", false, "Single Step Forward"},
          Button{"repeatButton", ":/kivocapture/Media-Repeat", true, "Repeat"}}) {
        QPushButton* button = Child<QPushButton>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_TRUE(button->text().isEmpty()) << b.name;
        EXPECT_EQ(button->isCheckable(), b.checkable) << b.name;
        EXPECT_EQ(button->toolTip(), b.toolTip) << b.name;
        const QImage expected = Picture(QIcon(QString::fromLatin1(b.icon)));
        // A missing resource would give a null image on both sides and the comparison below would
        // pass, so the expected picture must exist.
        EXPECT_FALSE(expected.isNull()) << b.icon;
        EXPECT_EQ(Picture(button->icon()), expected) << b.name;
    }
    // The playing and paused tests tell the states apart by these two pictures, which would prove
    // nothing if they were equal.
    EXPECT_NE(Picture(QIcon(":/kivocapture/Media-Pause")), Picture(QIcon(":/kivocapture/Media-Play")));
}

TEST_F(MoviePlayerViewTest, PlayThenPauseFollowTheReportedState)
{
    QPushButton* play = Child<QPushButton>("playAndPauseButton");
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(log.Take(), QStringList{"Start"});
    // The click only asks for a start. The icon stays at play until the movie reports that it has
    // started.
    EXPECT_EQ(PlayIcon(), Picture(QIcon(":/kivocapture/Media-Play")));

    view.OnStarted();
    EXPECT_EQ(PlayIcon(), Picture(QIcon(":/kivocapture/Media-Pause")));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(log.Take(), QStringList{"Pause"});

    view.OnPaused();
    EXPECT_EQ(PlayIcon(), Picture(QIcon(":/kivocapture/Media-Play")));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(log.Take(), QStringList{"Start"});

    // A state outside the three changes nothing but the stored state: the button then emits nothing.
    view.OnStarted();
    // Sent while the pause icon shows, so that an icon left alone can be told from one set back to
    // play.
    view.OnStateChanged(static_cast<QMovie::MovieState>(-1));
    EXPECT_EQ(PlayIcon(), Picture(QIcon(":/kivocapture/Media-Pause")));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(log.Take().isEmpty());
}

TEST_F(MoviePlayerViewTest, ButtonsEmitTheirSignals)
{
    QTest::mouseClick(Child<QPushButton>("stopButton"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>("stepBackButton"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>("stepForwardButton"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>("repeatButton"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>("repeatButton"), Qt::LeftButton);
    // Step signals carry a distance of 1. Repeat carries the button's new checked state, so two
    // clicks log 1 and then 0.
    EXPECT_EQ(log.Take(), (QStringList{"Stop", "StepBack(1)", "StepForward(1)", "Repeat(1)", "Repeat(0)"}));
}

TEST_F(MoviePlayerViewTest, TheSliderPagesStepsAndSeeks)
{
    // Ten frames have the indexes 0 to 9, so the maximum of both slider and spin box is one less
    // than the count.
    view.OnTotalFrameCount(10);
    QSlider* slider = Child<QSlider>("horizontalSlider");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 9);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_EQ(Child<QSpinBox>("currentPosSpinBox")->maximum(), 9);

    // A click in the groove beyond the handle pages forward.
    QStyleOptionSlider option;
    // initFrom copies only what every widget has. Orientation, range and position are filled in by
    // hand, or the style would place the handle for some other slider.
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint beyond(slider->width() - 2, handle.center().y());
    // On the handle itself the click would start a drag instead of paging, so the point must lie
    // to its right.
    ASSERT_GT(beyond.x(), handle.right());
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, beyond);
    // Paging is reported as a step by the page size and not as a seek to the new position.
    EXPECT_EQ(log.Take(), QStringList{"StepForward(5)"});

    // Puts the handle at a known place with room to page: up takes it from 2 to 7 and down takes
    // it back to 2. Moving it from code adds nothing to the log.
    slider->setValue(2);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(log.Take(), (QStringList{"StepForward(5)", "StepBack(5)"}));

    // Arrow keys move the handle and say nothing.
    slider->setValue(2);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Left);
    QTest::keyClick(slider, Qt::Key_Left);
    // From 2 the keys lead to 3, 2 and then 1.
    EXPECT_EQ(slider->value(), 1);
    EXPECT_TRUE(log.Take().isEmpty());

    // Dragging seeks at every position passed.
    slider->setSliderDown(true);
    for (int position : {2, 3, 4})
        slider->setSliderPosition(position);
    // Letting go adds no signal of its own: the log ends with the last position passed.
    slider->setSliderDown(false);
    EXPECT_EQ(log.Take(), (QStringList{"Seek(2)", "Seek(3)", "Seek(4)"}));
}

TEST_F(MoviePlayerViewTest, TypingAnIndexSeeks)
{
    view.OnTotalFrameCount(10);
    QSpinBox* spin = Child<QSpinBox>("currentPosSpinBox");
    spin->setFocus();
    // Selects the index shown so that the typed digit replaces it instead of being added to it.
    spin->selectAll();
    QTest::keyClicks(spin, "7");
    // Enter commits the text, and a single seek must come of it.
    QTest::keyClick(spin, Qt::Key_Enter);
    EXPECT_EQ(log.Take(), QStringList{"Seek(7)"});
}

TEST_F(MoviePlayerViewTest, ReportsMoveTheControlsWithoutSeeking)
{
    view.OnTotalFrameCount(10);
    view.OnFrameChanged(4);
    EXPECT_EQ(Child<QSlider>("horizontalSlider")->value(), 4);
    EXPECT_EQ(Child<QSpinBox>("currentPosSpinBox")->value(), 4);
    // Switches the icon to pause first, so the play icon checked below must come from OnFinished.
    view.OnStarted();
    view.OnFinished();
    EXPECT_EQ(Child<QSlider>("horizontalSlider")->value(), 0);
    EXPECT_EQ(Child<QSpinBox>("currentPosSpinBox")->value(), 0);
    EXPECT_EQ(PlayIcon(), Picture(QIcon(":/kivocapture/Media-Play")));
    // If a report moved the controls and they answered with Seek, the movie would be paused by its
    // own progress, because OnSeek pauses it.
    EXPECT_TRUE(log.Take().isEmpty());
}

} // namespace

namespace {

TEST(MoviePlayerView, AViewGoingAwayWhileAnIndexIsTypedDoesNotSeek)
{
    auto view = std::make_unique<CMoviePlayerView>();
    SignalLog log;
    log.WatchInt(view.get(), &CMoviePlayerView::Seek, "Seek");
    view->OnTotalFrameCount(10);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The spin box can hold the keyboard focus only in an active window.
    view->activateWindow();
    QSpinBox* spin = view->findChild<QSpinBox*>("currentPosSpinBox");
    spin->setFocus();
    spin->selectAll();
    // No Enter follows, so the 3 is typed but not committed when the view is destroyed.
    QTest::keyClicks(spin, "3");
    // Taking down a spin box that has the focus can end its editing. That must not come out as
    // Seek(3) from a view that is being destroyed.
    view.reset();
    EXPECT_TRUE(log.Take().isEmpty());
}

} // namespace
