// The movie with its timer slot called directly (no waiting), and the controller that publishes each
// image reached to its observers and wires the player view to the movie.
#include "movie/Movie.h"
#include "movie/MovieController.h"
#include "movie/MoviePlayerView.h"
#include "movie_test_support.h"

#include <QualifiedError.h>
#include <ReportError.h>

#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using movie_test::MakeSequence;
using movie_test::SignalLog;
using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::IImage;

namespace {

struct MovieFixture {
    MovieFixture()
    {
        log.Watch(&movie, &CMovie::Finished, "Finished");
        log.Watch(&movie, &CMovie::Started, "Started");
        log.Watch(&movie, &CMovie::Paused, "Paused");
        log.WatchInt(&movie, &CMovie::FrameChanged, "Frame");
        log.WatchInt(&movie, &CMovie::TotalFrameCount, "Count");
    }
    // The movie lives in the calling thread, so the slot runs at once and its signals are in the
    // log when Tick returns.
    void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(&movie, "OnTimer")); }
    // Looks at the movie's child timer and not at its signals, so a movie can have reported
    // Started and still not count as playing, as with a period of 0.
    bool Playing() const { return movie.findChild<QTimer*>()->isActive(); }

    CMovie movie;
    SignalLog log;
};

TEST(Movie, PlaysThroughOnceAndStopsAtTheEnd)
{
    MovieFixture f;
    auto sequence = MakeSequence(3);
    f.movie.SetImageSequence(sequence);
    EXPECT_EQ(f.log.Take(), QStringList{"Count(3)"});

    // Starting announces no frame: the first one logged is Frame(1), from the first tick.
    f.movie.OnStart();
    EXPECT_TRUE(f.Playing());
    EXPECT_EQ(f.movie.findChild<QTimer*>()->interval(), 100);
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.log.Take(), (QStringList{"Started", "Frame(1)", "Frame(2)"}));
    f.Tick();
    // The last image is announced once more, then the movie rewinds.
    EXPECT_EQ(f.log.Take(), (QStringList{"Frame(2)", "Frame(0)", "Finished"}));
    EXPECT_FALSE(f.Playing());
    EXPECT_EQ(sequence->GetCurrentFrameIndex(), 0);
}

TEST(Movie, RepeatGoesStraightOn)
{
    MovieFixture f;
    f.movie.SetImageSequence(MakeSequence(3));
    f.movie.OnSetRepeat(true);
    f.movie.OnStart();
    // Ticks 1 and 2 reach frames 1 and 2. Tick 3 repeats 2, rewinds to 0 and logs Finished and
    // Started, and ticks 4 and 5 reach 1 and 2 again.
    for (int i = 0; i < 5; ++i)
        f.Tick();
    EXPECT_EQ(f.log.Take(), (QStringList{"Count(3)", "Started", "Frame(1)", "Frame(2)", "Frame(2)",
                                         "Frame(0)", "Finished", "Started", "Frame(1)", "Frame(2)"}));
    EXPECT_TRUE(f.Playing());

    // Repeat is looked at when the end is reached, so switching it off during play lets the
    // current round finish and then stops.
    f.movie.OnSetRepeat(false);
    f.Tick();
    EXPECT_EQ(f.log.Take(), (QStringList{"Frame(2)", "Frame(0)", "Finished"}));
    EXPECT_FALSE(f.Playing());
}

TEST(Movie, StepsAndSeeksPauseAndMoveWithinTheSequence)
{
    // Steps are held within the sequence while seeks outside it are ignored: back 5 from 3 gives 0
    // and forward 5 from 8 gives 9, but a seek to 10 or -1 leaves the index at 2. Each case
    // pauses, even when nothing moves.
    struct Case {
        int from;
        void (CMovie::*slot)(int);
        int argument;
        int to;
        QStringList emitted;
    };
    const Case cases[] = {
        {3, &CMovie::OnStepBack, 5, 0, {"Paused", "Frame(0)"}},
        {7, &CMovie::OnStepBack, 5, 2, {"Paused", "Frame(2)"}},
        {8, &CMovie::OnStepForward, 5, 9, {"Paused", "Frame(9)"}},
        {2, &CMovie::OnStepForward, 1, 3, {"Paused", "Frame(3)"}},
        {2, &CMovie::OnSeek, 6, 6, {"Paused", "Frame(6)"}},
        {2, &CMovie::OnSeek, 10, 2, {"Paused"}},
        {2, &CMovie::OnSeek, -1, 2, {"Paused"}},
    };
    for (const Case& c : cases) {
        MovieFixture f;
        auto sequence = MakeSequence(10);
        f.movie.SetImageSequence(sequence);
        // Sets the index on the sequence itself, after it was handed over, so the slot under test
        // starts from a known frame.
        sequence->SetCurrentFrameIndex(c.from);
        // The movie has to be playing, or the final check that it no longer plays would prove
        // nothing.
        f.movie.OnStart();
        // Drops the count and start entries, leaving only what the slot emits.
        f.log.Take();
        (f.movie.*c.slot)(c.argument);
        EXPECT_EQ(f.log.Take(), c.emitted) << c.from << " by " << c.argument;
        EXPECT_EQ(sequence->GetCurrentFrameIndex(), c.to) << c.from << " by " << c.argument;
        EXPECT_FALSE(f.Playing());
    }
}

