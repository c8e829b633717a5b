// Interrupts the virtual board raises while it acquires: frame, line, trigger and timer events in
// the order a board raises them, only as its interrupt-enable register asks, lost frames counted
// together with their events, and a flood of line events that never crowds out a buffer.
#include "acquisition_fixture.h"

#include <string>
#include <vector>

using namespace vhkd;

namespace {

using kdtest::Acquisition;

// A record as the failure messages show it: its event and frame, a line event its line too.
std::string describe(const EventRecord& r)
{
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{vboard::irq::Test, "Test"},
                 {vboard::irq::BufferReady, "BufferReady"},
                 {vboard::irq::FifoOverflow, "FifoOverflow"},
                 {vboard::irq::FrameLost, "FrameLost"},
                 {vboard::irq::FrameStart, "FrameStart"},
                 {vboard::irq::FrameEnd, "FrameEnd"},
                 {vboard::irq::LineStart, "LineStart"},
                 {vboard::irq::LineEnd, "LineEnd"},
                 {vboard::irq::GrabberTriggerStart, "FGTrigStart"},
                 {vboard::irq::GrabberTriggerEnd, "FGTrigEnd"},
                 {vboard::irq::SyncLost, "SyncLost"},
                 {vboard::irq::TimerM1, "TimerM1"},
                 {vboard::irq::TimerM2, "TimerM2"},
                 {vboard::irq::CameraTrigger, "CameraTrigger"}};
    std::string text;
    for (const auto& n : names)
        if (r.interruptBits == n.bit)
            text = n.name;
    if (text.empty())
        text = "bits " + std::to_string(r.interruptBits);
    text += " " + std::to_string(r.word2);
    if (r.interruptBits == vboard::irq::LineStart || r.interruptBits == vboard::irq::LineEnd)
        text += "/" + std::to_string(r.word0);
    return text;
}

std::vector<std::string> describe(const std::vector<EventRecord>& records)
{
    std::vector<std::string> out;
    for (const EventRecord& r : records)
        out.push_back(describe(r));
    return out;
}

// Whether the records are those expected, else from where they part.
::testing::AssertionResult sameEvents(const std::vector<EventRecord>& got,
                                      const std::vector<EventRecord>& want)
{
    const std::vector<std::string> a = describe(got), b = describe(want);
    if (a == b)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    auto from = [i](const std::vector<std::string>& v) {
        std::string text;
        for (size_t k = i; k < v.size() && k < i + 12; ++k)
            text += " [" + v[k] + "]";
        return text.empty() ? std::string(" (none)") : text;
    };
    return ::testing::AssertionFailure()
           << got.size() << " records for " << want.size() << " expected; from record " << i << " got"
           << from(a) << ", expected" << from(b);
}

size_t countOf(const std::vector<EventRecord>& records, uint32_t bit)
{
    size_t n = 0;
    for (const EventRecord& r : records)
        n += r.interruptBits == bit;
    return n;
}

TEST_F(Acquisition, FrameAndLineEventsSurroundEachFrameInOrder)
{
    using namespace vboard::irq;
    const uint32_t w = 16, h = 4;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, GlobalEnable | BufferReady | FrameStart | FrameEnd | LineStart | LineEnd);
    buildRing(6, w * h, false); // each buffer filled once, then the engine stops by itself
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 6, 20000));
    waitStats([](const vboard::AcquisitionStats& s) { return !s.running; });
    const std::vector<EventRecord> events = drainEvents();
    ASSERT_FALSE(events.empty());

    // Each frame: its start, a start and an end around each line, its end, then the buffer it filled.
    const uint64_t first = events[0].word2;
    std::vector<EventRecord> expected;
    for (uint64_t f = first; f < first + 6; ++f) {
        expected.push_back({0, 0, f, 0, 0, FrameStart, 0});
        for (uint64_t line = 0; line < h; ++line) {
            expected.push_back({line, 0, f, 0, 0, LineStart, 0});
            expected.push_back({line, 0, f, 0, 0, LineEnd, 0});
        }
        expected.push_back({0, 0, f, 0, 0, FrameEnd, 0});
        expected.push_back({0, 0, f, 0, 0, BufferReady, 0});
    }
    EXPECT_TRUE(sameEvents(events, expected));
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].isrTime, events[i].isrTime) << i;
}

TEST_F(Acquisition, EachEventComesOnlyWhenTheInterruptEnableAsksForIt)
{
    using namespace vboard::irq;
    const uint32_t w = 16, h = 3;
    geometry(0, w, 0, h, 0, 0);
    buildRing(2, w * h, true);
    const struct {
        uint32_t bit;
        size_t perFrame;
    } cases[] = {{FrameStart, 1}, {FrameEnd, 1}, {LineStart, h}, {LineEnd, h}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        write(0x1000, GlobalEnable | c.bit);
        start();
        ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
        write(0x40000, 0);
        const std::vector<EventRecord> events = drainEvents();
        EXPECT_GE(events.size(), 2 * c.perFrame);
        EXPECT_EQ(countOf(events, c.bit), events.size()) << ::testing::PrintToString(describe(events));
    }
    // Without the global enable nothing comes.
    write(0x1000, FrameStart | FrameEnd | LineStart | LineEnd);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
    write(0x40000, 0);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 0u);
}

