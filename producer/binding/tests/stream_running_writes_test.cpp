// Writes that would change the images under a running stream's buffers, or re-open the channel
// under it, are refused while the stream acquires: nothing changes, delivery goes on, the stop
// succeeds, and the same writes are taken once the stream stopped.
#include "stream_fixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <thread>

using ::testing::HasSubstr;

namespace {

using namespace GenTL;

class RunningStreamWrites : public tltest::StreamTest {
protected:
    // A failed ASSERT leaves only this helper, and the test that called it runs on.
    void start()
    {
        buffers_ = announce(3);
        event_ = newBufferEvent();
        ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << lastError();
    }
    // Frames keep coming: each delivered buffer is queued again.
    void expectDelivery(int frames)
    {
        // Queueing each buffer again lets the three announced buffers serve any number of frames.
        for (int i = 0; i < frames; ++i) {
            BUFFER_HANDLE b = next(event_);
            ASSERT_NE(b, nullptr) << "frame " << i << ": " << lastError();
            ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        }
    }

    std::vector<BUFFER_HANDLE> buffers_;
    EVENT_HANDLE event_ = nullptr;
};

TEST_F(RunningStreamWrites, GeometryWritesAreRefusedWhileAcquiringAndTakenAfterTheStop)
{
    // Two addresses can lead to one core parameter: 0x0604 and 0x1430 are both checked against
    // ZNX_ROI_XLENGTH. The name is part of the expected error text.
    const struct {
        uint32_t address;
        uint32_t value;
        uint32_t param;
        const char* name;
    } cases[] = {
        {0x0604, 32, ZNX_ROI_XLENGTH, "WIDTH"},
        {0x060C, 4, ZNX_ROI_YLENGTH, "HEIGHT"},
        {0x0620, 0x01100007, ZNX_BUS_FORMAT, "PIXELFORMAT"}, // Mono16
        {0x0624, 2, ZNX_ACQ_XSUB, "DECIMATION_HORIZONTAL"},
        {0x0628, 2, ZNX_ACQ_YSUB, "DECIMATION_VERTICAL"},
        {0x1430, 32, ZNX_ROI_XLENGTH, "ZNX_ROI_XLENGTH"},
        {0x1434, 4, ZNX_ROI_YLENGTH, "ZNX_ROI_YLENGTH"},
    };
    start();
    // One delivered frame shows that the stream is really acquiring before the first write is
    // tried.
    expectDelivery(1);
    for (const auto& c : cases) {
        // Read anew for each case, so every write is judged against the value just before it.
        const uint32_t before = core(c.param);
        EXPECT_EQ(write32(c.address, c.value), GC_ERR_ACCESS_DENIED) << c.name;
        EXPECT_EQ(lastError(), std::string("You cannot change Device feature '") + c.name +
                                   "' while the acquisition is running. Stop the acquisition first. "
                                   "[GCWritePort]");
        EXPECT_EQ(core(c.param), before) << c.name;
    }
    // Four deliveries from three buffers mean that at least one was queued and filled again after
    // the refused writes, so frames that were already waiting cannot pass this check alone.
    expectDelivery(4);
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();

    // The same values were refused above, so it was the running acquisition that barred them and
    // not the values.
    ASSERT_EQ(write32(0x0604, 32), GC_ERR_SUCCESS) << lastError();
    ASSERT_EQ(write32(0x060C, 4), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_ROI_XLENGTH), 32u);
    // 32 x 4 gives 128, one byte a pixel: the refused Mono16 write left no trace in the payload
    // either.
    EXPECT_EQ(payload(), 32u * 4u) << "the next start sizes its buffers for the new geometry";
}

TEST_F(RunningStreamWrites, ACameraConfigurationFileIsLoadedOnlyIntoAStoppedStream)
{
    vhtest::ScopedTempDir dir("zcf");
    const std::string path = (dir.path() / "camera.zcf").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything loads it.
    std::ofstream(path) << "ZNX_CAM_ACTIVE_XLENGTH 1024\n";
    char name[1024] = {};
    // Copies no terminator: the zero-filled array supplies it, which needs a path shorter than
    // 1024 bytes.
    std::memcpy(name, path.c_str(), path.size());
    ASSERT_EQ(write(0x144C, name, sizeof name), GC_ERR_SUCCESS) << lastError();
    // Taken after the file name is written but before the load is asked for, so it is the width
    // that a refused load must leave.
    const uint32_t width = core(ZNX_CAM_ACTIVE_XLENGTH);

    start();
    expectDelivery(1);
    const ZnxHandle channel = coreHandle();
    EXPECT_EQ(write32(0x1448, 1), GC_ERR_ACCESS_DENIED);
    EXPECT_THAT(lastError(), HasSubstr("You cannot load a camera configuration file while the acquisition is "
                                       "running. Stop the acquisition first."));
    EXPECT_EQ(core(ZNX_CAM_ACTIVE_XLENGTH), width);
    // An unchanged handle shows that the channel was not re-opened under the stream.
    EXPECT_EQ(coreHandle(), channel);
    expectDelivery(4);
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();

    // The file name is not written again: the one set before the start still holds.
    ASSERT_EQ(write32(0x1448, 1), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(core(ZNX_CAM_ACTIVE_XLENGTH), 1024u);
}

TEST_F(RunningStreamWrites, AWriteOnAnotherThreadLandsBeforeAStartOrIsRefused)
{
    buffers_ = announce(3);
    event_ = newBufferEvent();
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::thread writer([&] {
        while (!done) {
            // The width the stream has: a write that lands changes nothing the stream sized.
            const GC_ERROR st = write32(0x0604, 64);
            // Timing decides which of the two results a write gets, so both are accepted and only
            // a third kind counts as a failure.
            if (st != GC_ERR_SUCCESS && st != GC_ERR_ACCESS_DENIED)
                ++unexpected;
        }
    });
    // EXPECT and HasFailure end the rounds early without returning: an ASSERT here would skip the
    // join, and destroying a joinable thread terminates the process.
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
        EXPECT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << lastError();
        expectDelivery(2);
        EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
        // A buffer filled before the stop awaits delivery: back to the input pool for the next start.
        EXPECT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS) << lastError();
    }
    // Set before the join, as the writer loops until it sees the flag. The writer also uses this
    // test's locals by reference, so it must end before they do.
    done = true;
    writer.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(core(ZNX_ROI_XLENGTH), 64u);
}

} // namespace
