// Module events of the data stream over the virtual board: with their notification on, the board's
// frame events reach the consumer once per frame, in the order the camera sends the frames; line
// events at the camera's full rate neither stall the buffers nor lose one.
#include "stream_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace tltest;

class StreamEvents : public StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(GCRegisterEvent(ds_, 1001, &module_), GC_ERR_SUCCESS) << lastError();
        cameraTrigger_ = core(ZNX_CAMTRIG_SRC);
        cameraType_ = core(ZNX_CAM_TYPE);
    }
    // The board's channel outlives the device: what a test set there is set back for the next.
    void TearDown() override
    {
        if (device_) {
            setCore(ZNX_CAMTRIG_SRC, cameraTrigger_);
            setCore(ZNX_CAM_TYPE, cameraType_);
            EXPECT_EQ(ZNX_ParameterSet(coreHandle(), ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0u);
        }
        StreamTest::TearDown();
    }

    // Switches the notification of the stream's event of interrupt bit `bit` on, as the
    // EventSelector and EventNotification features do.
    void notify(uint32_t bit)
    {
        for (const auto& [address, value] : {std::pair<uint64_t, uint32_t>{0x1C, bit}, {0x20, 1}}) {
            size_t n = 4;
            ASSERT_EQ(GCWritePort(ds_, address, &value, &n), GC_ERR_SUCCESS) << lastError();
        }
    }

    // The module events that came within `timeoutMs` of each other.
    std::vector<uint32_t> moduleEvents(uint64_t timeoutMs)
    {
        std::vector<uint32_t> ids;
        for (;;) {
            uint32_t id = 0;
            size_t n = sizeof id;
            if (EventGetData(module_, &id, &n, timeoutMs) != GC_ERR_SUCCESS)
                return ids;
            ids.push_back(id);
        }
    }

    // The module events up to the first `id` (a generous deadline).
    std::vector<uint32_t> eventsUntil(uint32_t id)
    {
        std::vector<uint32_t> ids;
        while (ids.empty() || ids.back() != id) {
            uint32_t got = 0;
            size_t n = sizeof got;
            if (EventGetData(module_, &got, &n, 20000) != GC_ERR_SUCCESS)
                break;
            ids.push_back(got);
        }
        return ids;
    }

    EVENT_HANDLE module_ = nullptr;
    uint32_t cameraTrigger_ = 0;
    uint32_t cameraType_ = 0;
};

TEST_F(StreamEvents, FrameStartAndFrameEndComeOncePerFrameInOrder)
{
    setCore(ZNX_CAMTRIG_SRC, ZNX_CAMTRIG_SRC_SWTRIG_CHX); // the camera sends a frame per trigger
    announce(3);
    EVENT_HANDLE buffers = newBufferEvent();
    notify(ZNX_INTRPT_FRAME_START);
    notify(ZNX_INTRPT_FRAME_END);
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    const size_t frames = 8;
    std::vector<uint32_t> ids;
    for (size_t k = 0; k < frames; ++k) {
        ASSERT_EQ(ZNX_StreamRead(coreHandle(), ZNX_SWTRIG, nullptr), 0u);
        BUFFER_HANDLE b = next(buffers, 20000);
        ASSERT_NE(b, nullptr) << "frame " << k << ": " << lastError();
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        // The frame's events come before its buffer.
        const std::vector<uint32_t> got = moduleEvents(0);
        ids.insert(ids.end(), got.begin(), got.end());
    }
    const std::vector<uint32_t> late = moduleEvents(300);
    ids.insert(ids.end(), late.begin(), late.end());
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    std::vector<uint32_t> expected;
    for (size_t k = 0; k < frames; ++k) {
        expected.push_back(0x8004);
        expected.push_back(0x8005);
    }
    EXPECT_EQ(ids, expected);
}

// Each interrupt the board raises reaches the consumer as its module event, once its notification
// is on and only then: the conditions the virtual board raises on request stand for the board's own.
TEST_F(StreamEvents, EachInterruptRaisesItsModuleEventWhileItsNotificationIsOn)
{
    setCore(ZNX_CAM_TYPE, ZNX_CAM_AREASCAN_ROI); // the board reports sync lost only for this type
    announce(2);
    vhkd::vboard::setFrameInterval(0, 0, 60000000000ull); // the camera stays silent
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    const struct {
        uint32_t bit;
        uint32_t id;
    } events[] = {{ZNX_INTRPT_FIFO_OVERFLOW, 0x8002}, {ZNX_INTRPT_FRAME_LOST, 0x8003},
                  {ZNX_INTRPT_FRAME_START, 0x8004},   {ZNX_INTRPT_FRAME_END, 0x8005},
                  {ZNX_INTRPT_LINE_START, 0x8006},    {ZNX_INTRPT_LINE_END, 0x8007},
                  {ZNX_INTRPT_SYNC_LOST, 0x8008},     {ZNX_INTRPT_CAMERA_TRIGGER, 0x8009},
                  {ZNX_INTRPT_TIMERM1, 0x800A},       {ZNX_INTRPT_TIMERM2, 0x800B},
                  {ZNX_INTRPT_FGTRIG_START, 0x800C},  {ZNX_INTRPT_FGTRIG_END, 0x800D}};
    // Each case raises its interrupt with the notification off, on and off again; a module event
    // that should not have come shows up before the next one that should.
    const auto off = [&] {
        const uint32_t value = 0;
        size_t n = sizeof value;
        ASSERT_EQ(GCWritePort(ds_, 0x20, &value, &n), GC_ERR_SUCCESS) << lastError();
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.id);
        ASSERT_TRUE(vhkd::vboard::raiseInterrupt(0, 0, e.bit));
        notify(e.bit);
        ASSERT_TRUE(vhkd::vboard::raiseInterrupt(0, 0, e.bit));
        EXPECT_EQ(eventsUntil(e.id), std::vector<uint32_t>{e.id});
        off();
        ASSERT_TRUE(vhkd::vboard::raiseInterrupt(0, 0, e.bit));
    }
    notify(ZNX_INTRPT_FRAME_LOST);
    ASSERT_TRUE(vhkd::vboard::raiseInterrupt(0, 0, ZNX_INTRPT_FRAME_LOST));
    EXPECT_EQ(eventsUntil(0x8003), std::vector<uint32_t>{0x8003});
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