// A reader of the statistics never sees a lost frame whose event is not yet queued.
TEST_F(Acquisition, ALostFrameIsCountedTogetherWithItsEvent)
{
    using namespace vboard::irq;
    const uint32_t w = 16, h = 2;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, GlobalEnable | FrameLost);
    write(0x18100, 1);
    write(0x18104, 1); // one image slot, never returned: every frame after the first is lost
    vboard::setFrameInterval(0, 0, 20000);
    buildRing(1, w * h, true);
    start();
    size_t readings = 0, ahead = 0;
    vboard::AcquisitionStats stats;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        stats = vboard::acquisitionStats(0, 0);
        const size_t queued = vboard::queuedEvents(0, 0);
        ++readings;
        if (stats.framesLost > queued)
            ++ahead;
    } while (stats.framesLost < 3000 && std::chrono::steady_clock::now() < deadline);
    write(0x40000, 0);
    EXPECT_GE(stats.framesLost, 3000u);
    EXPECT_EQ(ahead, 0u) << "of " << readings << " readings, the statistics were ahead of the events";
    EXPECT_EQ(drainEvents().size(), vboard::acquisitionStats(0, 0).framesLost);
}

TEST_F(Acquisition, CameraTriggersAndTheTimersTheyStartRaiseTheirEvents)
{
    using namespace vboard::irq;
    const uint32_t w = 16, h = 2;
    geometry(0, w, 0, h, 0, 0);
    write(0x18308, 13);  // the camera on the software trigger
    write(0x18008, 125); // timer M1: a 1 us pulse per trigger; M2's width 0: it does not run
    write(0x1800C, 0);
    write(0x1000, GlobalEnable | CameraTrigger | TimerM1 | TimerM2 | FrameStart);
    buildRing(2, w * h, true);
    start();
    for (uint64_t k = 1; k <= 3; ++k) {
        write(0x18318, 1);
        ASSERT_TRUE(vboard::waitCaptured(0, 0, k, 20000)) << k;
    }
    write(0x40000, 0);
    const std::vector<EventRecord> events = drainEvents();
    ASSERT_FALSE(events.empty());
    const uint64_t first = events[0].word2;
    std::vector<EventRecord> expected;
    for (uint64_t f = first; f < first + 3; ++f)
        for (uint32_t bit : {CameraTrigger, TimerM1, FrameStart})
            expected.push_back({0, 0, f, 0, 0, bit, 0});
    EXPECT_TRUE(sameEvents(events, expected));

    // Both timers run once M2 has a width too.
    write(0x1800C, 250);
    start();
    write(0x18318, 1);
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 1, 20000));
    write(0x40000, 0);
    const std::vector<EventRecord> both = drainEvents();
    ASSERT_EQ(both.size(), 4u) << ::testing::PrintToString(describe(both));
    EXPECT_EQ(both[1].interruptBits, TimerM1);
    EXPECT_EQ(both[2].interruptBits, TimerM2);
}

TEST_F(Acquisition, EachFrameGrabberTriggerEdgeStartsAndEndsAroundTheFrameItLetsIn)
{
    using namespace vboard::irq;
    const uint32_t w = 16, h = 2;
    geometry(0, w, 0, h, 0, 0);
    write(0x18308, 255); // a free-running camera
    write(0x18208, 3);   // the frame-grabber trigger takes one frame per edge
    write(0x1820C, 0);   // of input line 0
    write(0x1000, GlobalEnable | GrabberTriggerStart | GrabberTriggerEnd | FrameStart | FrameEnd);
    buildRing(2, w * h, true);
    start();
    for (uint64_t k = 1; k <= 2; ++k) {
        ASSERT_TRUE(vboard::raiseTriggerInput(0, 0));
        ASSERT_TRUE(vboard::waitCaptured(0, 0, k, 20000)) << k;
    }
    write(0x40000, 0);
    const std::vector<EventRecord> events = drainEvents();
    ASSERT_FALSE(events.empty());
    const uint64_t first = events[0].word2;
    std::vector<EventRecord> expected;
    for (uint64_t f = first; f < first + 2; ++f)
        for (uint32_t bit : {GrabberTriggerStart, FrameStart, FrameEnd, GrabberTriggerEnd})
            expected.push_back({0, 0, f, 0, 0, bit, 0});
    EXPECT_TRUE(sameEvents(events, expected));
}

TEST_F(Acquisition, ConditionsRaisedOnRequestFollowTheInterruptEnable)
{
    using namespace vboard::irq;
    write(0x1000, GlobalEnable | SyncLost);
    ASSERT_TRUE(vboard::raiseInterrupt(0, 0, SyncLost | FifoOverflow, 7));
    write(0x1000, GlobalEnable | FifoOverflow);
    ASSERT_TRUE(vboard::raiseInterrupt(0, 0, SyncLost | FifoOverflow, 8));
    write(0x1000, FifoOverflow | SyncLost); // without the global enable
    ASSERT_TRUE(vboard::raiseInterrupt(0, 0, SyncLost | FifoOverflow, 9));
    EXPECT_EQ(describe(drainEvents()), (std::vector<std::string>{"SyncLost 7", "FifoOverflow 8"}));
    EXPECT_FALSE(vboard::raiseInterrupt(0, 9, SyncLost));
}

