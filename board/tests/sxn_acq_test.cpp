// Acquisition through the core library as a client runs it: images from the virtual Camera Link
// camera through the user callback and through check-and-wait, blocking mode, buffer hand-out
// in ring order, and what the event thread may not do.
#include "sxn_camera_fixture.h"

#include "sxn_dma.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_acquisition.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

using namespace sxntest;

namespace {

class Acquire : public CameraTest {
protected:
    // The buffer handed out now: its address and its record for the release.
    static void take(ZnxHandle h, const uint8_t** data, void** object)
    {
        uint64_t out[2] = {};
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 0) << lastReport();
        *data = reinterpret_cast<const uint8_t*>(out[0]);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, object), 0);
    }
    // Starts acquiring and hands out the first buffer's data.
    static void startAndTake(ZnxHandle h, const uint8_t** data)
    {
        uint32_t bits = 0;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0);
        void* object = nullptr;
        take(h, data, &object);
    }
    // Stops and closes the channel of one case of a table; the next case opens its own.
    void stopAndClose(ZnxHandle& h)
    {
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
};

struct CallbackState {
    ZnxHandle handle = 0;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint32_t> lostBefore; // frame-lost events seen before each image
    std::atomic<uint32_t> readyEvents{0};
    std::atomic<uint32_t> lostEvents{0};
    std::atomic<bool> release{true};
    std::atomic<ZnxStatus> closeFromCallback{-1};
    bool tryClose = false;
    // The event thread may still be in the callback after a stop, and an assertion may end a
    // test early: the channel closes (which ends the event thread) before the state goes.
    ~CallbackState()
    {
        ZnxHandle h = handle;
        if (h != 0)
            ZNX_Close(&h);
    }
};
CallbackState* g_state = nullptr;

void onEvent(uint32_t, uint32_t bits, void*)
{
    CallbackState& s = *g_state;
    if (bits & ZNX_INTRPT_FRAME_LOST)
        ++s.lostEvents;
    if (!(bits & ZNX_INTRPT_BUFFER_READY))
        return;
    ++s.readyEvents;
    if (s.tryClose && s.closeFromCallback == -1) {
        ZnxHandle copy = s.handle;
        s.closeFromCallback = ZNX_Close(&copy);
    }
    if (!s.release)
        return;
    uint64_t out[2] = {};
    void* object = nullptr;
    if (ZNX_StreamRead(s.handle, ZNX_BUFFER_GET, out) != 0 ||
        ZNX_StreamRead(s.handle, ZNX_BUFFER_OBJECT_GET, &object) != 0)
        return;
    std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(out[0]),
                              reinterpret_cast<const uint8_t*>(out[0]) + kWidth * kHeight);
    ZNX_StreamRead(s.handle, ZNX_BUFFER_RELEASE, object);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.images.push_back(std::move(copy));
    s.lostBefore.push_back(s.lostEvents);
    s.cv.notify_all();
}

void closeBeforeStateGoes(CallbackState& state)
{
    ZnxHandle h = state.handle;
    EXPECT_EQ(ZNX_Close(&h), 0);
}

TEST_F(Acquire, ImagesReachTheUserCallbackInOrderAndMatchThePattern)
{
    CallbackState state;
    g_state = &state;
    state.handle = openCamera(3, 1);
    uint32_t lost = ZNX_INTRPT_FRAME_LOST;
    ASSERT_EQ(ZNX_ParameterSet(state.handle, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &lost), 0)
        << lastReport();
    ASSERT_EQ(ZNX_StreamRead(state.handle, ZNX_START, reinterpret_cast<void*>(&onEvent)), 0) << lastReport();
    constexpr size_t kImages = 10;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        ASSERT_TRUE(state.cv.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return state.images.size() >= kImages; }));
    }
    ASSERT_EQ(ZNX_StreamRead(state.handle, ZNX_STOP, nullptr), 0);
    closeBeforeStateGoes(state);
    std::lock_guard<std::mutex> lock(state.mutex);
    // The camera runs freely: a frame that finds no free buffer is lost and says so. The
    // frame counter in each image's first pixel moves by one plus the frames lost between.
    for (size_t i = 0; i < kImages; ++i) {
        const uint8_t frame = state.images[i][0];
        EXPECT_TRUE(holdsFrame(state.images[i].data(), kWidth, kHeight, kWidth, frame)) << "image " << i;
        if (i > 0) {
            EXPECT_EQ(uint8_t(frame - state.images[i - 1][0]),
                      1 + state.lostBefore[i] - state.lostBefore[i - 1])
                << "image " << i;
        }
    }
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).fault, "");
}

