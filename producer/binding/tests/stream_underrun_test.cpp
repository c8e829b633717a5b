// The data stream's underrun count over the virtual board: every frame the board lost for want of a
// free buffer counts, also those it lost just before a stop, over many stops and starts.
#include "stream_fixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace tltest;

class StreamUnderrun : public StreamTest {
protected:
    // Switches the notification of the stream's event of interrupt bit `bit` on, as the
    // EventSelector and EventNotification features do.
    void notify(uint32_t bit)
    {
        for (const auto& [address, value] : {std::pair<uint64_t, uint32_t>{0x1C, bit}, {0x20, 1}}) {
            size_t n = 4;
            ASSERT_EQ(GCWritePort(ds_, address, &value, &n), GC_ERR_SUCCESS) << lastError();
        }
    }

    static uint64_t framesLost() { return vhkd::vboard::acquisitionStats(0, 0).framesLost; }
};

// Blocking acquisition with two buffers that the consumer never takes: the board fills them and then
// loses every frame, each with its frame-lost event, while line events keep the host busy. Each run
// is stopped while the board is losing frames.
TEST_F(StreamUnderrun, CountsEveryFrameTheBoardLostAcrossStops)
{
    camera(32, 64, ZNX_BUS_FORMAT_MONO8);
    announce(2);
    EVENT_HANDLE module = nullptr;
    ASSERT_EQ(GCRegisterEvent(ds_, 1001, &module), GC_ERR_SUCCESS) << lastError();
    for (uint32_t bit : {ZNX_INTRPT_FRAME_LOST, ZNX_INTRPT_LINE_START, ZNX_INTRPT_LINE_END})
        notify(bit);
    const uint64_t underrunBefore = streamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN);
    uint64_t lost = 0;
    constexpr int kCycles = 100;
    for (int i = 0; i < kCycles; ++i) {
        const uint64_t before = framesLost();
        ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << "cycle " << i << ": " << lastError();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (framesLost() < before + 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        const uint64_t lostNow = framesLost() - before;
        ASSERT_GE(lostNow, 3u) << "cycle " << i;
        lost += lostNow;
        // The filled buffers go back to the input pool for the next run; the events go.
        ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(EventFlush(module), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_EQ(streamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN) - underrunBefore, lost);
}

} // namespace
