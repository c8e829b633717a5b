// What the virtual board makes of the tap, time-stamp, trigger and timer words the board library
// writes, seen through the library as a client sees it: a wrong tap programming gives a wrong
// image, a buffer of several images holds several frames, lines carry the board clock's time, and
// frames come when timer A1, an input line or the frame-grabber trigger says so.
#include "sxn_camera_fixture.h"

#include <chrono>
#include <thread>
#include <time.h>

using namespace sxntest;

namespace {

uint64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint32_t dmaWord(uint32_t address)
{
    uint32_t value = 0;
    EXPECT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, address, value));
    return value;
}

class Frames : public CameraTest {
protected:
    // Waits for the next buffer and hands it out: its data; its context word and record on request.
    static const uint8_t* next(ZnxHandle h, uint64_t* context = nullptr, void** object = nullptr)
    {
        uint32_t bits = 0;
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0);
        uint64_t out[2] = {};
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 0) << lastReport();
        if (context != nullptr)
            *context = out[1];
        if (object != nullptr) {
            EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, object), 0);
        }
        return reinterpret_cast<const uint8_t*>(out[0]);
    }
    static void release(ZnxHandle h)
    {
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, nullptr), 0) << lastReport();
    }

    // Waits (up to 5 s) until the camera has sent `frames` frames, then a little longer to see that
    // no further one comes; returns the count then.
    static uint64_t settledFramesSent(uint64_t frames)
    {
        for (int i = 0; i < 2500 && vhkd::vboard::acquisitionStats(0, 0).framesSent < frames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return vhkd::vboard::acquisitionStats(0, 0).framesSent;
    }
};

// The camera's taps reach memory in the order the board's tap count (DMA 0x10000) and reorder
// count (DMA 0x10008) say: only the programming that matches the camera gives its image.
TEST_F(Frames, TapOrderComesFromTheBoardsTapRegisters)
{
    struct Case {
        const char* name;
        vhkd::vboard::CameraTaps camera;
        uint32_t htaps, order, reorder;
        bool image;
    } cases[] = {
        {"two descending taps",
         {vhkd::vboard::TapLayout::Raster, 2, true},
         2,
         ZNX_CAM_HTAP_DESCENDING,
         1,
         true},
        {"four descending taps",
         {vhkd::vboard::TapLayout::Raster, 4, true},
         4,
         ZNX_CAM_HTAP_DESCENDING,
         3,
         true},
        {"two ascending taps",
         {vhkd::vboard::TapLayout::Raster, 2, false},
         2,
         ZNX_CAM_HTAP_ASCENDING,
         0,
         true},
        {"descending taps programmed ascending",
         {vhkd::vboard::TapLayout::Raster, 2, true},
         2,
         ZNX_CAM_HTAP_ASCENDING,
         0,
         false},
        {"ascending taps programmed descending",
         {vhkd::vboard::TapLayout::Raster, 2, false},
         2,
         ZNX_CAM_HTAP_DESCENDING,
         1,
         false},
        {"two taps programmed as one",
         {vhkd::vboard::TapLayout::Raster, 2, false},
         1,
         ZNX_CAM_HTAP_ASCENDING,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle h = openCamera(2, 1);
        ASSERT_TRUE(vhkd::vboard::setCameraTaps(0, 0, c.camera));
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_NUM, c.htaps), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_ORDER | ZNX_PARAM_FLAG_COMMIT, c.order), 0) << lastReport();
        EXPECT_EQ(dmaWord(0x10008), c.reorder);
        EXPECT_EQ((dmaWord(0x10000) >> 8) & 0x1F, c.htaps);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
        const uint8_t* data = next(h);
        const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
        EXPECT_EQ(bool(holdsFrame(data, kWidth, kHeight, pitch, data[0])), c.image);
        release(h);
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
        vhkd::vboard::setCameraTaps(0, 0, {});
    }
}