TEST_F(Acquire, CheckAndWaitHandsOverEachBuffer)
{
    const ZnxHandle h = openCamera(2, 1);
    uint32_t bits = 7;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_RETURN, &bits), 0);
    EXPECT_EQ(bits, 0u); // nothing pending before the start
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    int64_t previous = -1;
    for (int i = 0; i < 6; ++i) {
        bits = 0;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0);
        EXPECT_EQ(bits, ZNX_INTRPT_BUFFER_READY);
        const uint8_t* data = nullptr;
        void* object = nullptr;
        take(h, &data, &object);
        const uint64_t frame = data[0];
        EXPECT_TRUE(holdsFrame(data, kWidth, kHeight, kWidth, frame));
        if (previous >= 0) {
            EXPECT_GE(uint8_t(frame - previous), 1) << "each image is a newer frame";
        }
        previous = static_cast<int64_t>(frame);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, object), 0);
    }
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_RETURN, nullptr), 2);
}

TEST_F(Acquire, BlockingModeLosesFramesWhileTheClientHoldsEveryBuffer)
{
    CallbackState state;
    state.release = false;
    g_state = &state;
    state.handle = openCamera(2, 1);
    uint32_t lost = ZNX_INTRPT_FRAME_LOST;
    ASSERT_EQ(ZNX_ParameterSet(state.handle, ZNX_INTRPT_SET | ZNX_PARAM_FLAG_COMMIT, &lost), 0)
        << lastReport();
    ASSERT_EQ(ZNX_StreamRead(state.handle, ZNX_START, reinterpret_cast<void*>(&onEvent)), 0);
    for (int i = 0; i < 6000 && state.lostEvents < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(state.readyEvents.load(), 2u); // one per buffer, then the board waits
    EXPECT_GE(state.lostEvents.load(), 3u);

    // Giving one buffer back lets exactly one more frame in.
    void* object = nullptr;
    const uint8_t* data = nullptr;
    take(state.handle, &data, &object);
    ASSERT_EQ(ZNX_StreamRead(state.handle, ZNX_BUFFER_RELEASE, object), 0);
    for (int i = 0; i < 6000 && state.readyEvents < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ZNX_StreamRead(state.handle, ZNX_STOP, nullptr), 0);
    closeBeforeStateGoes(state);
    EXPECT_EQ(state.readyEvents.load(), 3u);
}

TEST_F(Acquire, ClosingFromTheEventThreadIsRefused)
{
    CallbackState state;
    state.tryClose = true;
    state.release = false;
    g_state = &state;
    state.handle = openCamera(2, 1);
    ASSERT_EQ(ZNX_StreamRead(state.handle, ZNX_START, reinterpret_cast<void*>(&onEvent)), 0);
    for (int i = 0; i < 6000 && state.closeFromCallback == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(state.closeFromCallback.load(), 0);
    EXPECT_TRUE(reported("Unable to Close Channel from Event Thread")) << lastReport();
    // The handle still works from the application's thread.
    EXPECT_EQ(get32(state.handle, ZNX_ACQ_NUM_BUFFERS), 2u);
    ZnxHandle h = state.handle;
    EXPECT_EQ(ZNX_Close(&h), 0);
}

TEST_F(Acquire, CloseWithEventsNobodyWaitedFor)
{
    ZnxHandle h = openCamera(2, 0);
    vhkd::vboard::setFrameInterval(0, 0, 100000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 6, 30000));
    // The event thread holds one event for a check-and-wait that never comes; more are queued.
    EXPECT_EQ(ZNX_Close(&h), 0);
    destroyHandles();
}

TEST_F(Acquire, BuffersAreNoLongerValidAfterUnlock)
{
    const ZnxHandle h = openCamera(2, 0);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0);
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_UNLOCK, nullptr), 22); // not while acquiring
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_UNLOCK, nullptr), 0);
    uint64_t out[2] = {};
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 8);
    EXPECT_TRUE(reported("ZHC Buffer is NO Longer Valid"));
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 8);
    EXPECT_TRUE(reported("First ZHC Buffer Pointer NOT Set"));
}