TEST(Movie, WithoutASequenceOnlyPauseAndStopAnswer)
{
    MovieFixture f;
    f.movie.OnStart();
    f.Tick();
    f.movie.OnStepBack(1);
    f.movie.OnStepForward(1);
    EXPECT_TRUE(f.log.Take().isEmpty());
    EXPECT_FALSE(f.Playing());
    f.movie.OnSeek(0);
    f.movie.OnPause();
    f.movie.OnStop();
    // The seek and the pause each log Paused and the stop logs Finished. No frame is announced, as
    // there is nothing to rewind.
    EXPECT_EQ(f.log.Take(), (QStringList{"Paused", "Paused", "Finished"}));
    EXPECT_FALSE(f.movie.GetCurrentImage());

    // An empty sequence: a step forward has nowhere to go.
    auto empty = MakeSequence(0);
    f.movie.SetImageSequence(empty);
    f.movie.OnStepForward(1);
    EXPECT_EQ(f.log.Take(), (QStringList{"Count(0)", "Paused"}));
    // With no images the last index would work out as -1; the index must stay at 0.
    EXPECT_EQ(empty->GetCurrentFrameIndex(), 0);
}

TEST(Movie, APeriodOfZeroStartsWithoutTheTimer)
{
    MovieFixture f;
    f.movie.SetImageSequence(MakeSequence(3));
    f.movie.SetInterval(0);
    EXPECT_EQ(f.movie.GetInterval(), 0);
    f.movie.OnStart();
    // Started is reported all the same, so what follows the movie's signals sees it as running
    // although no tick will come.
    EXPECT_EQ(f.log.Take(), (QStringList{"Count(3)", "Started"}));
    EXPECT_FALSE(f.Playing());
}

TEST(Movie, ANewSequenceStopsAndRewindsTheOldOne)
{
    MovieFixture f;
    auto first = MakeSequence(3);
    f.movie.SetImageSequence(first);
    f.movie.OnStart();
    f.Tick();
    f.log.Take();

    auto second = MakeSequence(7);
    // Placed in the middle to show that only the old sequence is rewound; the new one keeps its
    // index of 4.
    second->SetCurrentFrameIndex(4);
    f.movie.SetImageSequence(second);
    // The old sequence is rewound and finished before the new count is announced, so a follower
    // never applies the old movie's last signals to the new range.
    EXPECT_EQ(f.log.Take(), (QStringList{"Frame(0)", "Finished", "Count(7)"}));
    EXPECT_FALSE(f.Playing());
    EXPECT_EQ(first->GetCurrentFrameIndex(), 0);
    EXPECT_EQ(second->GetCurrentFrameIndex(), 4);
}

// Keeps every image handed to it.
struct Observer : IImageObserver {
    // Keeps bare addresses, used only to tell images apart. In the fixture below the sequence
    // holds the images themselves.
    void Update(CImagePtr image) override { images.push_back(image.get()); }
    std::vector<IImage*> images;
};

// A global list, because the report handler is a plain function with no object to store into. The
// test that uses it clears it first.
std::vector<CQualifiedError> gReports;
void CollectReport(const CQualifiedError& error)
{
    gReports.push_back(error);
}

// A controller playing a sequence of count images to one observer, as the device tree sets it up.
struct ControllerFixture {
    explicit ControllerFixture(int count) : sequence(MakeSequence(count, &images))
    {
        controller.Attach(&observer);
        controller.GetMovie()->SetImageSequence(sequence);
    }
    // The observer is detached while both it and the controller still exist.
    ~ControllerFixture() { controller.Detach(&observer); }
    void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(controller.GetMovie(), "OnTimer")); }
    bool Playing() { return controller.GetMovie()->findChild<QTimer*>()->isActive(); }

    // Must stay declared before sequence: members are built in this order, and MakeSequence
    // already fills this list while sequence is being initialised.
    std::vector<IImage*> images;
    std::shared_ptr<CImageSequence> sequence;
    Observer observer;
    CMovieController controller;
};