// Each image of a buffer is a frame of its own and takes one image credit, so in blocking mode the
// board stops when the buffers it may fill are full and never writes the buffer the client holds.
TEST_F(Frames, SeveralImagesPerBufferAreSeveralFrames)
{
    const ZnxHandle h = openCamera(2, 1);
    ASSERT_EQ(set32(h, ZNX_ACQ_IMAGES_PER_BUFFER | ZNX_PARAM_FLAG_COMMIT, 3), 0) << lastReport();
    const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
    ASSERT_EQ(get32(h, ZNX_BUF_DST_YLENGTH), 3 * kHeight);
    const uint64_t imageBytes = uint64_t(pitch) * kHeight;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    const uint8_t* data = next(h);
    const uint8_t first = data[0];
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(holdsFrame(data + i * imageBytes, kWidth, kHeight, pitch, uint8_t(first + i)))
            << "image " << i;

    // Six credits: the second buffer fills, then frames are lost while the first is held.
    for (int i = 0; i < 2500 && vhkd::vboard::acquisitionStats(0, 0).framesLost == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const vhkd::vboard::AcquisitionStats stats = vhkd::vboard::acquisitionStats(0, 0);
    EXPECT_GT(stats.framesLost, 0u);
    EXPECT_EQ(stats.framesCaptured, 6u);
    EXPECT_EQ(stats.credits, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(holdsFrame(data + i * imageBytes, kWidth, kHeight, pitch, uint8_t(first + i)))
            << "held image " << i << " unchanged";
    release(h);
    data = next(h);
    const uint8_t second = data[0];
    EXPECT_EQ(second, uint8_t(first + 3));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(holdsFrame(data + i * imageBytes, kWidth, kHeight, pitch, uint8_t(second + i)))
            << "image " << i;
    release(h);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).bytesBeyondFrame, 0u);
}

// In time-stamp mode 2 the board writes the time of every line on its 1 GHz clock into the
// buffer's metadata block; the buffer-parameter items answer the buffer's real values.
TEST_F(Frames, LineTimeStampsAndBufferItemsHoldTheBoardsValues)
{
    const ZnxHandle h = openCamera(2, 1); // blocking: the board does not overwrite the held buffer
    ASSERT_EQ(set32(h, ZNX_IMAGE_TIMESTAMP_MODE | ZNX_PARAM_FLAG_COMMIT, ZNX_IMAGE_TIMESTAMP_MODE2), 0)
        << lastReport();
    EXPECT_EQ(dmaWord(0x20300), 0x20010003u);
    const uint64_t t0 = monotonicNs();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    uint64_t context = 0;
    void* object = nullptr;
    const uint8_t* data = next(h, &context, &object);
    const uint64_t t1 = monotonicNs();
    const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
    EXPECT_TRUE(holdsFrame(data, kWidth, kHeight, pitch, data[0]));

    const ZhdOpTable* ops = loadedBoardLibrary();
    ASSERT_NE(ops, nullptr);
    uint64_t item[6] = {};
    for (int32_t i = 0; i <= 5; ++i)
        EXPECT_EQ(ops->ZHD_BufferParameterGet(onlyBoardHandle(ops), object, i, &item[i]), 0) << "item " << i << ": no warning";
    EXPECT_EQ(item[0], reinterpret_cast<uint64_t>(data));
    EXPECT_EQ(item[1], context);
    EXPECT_EQ(uint8_t(item[2]), data[0]) << "event word 2: the buffer's frame number";
    const auto* times = reinterpret_cast<const uint64_t*>(item[3]);
    EXPECT_LE(times[0], t1 - t0) << "interrupt time since the start";
    EXPECT_GE(times[2], times[0]);
    EXPECT_EQ(item[4], 1u);
    ASSERT_NE(item[5], 0u);
    const auto* stamps = reinterpret_cast<const uint64_t*>(item[5]);
    EXPECT_GE(stamps[0], t0);
    EXPECT_LE(stamps[kHeight - 1], t1);
    EXPECT_GT(stamps[kHeight - 1], stamps[0]);
    for (uint32_t y = 1; y < kHeight; ++y)
        ASSERT_GE(stamps[y], stamps[y - 1]) << "line " << y;
    release(h);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// A camera that sends fewer lines than the buffer's program asks for: the board fills the rest
// with zeros and the event's warning word says so, so every buffer item answers 9.
TEST_F(Frames, ShortFrameGivesAWarningOnEveryItem)
{
    const ZnxHandle h = openCamera(2, 0);
    ASSERT_EQ(set32(h, ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0)
        << lastReport();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    // The camera's frame shrinks behind the library's back (the start has written its words).
    // (Not half of it: a program of two such frames would hold two images.)
    constexpr uint32_t kLines = kHeight - 40;
    ASSERT_TRUE(vhkd::vboard::registerWrite(0, vhkd::vboard::Space::Dma, 0, 0x2000C, kLines));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_SWTRIG, nullptr), 0) << lastReport();
    void* object = nullptr;
    const uint8_t* data = next(h, nullptr, &object);
    const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
    EXPECT_TRUE(holdsFrame(data, kWidth, kLines, pitch, data[0]));
    EXPECT_EQ(data[uint64_t(kLines) * pitch], 0) << "zeros past the frame";
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).bytesBeyondFrame, 40ull * pitch);
    const ZhdOpTable* ops = loadedBoardLibrary();
    ASSERT_NE(ops, nullptr);
    for (int32_t i = 0; i <= 4; ++i) {
        uint64_t v = 0;
        EXPECT_EQ(ops->ZHD_BufferParameterGet(onlyBoardHandle(ops), object, i, &v), ZNX_STATUS_WARNING) << "item " << i;
    }
    release(h);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// A line whose bytes are not a whole number of the board's 32-bit words: the board fills up the