// An unlock refused while the engine runs asks the board's status without the parameter lock: it
// leaves the parameters' read-back block alone, which parameter gets on another thread read under
// that lock (the refused unlock rewrote the block under them).
TEST_F(Acquire, RefusedUnlocksLeaveTheReadBackOfParameterGetsAlone)
{
    const ZnxHandle h = openCamera(2, 0);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0);
    std::atomic<bool> done{false};
    std::atomic<int> gets{0};
    std::thread reader([&] {
        while (!done) {
            uint64_t v = 0; // room for a 64-bit answer
            ZNX_ParameterGet(h, ZNX_IO_TTLOUT_CH1, &v);
            ++gets;
        }
    });
    for (int i = 0; i < 200 || gets < 200; ++i) {
        if (ZNX_StreamRead(h, ZNX_UNLOCK, nullptr) != 22) {
            ADD_FAILURE() << "an unlock while running: " << lastReport();
            break;
        }
    }
    done = true;
    reader.join();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// A run without a callback whose events nobody takes: the event thread keeps reading the driver's
// records (none stays queued), keeps at most 256 events for check-and-wait, the oldest folded into
// the next (their bits together), and hands them out oldest first; a start drops them.
TEST_F(Acquire, EventsKeptForCheckAndWaitAreBoundedTheOldestFolded)
{
    const ZnxHandle h = openCamera(2, 0);
    vhkd::vboard::setFrameInterval(0, 0, 3600ull * 1000000000ull); // no frame meanwhile
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_LOST), 0u);
    for (int i = 0; i < 299; ++i)
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
    for (int i = 0; i < 30000 && vhkd::vboard::queuedEvents(0, 0) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(vhkd::vboard::queuedEvents(0, 0), 0u) << "the records read while nobody takes the events";
    std::vector<uint32_t> taken;
    for (uint32_t bits = 1; bits != 0 && taken.size() < 400;) {
        bits = 0;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_RETURN, &bits), 0);
        if (bits != 0)
            taken.push_back(bits);
    }
    ASSERT_EQ(taken.size(), 256u);
    EXPECT_EQ(taken.front(), uint32_t(ZNX_INTRPT_FRAME_LOST | ZNX_INTRPT_TEST)) << "the oldest, folded";
    for (size_t i = 1; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], uint32_t(ZNX_INTRPT_TEST)) << "event " << i;
    // Kept events of the run before are nobody's after a start.
    ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_TEST), 0u);
    for (int i = 0; i < 30000 && vhkd::vboard::queuedEvents(0, 0) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0);
    uint32_t bits = 7;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_RETURN, &bits), 0);
    EXPECT_EQ(bits, 0u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

TEST_F(Acquire, CheckAndWaitNeedsInterruptsEnabled)
{
    const ZnxHandle h = openCamera(2, 0);
    uint32_t global = ZNX_INTRPT_GLOBAL_ENABLE;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_INTRPT_CLR | ZNX_PARAM_FLAG_COMMIT, &global), 0);
    uint32_t bits = 0;
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 10);
    EXPECT_TRUE(reported("Polled Mode Acquisition requires interrupts to be enabled"));
}

} // namespace