// Every line raises two events while the camera sends frames back to back: a listener takes the
// module events as fast as it can, as a consumer's does, and the buffers keep coming, none lost.
TEST_F(StreamEvents, LineEventsAtFullRateLoseNoBuffer)
{
    camera(256, 256, ZNX_BUS_FORMAT_MONO8);
    vhkd::vboard::setFrameInterval(0, 0, 0);
    announce(4);
    EVENT_HANDLE buffers = newBufferEvent();
    EVENT_HANDLE errors = nullptr;
    ASSERT_EQ(GCRegisterEvent(ds_, EVENT_ERROR, &errors), GC_ERR_SUCCESS) << lastError();
    notify(ZNX_INTRPT_LINE_START);
    notify(ZNX_INTRPT_LINE_END);
    std::atomic<bool> listening{true};
    std::atomic<size_t> lineEvents{0};
    std::thread listener([&] {
        while (listening) {
            uint32_t id = 0;
            size_t n = sizeof id;
            if (EventGetData(module_, &id, &n, 100) == GC_ERR_SUCCESS && (id == 0x8006 || id == 0x8007))
                ++lineEvents;
        }
    });
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    // At least 200 buffers, and on until the listener has taken a line event: on a loaded machine its
    // thread may first run after the 200th.
    const uint64_t wanted = 200;
    uint64_t delivered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (delivered < wanted || (lineEvents == 0 && std::chrono::steady_clock::now() < deadline)) {
        BUFFER_HANDLE b = next(buffers, 20000);
        if (b == nullptr)
            break;
        ++delivered;
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    EXPECT_GE(delivered, wanted) << lastError();
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    listening = false;
    listener.join();
    EXPECT_GT(lineEvents.load(), 0u);
    // Blocking: the camera waited for each free buffer, so no frame was lost.
    EXPECT_GE(streamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), delivered);
    EXPECT_EQ(streamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN), 0u);
    char text[2048] = {};
    size_t n = sizeof text;
    EXPECT_NE(EventGetData(errors, text, &n, 0), GC_ERR_SUCCESS) << "error event: " << text + 4;
}

// Test events generated all the time on one thread while another starts and stops the acquisition:
// every generate that succeeds gives exactly one test event, whether it met a run, a pause, or a
// start or stop on its way.
TEST_F(StreamEvents, ATestEventGeneratedDuringStartsAndStopsComesOnce)
{
    announce(2);
    notify(ZNX_INTRPT_TEST);
    moduleEvents(300); // the notification's own write may raise one
    std::atomic<bool> running{true};
    std::atomic<uint32_t> generated{0}, failed{0};
    std::thread generator([&] {
        const uint32_t one = 1;
        while (running) {
            size_t n = 4;
            if (GCWritePort(ds_, 0x18, &one, &n) == GC_ERR_SUCCESS)
                ++generated;
            else
                ++failed;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::atomic<uint32_t> received{0};
    std::atomic<bool> listening{true};
    std::thread listener([&] {
        while (listening) {
            uint32_t id = 0;
            size_t n = sizeof id;
            if (EventGetData(module_, &id, &n, 50) == GC_ERR_SUCCESS && id == 0x8001u)
                ++received;
        }
    });
    // At least 100 starts and stops, and on until more than 100 generates met them, however slowly the
    // generator's thread is scheduled.
    const auto enough = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int i = 0; i < 100 || (generated <= 100 && failed == 0 && std::chrono::steady_clock::now() < enough);
         ++i) {
        ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << i << ": " << lastError();
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 4)));
        ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << i << ": " << lastError();
        ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS) << lastError();
    }
    running = false;
    generator.join();
    // Every event is queued once its generate or its run's stop has returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received < generated && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    listening = false;
    listener.join();
    EXPECT_GT(generated.load(), 100u);
    EXPECT_EQ(failed.load(), 0u);
    EXPECT_EQ(received.load(), generated.load()) << "test events against successful generates";
}

} // namespace
