// The in-memory image sequence and the sequence recorder: its state machine as one table of cases,
// the relay of its completion from the event thread, and who keeps the recorded frames alive.
#include "CoreApp/Model/ImageSequence.h"
#include "CoreApp/Model/SequenceRecorderController.h"
#include "CoreApp/Model/SequenceRecorderModel.h"

#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::CImagePtrImpl;
using Varnholt::KivoApi::IImage;

// A handle on a new image of the given width (so frames can be told apart) whose last release adds
// one to the counter.
CImagePtr CountedImage(std::atomic<int>& released, uint32_t width = 1)
{
    // Two owners are at work here: this one holds the real image, and the handle built below holds
    // only the raw pointer plus a deleter that carries this owner along.
    auto image = std::make_shared<CImage>(width, 1, Varnholt::KivoApi::KivoPixelFormat::Mono8);
    IImage* raw = image.get();
    // The deleter does not delete its argument. It drops the captured owner, which destroys the
    // image, and then counts, so a counted image is already gone. It must be mutable because reset
    // changes the capture. The counter is held by reference and has to outlive every handle, and
    // it is atomic because the last release may happen on another thread.
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(raw, [image, &released](IImage*) mutable {
        image.reset();
        ++released;
    })));
}

// A QSignalSpy counts from the moment it connects, so the spies have to exist before the first
// step touches the model. They also have to be declared after the model they listen to.
struct Spies {
    explicit Spies(CSequenceRecorderModel& model)
        : complete(&model, &CSequenceRecorderModel::SequenceComplete),
          enabled(&model, &CSequenceRecorderModel::SequenceEnabled),
          disabled(&model, &CSequenceRecorderModel::SequenceDisabled)
    {
    }
    QSignalSpy complete;
    QSignalSpy enabled;
    QSignalSpy disabled;
};

// One case: steps run on a fresh model (which may hand it images), then what it holds and emitted.
struct RecorderCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    std::string name;
    // Calling feed(n) hands the model n new one-pixel images through Update. Several calls in one
    // case add up.
    std::function<void(CSequenceRecorderModel&, const std::function<void(int)>& feed)> steps;
    // Frames held once the steps are done. The release count is derived from it too, so a wrong
    // value here fails two checks.
    int frames;
    // An enumerator of the model's state, stored as a plain int.
    int state;
    // Signals counted over the whole case, not just for the last step.
    int completeSignals;
    int enabledSignals;
    int disabledSignals;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// otherwise it would fall back to dumping the struct's bytes.