namespace {

// The buffer at the user cursor once the board has delivered it (in blocking mode a get hands
// out no buffer the board has still to fill while it runs).
void takeDelivered(ZnxHandle h, const uint8_t** data, void** object)
{
    uint64_t out[2] = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ZNX_StreamRead(h, ZNX_BUFFER_GET, out) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no buffer delivered";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *data = reinterpret_cast<const uint8_t*>(out[0]);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, object), 0);
}

// Until the channel's event thread has booked every fill the board has made: it has taken every
// record the driver queued and waits for the next.
void waitFillsBooked()
{
    for (int i = 0;
         i < 15000 && !(vhkd::vboard::queuedEvents(0, 0) == 0 && vhkd::vboard::pendingWaits(0, 0) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Events that nobody waits for (a start without a callback would hold the event thread for a
// check-and-wait at each).
void ignoreEvent(uint32_t, uint32_t, void*) {}

// Image slots go back to the board in blocking mode: one write of 0x18108 per image.
TEST_F(Acquire, ReleasesReturnImageSlotsInRingOrder)
{
    const ZnxHandle h = openCamera(3, 1);
    ASSERT_EQ(set32(h, ZNX_ACQ_IMAGES_PER_BUFFER | ZNX_PARAM_FLAG_COMMIT, 2), 0) << lastReport();
    vhkd::vboard::setFrameInterval(0, 0, 200000); // the board fills the ring and waits for slots
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&ignoreEvent)), 0) << lastReport();
    std::vector<const uint8_t*> order;
    std::vector<void*> objects;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* data = nullptr;
        void* object = nullptr;
        ASSERT_NO_FATAL_FAILURE(takeDelivered(h, &data, &object));
        order.push_back(data);
        objects.push_back(object);
        if (i == 0)
            vhkd::vboard::clearRequestLog();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, object), 0);
    }
    EXPECT_NE(order[0], order[1]);
    EXPECT_NE(order[1], order[2]);
    EXPECT_EQ(writesOf(0x18108).size(), 6u);

    // The hand-out passes a buffer only once that buffer is released: a named release of the next
    // one leaves the held one where it is, and the one released unseen is passed over afterwards.
    const uint8_t* data = nullptr;
    void* object = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeDelivered(h, &data, &object));
    EXPECT_EQ(data, order[0]) << "round the ring";
    // Every buffer filled again (two images each, the ring twice over), so the next one is a fill.
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 12, 30000));
    waitFillsBooked();
    void* other = nullptr;
    const uint8_t* next = nullptr;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, static_cast<ZHC_Buffer*>(object)->psNext), 0);
    ASSERT_NO_FATAL_FAILURE(takeDelivered(h, &next, &other));
    EXPECT_EQ(next, order[0]) << "still held: the hand-out stays";
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, object), 0);
    ASSERT_NO_FATAL_FAILURE(takeDelivered(h, &next, &other));
    EXPECT_EQ(next, order[2]) << "the buffer released unseen is passed over";
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// Blocking mode: a buffer the board has still to fill is never handed out while it runs; one held
// over a start lies off the board's path for that whole run (released, it is the board's from the
// next start on, and its release gives the board no credit); a release gives the board a credit
// only where that credit cannot reach a buffer the client holds (the board fills in ring order). So
// the board never writes a buffer the client holds. Stopped, a get hands out the buffer at the
// hand-out position as it is.
TEST_F(Acquire, BlockingRingGivesBackOnlyFilledBuffers)
{
    const ZnxHandle h = openCamera(3, 1);
    vhkd::vboard::setFrameInterval(0, 0, 3600ull * 1000000000ull); // no frame until asked
    vhkd::vboard::countHostWrites(true);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&ignoreEvent)), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    void* first = nullptr;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &first), 0) << lastReport();
    const auto* firstData = static_cast<const uint8_t*>(SXN_ZhcBufferData(static_cast<ZHC_Buffer*>(first)));
    const uint64_t firstWrites = vhkd::vboard::hostWrites(firstData, uint64_t(kWidth) * kHeight);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&ignoreEvent)), 0) << lastReport();
    uint64_t out[2] = {};
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 8u);
    EXPECT_TRUE(reported("Next ZHC Buffer NOT Yet Filled")) << lastReport();
    // The buffer held over the start, released (and again: a release of a buffer the client does
    // not have changes nothing): no slot goes back, it is not in this run.
    vhkd::vboard::clearRequestLog();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, first), 0) << lastReport();
    EXPECT_TRUE(writesOf(0x18108).empty());

    // The board fills the two buffers of its run and waits for credits; the client gets the first
    // of them and holds it.
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    const uint8_t* data = nullptr;
    void* held = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeDelivered(h, &data, &held));
    EXPECT_EQ(held, static_cast<ZHC_Buffer*>(first)->psNext);
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 2, 30000));
    // And the channel's event thread has booked the two fills.
    waitFillsBooked();
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).credits, 0u);
    const uint64_t writes = vhkd::vboard::hostWrites(data, 128);
    // The next buffer, released by name unseen, cannot go back: the board's next fill is the held
    // one.
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, static_cast<ZHC_Buffer*>(held)->psNext), 0);
    EXPECT_TRUE(writesOf(0x18108).empty());
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).credits, 0u);
    EXPECT_EQ(vhkd::vboard::hostWrites(data, 128), writes) << "the board wrote a buffer the client holds";
    // Released, the held buffer goes back and takes the one released before with it.
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, held), 0);
    EXPECT_EQ(writesOf(0x18108).size(), 2u);
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 4, 30000));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    EXPECT_EQ(vhkd::vboard::hostWrites(firstData, uint64_t(kWidth) * kHeight), firstWrites)
        << "the board wrote the buffer held over the start";
    vhkd::vboard::countHostWrites(false);
}

} // namespace