TEST(MovieController, PublishesTheCurrentImageOfEveryStep)
{
    ControllerFixture f(3);
    // The names bind to references to the fixture's members, so clearing or reading them acts on
    // the fixture and not on copies.
    auto [images, sequence, observer, controller] = std::tie(f.images, f.sequence, f.observer, f.controller);
    controller.PublishCurrentFrame();
    EXPECT_EQ(observer.images, std::vector<IImage*>{images[0]});

    observer.images.clear();
    controller.GetMovie()->OnStart();
    for (int i = 0; i < 3; ++i)
        f.Tick();
    // The third tick publishes the last image again and then the first after the rewind, matching
    // the Frame(2), Frame(0) of the movie alone.
    EXPECT_EQ(observer.images, (std::vector<IImage*>{images[1], images[2], images[2], images[0]}));
}

TEST(MovieController, TheViewDrivesTheMovieAndFollowsIt)
{
    ControllerFixture f(10);
    auto [images, sequence, observer, controller] = std::tie(f.images, f.sequence, f.observer, f.controller);
    CMoviePlayerView* view = controller.GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parent(), nullptr);

    // One click goes all the way round: the view's step moves the movie, the movie's report moves
    // the spin box, and the image reached is published to the observer.
    view->findChild<QPushButton*>("stepForwardButton")->click();
    EXPECT_EQ(sequence->GetCurrentFrameIndex(), 1);
    EXPECT_EQ(view->findChild<QSpinBox*>("currentPosSpinBox")->value(), 1);
    EXPECT_EQ(view->findChild<QSpinBox*>("currentPosSpinBox")->maximum(), 9);
    EXPECT_EQ(observer.images, std::vector<IImage*>{images[1]});

    view->findChild<QPushButton*>("repeatButton")->click();
    view->findChild<QPushButton*>("playAndPauseButton")->click();
    // From index 1, eight ticks reach 9, the ninth goes round to 0 and starts again, and the tenth
    // reaches 1.
    for (int i = 0; i < 10; ++i)
        f.Tick();
    // Round the end with repeat on: still playing, so the button now pauses.
    EXPECT_EQ(sequence->GetCurrentFrameIndex(), 1);
    EXPECT_TRUE(f.Playing());
    // Going round reports Finished and then Started. The button has to follow both in that order,
    // or this click would ask for a start instead of a pause.
    view->findChild<QPushButton*>("playAndPauseButton")->click();
    EXPECT_FALSE(f.Playing());

    // Stopping a movie that is already paused still rewinds it and publishes the first image.
    view->findChild<QPushButton*>("stopButton")->click();
    EXPECT_EQ(sequence->GetCurrentFrameIndex(), 0);
    EXPECT_EQ(observer.images.back(), images[0]);
}

TEST(MovieController, ForwardsTheViewsContextMenuRequest)
{
    CMovieController controller;
    EXPECT_EQ(controller.GetView()->contextMenuPolicy(), Qt::CustomContextMenu);
    QPoint requested;
    QObject::connect(&controller, &CMovieController::RequestMediaPlayerCustomContextMenu,
                     [&](const QPoint& p) { requested = p; });
    // Emitted by hand in place of a right click. It is the custom policy checked above that makes
    // Qt send this signal for a real one.
    emit controller.GetView()->customContextMenuRequested(QPoint(3, 4));
    EXPECT_EQ(requested, QPoint(3, 4));
}

TEST(MovieController, AViewDestroyedByItsParentIsForgotten)
{
    const ReportErrorFunction previous = g_reportError;
    g_reportError = CollectReport;
    gReports.clear();
    {
        CMovieController controller;
        auto parent = std::make_unique<QWidget>();
        controller.GetView()->setParent(parent.get());
        // The parent deletes the view as its child. The controller must drop its pointer, as its
        // own destructor runs next and the view is already gone.
        parent.reset();
        EXPECT_EQ(controller.GetView(), nullptr);
    }
    EXPECT_TRUE(gReports.empty());

    // Another object's destruction is an internal error; the view is forgotten all the same.
    std::unique_ptr<CMoviePlayerView> view;
    {
        CMovieController controller;
        // The call below makes the controller forget a view that is still alive, so the test takes
        // ownership and deletes it after the controller has gone.
        view.reset(controller.GetView());
        QObject stranger;
        ASSERT_TRUE(QMetaObject::invokeMethod(&controller, "ViewDestroyed", Q_ARG(QObject*, &stranger)));
        EXPECT_EQ(controller.GetView(), nullptr);
    }
    view.reset();
    // Put back before the fatal check that follows, which could leave the test early.
    g_reportError = previous;
    // Exactly one report: the mismatched object gives it, and the real end of the view afterwards
    // adds no second.
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].GetMessage(), "Internal error: QObject being destroyed does not match the View.");
    EXPECT_EQ(gReports[0].GetSeverity(), ErrorSeverity::Error);
}

} // namespace
