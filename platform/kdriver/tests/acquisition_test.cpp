// DMA acquisition of the virtual board: the camera's frames through hand-built
// DMA programs, continuous and single runs, blocking-mode credits and events.
#include "acquisition_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace vhkd;

namespace {

using kdtest::Acquisition;
using kdtest::Buffer;
using kdtest::kEnable;

TEST_F(Acquisition, ContinuousRingRunsAroundAndPostsBufferReady)
{
    const uint32_t w = 100, h = 60; // lines cross page boundaries
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, kEnable);
    buildRing(3, w * h, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 7, 20000));
    write(0x40000, 0);
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_FALSE(stats.running);
    EXPECT_TRUE(stats.fault.empty()) << stats.fault;
    EXPECT_EQ(stats.framesLost, 0u);

    auto events = drainEvents();
    ASSERT_GE(events.size(), 7u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].interruptBits, 0x2u);
        EXPECT_EQ(events[i].word2, events[0].word2 + i); // consecutive frames, none lost
    }
    // The ring went round: the last two events name what their buffers hold. The third
    // buffer is the one the next frame goes to; the stop may have cut that frame off
    // part-written, so its content is not the third-last event's any more.
    const size_t n = events.size();
    for (size_t k = 0; k < 2; ++k) {
        const size_t e = n - 2 + k;
        EXPECT_TRUE(holdsFrame(*buffers_[e % 3], events[e].word2, 0, w, 0, h, 1, 8));
    }
    // The first pixel of a full frame is the frame counter.
    EXPECT_EQ(buffers_[(n - 1) % 3]->image.data[0], static_cast<uint8_t>(events[n - 1].word2));
}

// A program that asks for more lines than the frame has gets zeros for them, and says so.
TEST_F(Acquisition, ProgramLongerThanTheFrameIsReported)
{
    const uint32_t w = 64, h = 10;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, kEnable);
    buildRing(1, w * (h + 2), false);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 1, 20000));
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_EQ(stats.bytesBeyondFrame, 2u * w);
    const auto events = drainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].word1, 1u) << "the buffer-ready event carries a warning";
}

TEST_F(Acquisition, SingleRunFillsEachBufferOnceAndClearsTheRunBit)
{
    const uint32_t w = 64, h = 16;
    geometry(3, w, 5, h, 7, 3); // 12-bit camera in 16-bit samples, region off the origin
    write(0x1000, kEnable);
    buildRing(2, w * h * 2, false);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
    for (int i = 0; i < 2000 && vboard::acquisitionStats(0, 0).running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_FALSE(stats.running);
    EXPECT_EQ(stats.framesCaptured, 2u);
    uint32_t control = 1;
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Dma, 0, 0x40000, control));
    EXPECT_EQ(control & 1, 0u);
    auto events = drainEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(holdsFrame(*buffers_[0], events[0].word2, 3, w, 5, h, 2, 12));
    EXPECT_TRUE(holdsFrame(*buffers_[1], events[1].word2, 3, w, 5, h, 2, 12));
}

TEST_F(Acquisition, BlockingModeTakesFramesOnlyWithCredits)
{
    const uint32_t w = 32, h = 8;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, kEnable);
    write(0x18100, 1);
    write(0x18104, 2); // two image slots
    buildRing(2, w * h, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
    // With no slot returned, the camera's next frames are lost.
    for (int i = 0; i < 4000 && vboard::acquisitionStats(0, 0).framesLost < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_EQ(stats.framesCaptured, 2u);
    EXPECT_GE(stats.framesLost, 3u);
    EXPECT_EQ(stats.credits, 0u);

    write(0x18108, 0); // one slot free again
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 3, 20000));
    write(0x40000, 0);
    stats = vboard::acquisitionStats(0, 0);
    EXPECT_EQ(stats.framesCaptured, 3u);

    size_t ready = 0, lost = 0;
    for (const auto& e : drainEvents())
        (e.interruptBits == 0x2 ? ready : lost) += 1;
    EXPECT_EQ(ready, 3u);
    EXPECT_EQ(lost, stats.framesLost);
}

// A camera slowed down to one frame a minute and sped up again sends its next frame at the new pace.
TEST_F(Acquisition, AFasterFrameIntervalTakesEffectAtOnce)
{
    geometry(0, 16, 0, 4, 0, 0);
    buildRing(2, 64, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 1, 20000));
    vboard::setFrameInterval(0, 0, 60000000000ull);
    // The camera has scheduled its next frame a minute on (given a moment to get there).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t captured = vboard::acquisitionStats(0, 0).framesCaptured;
    vboard::setFrameInterval(0, 0, 200000);
    EXPECT_TRUE(vboard::waitCaptured(0, 0, captured + 2, 20000));
}

TEST_F(Acquisition, EventsFollowTheInterruptEnableRegister)
{
    geometry(0, 16, 0, 4, 0, 0);
    write(0x1000, 0x2); // buffer ready without the global enable
    buildRing(1, 64, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
    write(0x40000, 0);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 0u);
}

TEST_F(Acquisition, BadProgramStopsTheEngineWithAFault)
{
    geometry(0, 16, 0, 4, 0, 0);
    buildRing(1, 64, true);
    reinterpret_cast<uint32_t*>(buffers_[0]->program.data)[2] = 0x12345678; // unknown instruction
    start();
    for (int i = 0; i < 4000 && vboard::acquisitionStats(0, 0).running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_FALSE(stats.running);
    EXPECT_NE(stats.fault.find("unknown instruction"), std::string::npos) << stats.fault;
    EXPECT_EQ(stats.framesCaptured, 0u);
}

} // namespace

namespace {

// The ready bit drops with the reset and comes back only some time after its release, so a
// driver that does not poll for it finds the controller not ready.
TEST_F(Acquisition, DdrControllerIsReadyAWhileAfterItsReset)
{
    uint32_t status = 0;
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 1u);
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 1));
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 0u);
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 0));
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 0u) << "not ready at once";
    // The while is a number of status reads, the same after every reset: a library polling the bit
    // without a pause makes as many requests on a fast machine as on a slow one.
    const auto readsUntilReady = [&] {
        int reads = 1;
        while ((status & 1) == 0 && reads < 1000) {
            EXPECT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
            ++reads;
        }
        return reads;
    };
    const int first = readsUntilReady();
    EXPECT_EQ(status & 1, 1u);
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 1u) << "stays ready";
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 1));
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 0));
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(readsUntilReady(), first);
    EXPECT_EQ(status & 1, 1u);
}

} // namespace