namespace {

// Cameras whose taps deliver pixels out of raster order: the board stores what it receives and
// the host-side reordering puts every pixel back in place.
TEST_F(Acquire, TapsInCameraOrderArriveInRasterOrder)
{
    struct Case {
        const char* name;
        vhkd::vboard::TapLayout layout;
        uint32_t htaps, htapType, htapDir, vtaps;
    } cases[] = {
        {"two vertical taps", vhkd::vboard::TapLayout::TwoLinesPerPixel, 1, ZNX_CAM_HTAP_LINEAR,
         ZNX_CAM_HTAP_LEFT, 2},
        {"two converging taps", vhkd::vboard::TapLayout::ConvergingPair, 2, ZNX_CAM_HTAP_OFFSET_1,
         ZNX_CAM_HTAP_CONVERGE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle h = openCamera(2, 1); // blocking: the board does not overwrite a held buffer
        ASSERT_TRUE(vhkd::vboard::setCameraTaps(0, 0, {c.layout, 2, false}));
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_NUM, c.htaps), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_TYPE, c.htapType), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_DIR, c.htapDir), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_VTAP_NUM | ZNX_PARAM_FLAG_COMMIT, c.vtaps), 0) << lastReport();
        ASSERT_EQ(get32(h, ZNX_ROI_XLENGTH), kWidth);
        ASSERT_EQ(get32(h, ZNX_ROI_YLENGTH), kHeight);
        const uint8_t* data = nullptr;
        ASSERT_NO_FATAL_FAILURE(startAndTake(h, &data));
        EXPECT_TRUE(holdsFrame(data, kWidth, kHeight, get32(h, ZNX_BUF_DST_XLENGTH), data[0]));
        ASSERT_NO_FATAL_FAILURE(stopAndClose(h));
    }
}

} // namespace

namespace {

// Whether a 16-bit image holds the camera's frame `frame` at `depth` bits, pixel by pixel.
::testing::AssertionResult holdsFrame16(const uint8_t* image, uint32_t width, uint32_t height, uint32_t pitch,
                                        uint64_t frame, unsigned depth)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t got = 0;
            std::memcpy(&got, image + uint64_t(y) * pitch + 2 * uint64_t(x), 2);
            const uint32_t want = vhkd::vboard::cameraSample(x, y, frame, depth);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "frame " << frame << " (" << x << "," << y << "): " << got << " != " << want;
        }
    return ::testing::AssertionSuccess();
}

// A camera of four quadrant taps converging to the centre: the board receives half as many lines
// of twice the width, each holding a top and a bottom line, and the host-side reordering puts every
// pixel back. The images are large enough that the reordering works in many blocks of lines, and
// every pixel is checked against the camera's own value.
TEST_F(Acquire, QuadrantTapsArriveInRasterOrder)
{
    struct Case {
        const char* name;
        uint32_t width, height, format, depth;
    } cases[] = {
        {"8 bits", 1024, 400, ZNX_BUS_FORMAT_MONO8, 8},
        {"12 bits in 16", 2048, 300, ZNX_BUS_FORMAT_MONO16, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle h = openCamera(2, 1); // blocking: the board does not overwrite a held buffer
        ASSERT_TRUE(vhkd::vboard::setCameraTaps(0, 0, {vhkd::vboard::TapLayout::Quadrants, 4, false}));
        ASSERT_EQ(set32(h, ZNX_CAM_ACTIVE_XLENGTH, c.width), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_ACTIVE_YLENGTH, c.height), 0);
        ASSERT_EQ(set32(h, ZNX_ROI_XLENGTH, c.width), 0);
        ASSERT_EQ(set32(h, ZNX_ROI_YLENGTH, c.height), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_SRC_DEPTH, c.depth), 0);
        ASSERT_EQ(set32(h, ZNX_BUS_FORMAT, c.format), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_NUM, 2), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_TYPE, ZNX_CAM_HTAP_OFFSET_1), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_DIR, ZNX_CAM_HTAP_CONVERGE), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_VTAP_NUM, 2), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_VTAP_TYPE, ZNX_CAM_VTAP_OFFSET), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_VTAP_DIR | ZNX_PARAM_FLAG_COMMIT, ZNX_CAM_VTAP_CONVERGE), 0)
            << lastReport();
        ASSERT_EQ(get32(h, ZNX_ROI_XLENGTH), c.width);
        ASSERT_EQ(get32(h, ZNX_ROI_YLENGTH), c.height);
        const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
        const uint8_t* data = nullptr;
        ASSERT_NO_FATAL_FAILURE(startAndTake(h, &data));
        if (c.depth == 8)
            EXPECT_TRUE(holdsFrame(data, c.width, c.height, pitch, data[0]));
        else
            EXPECT_TRUE(holdsFrame16(data, c.width, c.height, pitch, data[0] | (data[1] << 8), c.depth));
        ASSERT_NO_FATAL_FAILURE(stopAndClose(h));
        vhkd::vboard::setCameraTaps(0, 0, {});
    }
}

} // namespace