void PrintTo(const RecorderCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecorderTable : public ::testing::TestWithParam<RecorderCase> {};

// Checks the books on every image: what was fed is either held by the model or already released.
// TargetThreeCompletesOnThirdIgnoresFourth feeds 4 and keeps 3, so 1 is released while the model
// lives and all 4 once it is gone.
TEST_P(RecorderTable, StateFramesAndSignals)
{
    const RecorderCase& c = GetParam();
    // Declared outside the inner scope because the model's destructor still releases images into
    // it.
    std::atomic<int> released{0};
    int fed = 0;
    {
        // The extra scope ends the model's life before the last check, which shows that no handle
        // is left behind elsewhere.
        CSequenceRecorderModel model;
        Spies spies(model);
        auto feed = [&](int count) {
            for (int i = 0; i < count; ++i, ++fed)
                model.Update(CountedImage(released));
        };
        c.steps(model, feed);
        EXPECT_EQ(model.GetFrameCount(), c.frames);
        EXPECT_EQ(model.GetState(), c.state);
        EXPECT_EQ(spies.complete.count(), c.completeSignals);
        EXPECT_EQ(spies.enabled.count(), c.enabledSignals);
        EXPECT_EQ(spies.disabled.count(), c.disabledSignals);
        // Images not kept are let go at once; the kept ones live with the model.
        EXPECT_EQ(released.load(), fed - c.frames);
    }
    // The model's end must let go of the frames it kept, whatever state it was in.
    EXPECT_EQ(released.load(), fed);
}

using M = CSequenceRecorderModel;

// Each case lists its name, its steps, then frames, final state and the complete, enabled and
// disabled signal counts. The closing lambda takes the test name from the case.
INSTANTIATE_TEST_SUITE_P(
    Recorder, RecorderTable,
    ::testing::Values(RecorderCase{"DisabledKeepsNothing", [](M&, auto feed) { feed(2); }, 0, M::Disabled, 0,
                                   0, 0},
                      RecorderCase{"TargetThreeCompletesOnThirdIgnoresFourth",
                                   [](M& m, auto feed) {
                                       m.SetFrameCount(3);
                                       m.SetState(M::Recording);
                                       feed(2);
                                       // A check in mid-case: two frames of three must not
                                       // complete the recording. The next feed brings the third,
                                       // which completes it, and a fourth, which is dropped.
                                       EXPECT_EQ(m.GetState(), M::Recording);
                                       feed(2);
                                   },
                                   3, M::Complete, 1, 1, 0},
                      RecorderCase{"EnableTwiceEmitsOnce",
                                   [](M& m, auto) {
                                       m.SetFrameCount(2);
                                       m.SetState(M::Recording);
                                       m.SetState(M::Recording);
                                   },
                                   0, M::Recording, 0, 1, 0},
                      RecorderCase{"CompleteNowKeepsWhatItHolds",
                                   [](M& m, auto feed) {
                                       // The target is well above the five images fed, so only
                                       // CompleteNow can end this recording. The sixth image comes
                                       // too late and is released.
                                       m.SetFrameCount(10);
                                       m.SetState(M::Recording);
                                       feed(5);
                                       m.CompleteNow();
                                       feed(1);
                                   },
                                   5, M::Complete, 1, 1, 0},
                      RecorderCase{"TargetZeroOnEmptyDisabledCompletesAtOnce",
                                   [](M& m, auto) { m.SetFrameCount(0); }, 0, M::Complete, 1, 0, 0},
                      // A fresh model already holds its (zero) target: switching it on alone does not
                      // complete it, the next check does.
                      RecorderCase{"TargetZeroRecordingCompletesOnFirstImage",
                                   [](M& m, auto feed) {
                                       m.SetState(M::Recording);
                                       // The first image is stored before the count is compared
                                       // with the target, so one frame is kept although the target
                                       // is zero. The second finds the model complete.
                                       feed(2);
                                   },
                                   1, M::Complete, 1, 1, 0},
                      RecorderCase{"CompleteCheckAgainEmitsNothing",
                                   [](M& m, auto) {
                                       // The first call completes the model; the three steps after
                                       // it each ask for completion again and must stay silent.
                                       m.SetFrameCount(0);
                                       m.SetFrameCount(0);
                                       m.CompleteNow();
                                       m.SetState(M::Complete);
                                   },
                                   0, M::Complete, 1, 0, 0},
                      RecorderCase{"DisableStopsRecording",
                                   [](M& m, auto feed) {
                                       m.SetFrameCount(5);
                                       m.SetState(M::Recording);
                                       feed(2);
                                       // Switching off keeps the two frames already held and emits
                                       // the disabled signal once. The next two images are
                                       // released at once.
                                       m.SetState(M::Disabled);
                                       feed(2);
                                   },
                                   2, M::Disabled, 0, 1, 1},
                      // The next recording: clearing before the target is set keeps the previous frames from
                      // completing it early.
                      RecorderCase{"ClearThenTargetThenRecordStartsAfresh",
                                   [](M& m, auto feed) {
                                       // Two full rounds with no Disabled state between them,
                                       // hence two enabled and two complete signals but no
                                       // disabled one. Five images are fed: Clear releases the
                                       // first two and the last three stay.
                                       m.SetFrameCount(2);
                                       m.SetState(M::Recording);
                                       feed(2);
                                       m.Clear();
                                       m.SetFrameCount(3);
                                       m.SetState(M::Recording);
                                       EXPECT_EQ(m.GetState(), M::Recording);
                                       feed(3);
                                   },
                                   3, M::Complete, 2, 2, 0},
                      RecorderCase{"SetStateCompleteEmitsComplete",
                                   [](M& m, auto) { m.SetState(M::Complete); }, 0, M::Complete, 1, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ImageSequence, CurrentFrameFollowsTheIndexWithinRange)
{
    std::atomic<int> released{0};
    CImageSequence sequence;
    EXPECT_EQ(sequence.GetFrameCount(), 0);
    EXPECT_EQ(sequence.GetCurrentFrameIndex(), 0);
    // An empty sequence reports index 0 yet has no frame there, so callers must test the handle
    // before using it.
    EXPECT_FALSE(sequence.GetCurrentFrame().IsValid());
    // Widths run from 1 to 4, so the frame at index i is i + 1 wide and a wrong frame shows up by
    // its width.
    for (uint32_t width = 1; width <= 4; ++width)
        sequence.push_back(CountedImage(released, width));
    EXPECT_EQ(sequence.GetCurrentFrame()->GetWidth(), 1u);

    // With four frames, 4 is one past the end: the request is ignored and the index stays at 0.
    sequence.SetCurrentFrameIndex(4);
    EXPECT_EQ(sequence.GetCurrentFrameIndex(), 0);
    sequence.SetCurrentFrameIndex(3);
    EXPECT_EQ(sequence.GetCurrentFrameIndex(), 3);
    EXPECT_EQ(sequence.GetCurrentFrame()->GetWidth(), 4u);
    // A negative index is not ignored like one past the end: it leaves no valid current frame.
    sequence.SetCurrentFrameIndex(-1);
    EXPECT_FALSE(sequence.GetCurrentFrame().IsValid());

    // Moved off 0 first, so that the check after Clear can tell a reset index from one that was
    // left alone.
    sequence.SetCurrentFrameIndex(2);
    sequence.Clear();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(sequence.GetFrameCount(), 0);
    EXPECT_EQ(sequence.GetCurrentFrameIndex(), 0);
    EXPECT_FALSE(sequence.GetCurrentFrame().IsValid());
}

TEST(SequenceRecorderController, RelaysTheModelsSignalsAndDrivesIt)
{
    CSequenceRecorderController recorder;
    QSignalSpy enabled(&recorder, &CSequenceRecorderController::RecordingEnabled);
    QSignalSpy disabled(&recorder, &CSequenceRecorderController::RecordingDisabled);
    QSignalSpy complete(&recorder, &CSequenceRecorderController::RecordingComplete);
    std::atomic<int> released{0};

    // No event loop runs in this test, yet the spies count at once: signals raised on the
    // recorder's own thread are relayed within the call.
    recorder.SetFrameCount(4);
    recorder.SetRecordingEnabled(true);
    EXPECT_TRUE(recorder.IsRecording());
    EXPECT_EQ(enabled.count(), 1);
    // One image of the four wanted, so the completion that follows comes from CompleteNow and not
    // from reaching the target.
    recorder.GetModel()->Update(CountedImage(released));
    recorder.CompleteNow();
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(recorder.GetSequence()->GetFrameCount(), 1);
    recorder.ClearSequence();
    EXPECT_EQ(released.load(), 1);
    // Recording is already over here, but leaving the complete state for the disabled one is still
    // announced.
    recorder.SetRecordingEnabled(false);
    EXPECT_EQ(disabled.count(), 1);
}

// The engine hands images to the model on its event thread; the completion reaches the recorder's
// own thread through the queued relay.
TEST(SequenceRecorderController, CompletionFromTheEventThreadArrivesOnTheGuiThread)
{
    CSequenceRecorderController recorder;
    // Needs no lock: the connection has no context object, so the lambda runs on whichever thread
    // emits the signal, and that is what the test records.
    std::vector<QThread*> completedOn;
    QObject::connect(&recorder, &CSequenceRecorderController::RecordingComplete,
                     [&] { completedOn.push_back(QThread::currentThread()); });
    std::atomic<int> released{0};
    // Clear, target, enable, all before the thread starts; images delivered to a disabled model
    // would be dropped.
    recorder.ClearSequence();
    recorder.SetFrameCount(8);
    recorder.SetRecordingEnabled(true);

    std::thread events([&] {
        for (int i = 0; i < 20; ++i)
            recorder.GetModel()->Update(CountedImage(released));
    });
    // The GUI thread polls the state meanwhile, as the stream row's commands do.
    while (recorder.IsRecording())
        QThread::yieldCurrentThread();
    // The loop above ends at the eighth image while the thread may still be delivering the other
    // twelve. Joining first makes the counts below final.
    events.join();
    // Yielding does not process events, so the relayed completion is still waiting in this
    // thread's queue.
    EXPECT_TRUE(completedOn.empty());
    // Runs the event loop until the signal arrives, for five seconds at most.
    QTRY_COMPARE_WITH_TIMEOUT(completedOn.size(), size_t(1), 5000);
    EXPECT_EQ(completedOn.front(), QThread::currentThread());
    EXPECT_EQ(recorder.GetSequence()->GetFrameCount(), 8);
    // Of 20 images 8 are kept, and the 12 that came after completion are released.
    EXPECT_EQ(released.load(), 12);
}

// A recorded sequence row shares the model: the frames outlive the recorder and go with the last
// holder.
TEST(SequenceRecorderController, SequenceSharesOwnershipOfTheModel)
{
    // Declared before the sequence, so that it is destroyed after it even if an assertion leaves
    // the test early.
    std::atomic<int> released{0};
    std::shared_ptr<IImageSequence> sequence;
    {
        CSequenceRecorderController recorder;
        recorder.SetFrameCount(2);
        recorder.SetRecordingEnabled(true);
        recorder.GetModel()->Update(CountedImage(released, 7));
        recorder.GetModel()->Update(CountedImage(released, 9));
        // Taken while the recorder lives; from here the sequence is a second owner of the frames.
        sequence = recorder.GetSequence();
    }
    EXPECT_EQ(released.load(), 0);
    // Stops the test on a wrong count, since the next lines dereference the frame at index 1.
    ASSERT_EQ(sequence->GetFrameCount(), 2);
    sequence->SetCurrentFrameIndex(1);
    EXPECT_EQ(sequence->GetCurrentFrame()->GetWidth(), 9u);
    sequence.reset();
    EXPECT_EQ(released.load(), 2);
}

} // namespace