// last word, so every line starts where the buffer's pitch puts it, not packed after the last.
TEST_F(Frames, LinesOfAnOddLengthStartAtTheBuffersPitch)
{
    constexpr uint32_t kOdd = 1001;
    const ZnxHandle h = openCamera(2, 1); // blocking: the board does not overwrite the held buffer
    ASSERT_EQ(set32(h, ZNX_CAM_ACTIVE_XLENGTH, kOdd), 0);
    ASSERT_EQ(set32(h, ZNX_ROI_XLENGTH | ZNX_PARAM_FLAG_COMMIT, kOdd), 0) << lastReport();
    const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
    ASSERT_EQ(pitch, 1004u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    const uint8_t* data = next(h);
    EXPECT_TRUE(holdsFrame(data, kOdd, kHeight, pitch, data[0]));
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = kOdd; x < pitch; ++x)
            ASSERT_EQ(data[uint64_t(y) * pitch + x], 0) << "line " << y << " byte " << x;
    release(h);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).bytesBeyondFrame, 0u);
}

// Timer A1 as the camera trigger: a pulse train of three gives three frames, each no earlier than
// its pulse; free-running, it paces the camera by its period.
TEST_F(Frames, TimerA1PulsesTriggerTheCamera)
{
    constexpr uint64_t kPeriodNs = 4000000;
    const ZnxHandle h = openCamera(4, 0);
    vhkd::vboard::clearRequestLog();
    ASSERT_EQ(set32(h, ZNX_CAMTRIG_SRC, ZNX_CAMTRIG_SRC_TIMERA1_CHX), 0);
    ASSERT_EQ(set32(h, ZNX_TIMERA1_PERIOD_NS, uint32_t(kPeriodNs)), 0);
    ASSERT_EQ(set32(h, ZNX_TIMERA1_PULSE_COUNT, 3), 0);
    ASSERT_EQ(set32(h, ZNX_TIMERA1_MODE | ZNX_PARAM_FLAG_COMMIT, ZNX_TIMERA1_MODE_N_PULSES), 0)
        << lastReport();
    EXPECT_EQ(writesOf(0x18308), std::vector<uint32_t>{12});
    EXPECT_EQ(writesOf(0x18004), std::vector<uint32_t>{uint32_t(kPeriodNs / 8)});
    EXPECT_EQ(writesOf(0x18018), (std::vector<uint32_t>{1, 0x301}));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    const uint64_t before = settledFramesSent(0);
    EXPECT_EQ(before, 0u) << "a pulse train waits for its trigger";

    const uint64_t fired = monotonicNs();
    ASSERT_EQ(set32(h, ZNX_TIMERA1_SWTRIG | ZNX_PARAM_FLAG_COMMIT, 1), 0) << lastReport();
    for (int i = 0; i < 3; ++i) {
        next(h);
        EXPECT_GE(monotonicNs() - fired, (i + 1) * kPeriodNs) << "pulse " << i;
        release(h);
    }
    EXPECT_EQ(settledFramesSent(3), 3u) << "three pulses, three frames";

    const uint64_t running = monotonicNs();
    ASSERT_EQ(set32(h, ZNX_TIMERA1_MODE | ZNX_PARAM_FLAG_COMMIT, ZNX_TIMERA1_MODE_RUN), 0) << lastReport();
    for (int i = 0; i < 3; ++i) {
        next(h);
        release(h);
    }
    EXPECT_GE(monotonicNs() - running, 3 * kPeriodNs);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// An input line as the camera trigger: each rising edge of TTL input 1 is a frame; a falling edge
// or another line is not; a divider of 2 makes every second edge a frame.
TEST_F(Frames, InputLineEdgesTriggerTheCamera)
{
    const ZnxHandle h = openCamera(4, 0);
    ASSERT_EQ(set32(h, ZNX_CAMTRIG_SRC | ZNX_PARAM_FLAG_COMMIT, ZNX_CAMTRIG_SRC_TTLIN_CH1_0_RISE), 0)
        << lastReport();
    EXPECT_EQ(dmaWord(0x18308), 0u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    EXPECT_EQ(settledFramesSent(0), 0u);
    ASSERT_TRUE(vhkd::vboard::raiseTriggerInput(0, 0));
    ASSERT_TRUE(vhkd::vboard::raiseTriggerInput(0, 0));
    EXPECT_EQ(settledFramesSent(2), 2u);
    ASSERT_TRUE(vhkd::vboard::raiseTriggerInput(0, 0, false));
    ASSERT_TRUE(vhkd::vboard::raiseTriggerInput(0, 1));
    EXPECT_EQ(settledFramesSent(2), 2u) << "a falling edge, another line";

    ASSERT_EQ(set32(h, ZNX_CAMTRIG_DIVIDER | ZNX_PARAM_FLAG_COMMIT, 2), 0) << lastReport();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(vhkd::vboard::raiseTriggerInput(0, 0));
    EXPECT_EQ(settledFramesSent(4), 4u) << "four edges divided by two";
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

// The frame-grabber trigger on each rising edge of TTL input 1: the free-running camera's frames
// are taken one per edge.
TEST_F(Frames, FrameGrabberTriggerTakesOneFramePerEdge)
{
    const ZnxHandle h = openCamera(4, 0);
    ASSERT_EQ(set32(h, ZNX_FGTRIG_SRC, ZNX_FGTRIG_SRC_TTLIN_CH1_0), 0);
    ASSERT_EQ(set32(h, ZNX_FGTRIG_MODE | ZNX_PARAM_FLAG_COMMIT, ZNX_FGTRIG_EACH_POS_EDGE), 0) << lastReport();
    EXPECT_EQ(dmaWord(0x18208), 3u);
    EXPECT_EQ(dmaWord(0x1820C), 0u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).framesCaptured, 0u);
    ASSERT_TRUE(vhkd::vboard::raiseTriggerInput(0, 0));
    next(h);
    release(h);
    ASSERT_TRUE(vhkd::vboard::raiseTriggerInput(0, 0));
    next(h);
    release(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).framesCaptured, 2u);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

} // namespace