// Line events at the camera's full rate while the host takes none: the records of what the host
// counts one by one (buffers, lost frames) are all there, and the queue stays bounded.
TEST_F(Acquisition, AFloodOfLineEventsNeverCrowdsOutABuffer)
{
    using namespace vboard::irq;
    const uint32_t w = 64, h = 512;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, GlobalEnable | BufferReady | FrameLost | FrameStart | FrameEnd | LineStart | LineEnd);
    vboard::setFrameInterval(0, 0, 0); // back to back
    buildRing(4, w * h, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 40, 60000));
    write(0x40000, 0);
    const vboard::AcquisitionStats stats = vboard::acquisitionStats(0, 0);
    EXPECT_LE(vboard::queuedEvents(0, 0), 4096u);
    const std::vector<EventRecord> events = drainEvents();
    EXPECT_EQ(countOf(events, BufferReady), stats.framesCaptured);
    EXPECT_EQ(countOf(events, FrameLost), stats.framesLost);
    EXPECT_GT(vboard::droppedEvents(0, 0), 0u) << "the host took none: line events were folded";
    // The buffers come in frame order, none missing.
    uint64_t previous = ~0ull;
    for (const EventRecord& r : events)
        if (r.interruptBits == BufferReady) {
            if (previous != ~0ull) {
                EXPECT_EQ(r.word2, previous + 1);
            }
            previous = r.word2;
        }
}

// A host that takes no record while a flood of line events fills their room: the frame and trigger
// events that come after still wait for it, each kind in full, in the order raised.
TEST_F(Acquisition, AFloodOfLineEventsLeavesRoomForFrameEvents)
{
    using namespace vboard::irq;
    write(0x1000, GlobalEnable | FrameStart | FrameEnd | LineStart | LineEnd | CameraTrigger);
    for (uint64_t line = 0; line < 600; ++line) {
        ASSERT_TRUE(vboard::raiseInterrupt(0, 0, LineStart, line));
        ASSERT_TRUE(vboard::raiseInterrupt(0, 0, LineEnd, line));
    }
    for (uint64_t frame = 0; frame < 40; ++frame)
        for (uint32_t bit : {CameraTrigger, FrameStart, FrameEnd})
            ASSERT_TRUE(vboard::raiseInterrupt(0, 0, bit, frame));
    const std::vector<EventRecord> events = drainEvents();
    EXPECT_EQ(countOf(events, LineStart) + countOf(events, LineEnd), 256u) << "the room of line events";
    std::vector<EventRecord> frames, want;
    for (const EventRecord& r : events)
        if (r.interruptBits != LineStart && r.interruptBits != LineEnd)
            frames.push_back(r);
    for (uint64_t frame = 0; frame < 40; ++frame)
        for (uint32_t bit : {CameraTrigger, FrameStart, FrameEnd}) {
            EventRecord r{};
            r.interruptBits = bit;
            r.word2 = frame;
            want.push_back(r);
        }
    EXPECT_TRUE(sameEvents(frames, want));
}

// A host that takes every record at once, as an event thread does: the line events it gets are
// moderated to what any host after the driver can take, however fast the camera sends its lines.
TEST_F(Acquisition, LineEventsAreModeratedForAHostThatTakesEveryRecord)
{
    using namespace vboard::irq;
    const uint32_t w = 64, h = 512;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, GlobalEnable | BufferReady | LineStart | LineEnd);
    vboard::setFrameInterval(0, 0, 0); // back to back
    buildRing(4, w * h, true);
    size_t lines = 0, buffers = 0;
    std::thread host([&] {
        for (;;) {
            EventRecord r{};
            uint64_t bytes = 0;
            if (dma_->call(ioctl::DvaEvent, nullptr, 0, &r, sizeof r, &bytes) != status::Success ||
                r.interruptBits == vboard::irq::Test)
                return;
            lines += r.interruptBits == LineStart || r.interruptBits == LineEnd;
            buffers += r.interruptBits == BufferReady;
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    start();
    EXPECT_TRUE(vboard::waitCaptured(0, 0, 200, 60000));
    write(0x40000, 0);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    write(0x1000, GlobalEnable | vboard::irq::Test); // ends the host
    host.join();
    const uint64_t sent = uint64_t(h) * vboard::acquisitionStats(0, 0).framesSent;
    // Per line bit: the burst, then one per interval of the time the camera ran (an upper bound).
    const uint64_t intervals =
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / vboard::kModerationIntervalNs;
    EXPECT_LE(lines, 2 * (vboard::kModerationBurst + intervals + 1)) << "of " << 2 * sent << " line events";
    EXPECT_GT(lines, 0u);
    EXPECT_EQ(buffers, vboard::acquisitionStats(0, 0).framesCaptured);
}

} // namespace
