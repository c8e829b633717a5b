// Capture buffers while the ring changes under them: reordering kept to the lines a buffer holds,
// the release of the buffer handed out last, and stop, rebuild and unlock while the event thread
// hands buffers to a callback (run under AddressSanitizer: a buffer used after its ring went shows).
#include "sxn_camera_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace sxntest;

namespace {

using Ring = CameraTest;

// Vertical subsampling halves the lines a buffer holds: the host-side reordering works on those
// lines, for every image of the buffer, and never past the buffer's end.
TEST_F(Ring, ReorderingKeepsToTheLinesEachImageHolds)
{
    struct Case {
        const char* name;
        uint32_t htaps, htapType, htapDir, images;
        bool mirror;
    } cases[] = {
        {"right-to-left camera (line mirror)", 1, ZNX_CAM_HTAP_LINEAR, ZNX_CAM_HTAP_RIGHT, 1, true},
        {"two offset taps, two images per buffer", 2, ZNX_CAM_HTAP_OFFSET_1, ZNX_CAM_HTAP_LEFT, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZnxHandle h = openCamera(2, 1);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_NUM, c.htaps), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_TYPE, c.htapType), 0);
        ASSERT_EQ(set32(h, ZNX_CAM_HTAP_DIR, c.htapDir), 0);
        ASSERT_EQ(set32(h, ZNX_ACQ_YSUB, ZNX_ACQ_X2), 0);
        // The board has no subsampling of its own: it stores the first lines of each frame that
        // the buffer's images hold. One frame fills a buffer here but the library gives back an
        // image credit per image, so a free-running camera would overwrite the buffer being
        // reordered: the camera sends the one frame the test takes, on a software trigger.
        ASSERT_EQ(set32(h, ZNX_CAMTRIG_SRC, ZNX_CAMTRIG_SRC_SWTRIG_CHX), 0);
        ASSERT_EQ(set32(h, ZNX_ACQ_IMAGES_PER_BUFFER | ZNX_PARAM_FLAG_COMMIT, c.images), 0) << lastReport();
        const uint32_t pitch = get32(h, ZNX_BUF_DST_XLENGTH);
        const uint32_t lines = get32(h, ZNX_BUF_DST_YLENGTH) / c.images;
        ASSERT_EQ(lines, kHeight / 2);
        clearReports();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_SWTRIG, nullptr), 0) << lastReport();
        uint32_t bits = 0;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0);
        uint64_t out[2] = {};
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 0) << lastReport();
        EXPECT_FALSE(reported("does not fit")) << lastReport();
        const auto* data = reinterpret_cast<const uint8_t*>(out[0]);
        if (c.mirror) {
            // The camera's ramp rises left to right; mirrored, it rises right to left on every line.
            for (uint32_t y = 0; y < lines; ++y) {
                const uint8_t* row = data + uint64_t(y) * pitch;
                for (uint32_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(row[x], uint8_t(row[kWidth - 1] + (kWidth - 1 - x)))
                        << "line " << y << " x " << x;
            }
        }
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, nullptr), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).bytesBeyondFrame, 0u) << "programs fit the frames";
        ASSERT_EQ(ZNX_Close(&h), 0);
        destroyHandles();
    }
}

// The release without a buffer gives back the one the last get handed out, so that acquisition
// in blocking mode goes on round the ring; with none handed out, it is refused.
TEST_F(Ring, ReleaseWithoutABufferGivesBackTheOneHandedOutLast)
{
    const ZnxHandle h = openCamera(2, 1);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    for (int i = 0; i < 6; ++i) {
        uint32_t bits = 0;
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_CHECK_AND_WAIT, &bits), 0) << "image " << i;
        uint64_t out[2] = {};
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_GET, out), 0) << lastReport();
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, nullptr), 0) << "image " << i << ": " << lastReport();
    }
    // No more frames: a frame already under way may still be delivered, and a release without a
    // name gives that one back too; once nothing delivered is out, the release is refused.
    vhkd::vboard::setFrameInterval(0, 0, 3600ull * 1000000000ull);
    clearReports();
    uint32_t st = 0;
    for (int i = 0; i < 4 && (st = ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, nullptr)) == 0; ++i)
        clearReports();
    EXPECT_EQ(st, uint32_t(ZNX_STATUS_BAD_PARAMETER));
    EXPECT_TRUE(reported("NULL == psZhcBuffer")) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

struct Reader {
    std::atomic<ZnxHandle> handle{0};
    std::atomic<uint32_t> images{0};
    std::atomic<uint32_t> checksum{0};
};
Reader* g_reader = nullptr;

// Takes each image, reads all of it, asks for a parameter and gives the buffer back.
void readEveryImage(uint32_t, uint32_t bits, void*)
{
    Reader& r = *g_reader;
    if (!(bits & ZNX_INTRPT_BUFFER_READY))
        return;
    uint64_t out[2] = {};
    void* object = nullptr;
    if (ZNX_StreamRead(r.handle, ZNX_BUFFER_GET, out) != 0 ||
        ZNX_StreamRead(r.handle, ZNX_BUFFER_OBJECT_GET, &object) != 0)
        return;
    uint64_t width = 0;
    ZNX_ParameterGet(r.handle, ZNX_ROI_XLENGTH, &width);
    const auto* data = reinterpret_cast<const uint8_t*>(out[0]);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256 * kHeight; ++i)
        sum += data[i];
    r.checksum += sum;
    ++r.images;
    ZNX_StreamRead(r.handle, ZNX_BUFFER_RELEASE, object);
}

// Stop, then at once a committed change that rebuilds the ring (or an unlock and a rebuild),
// again and again, while the event thread dispatches to a callback that uses the buffers.
TEST_F(Ring, StopAndRebuildWhileTheEventThreadDispatches)
{
    Reader reader;
    g_reader = &reader;
    // Blocking: the board fills no buffer that the callback still holds (a free-running board
    // would overwrite it while it is read, as a board does, but a race to ThreadSanitizer).
    const ZnxHandle h = openCamera(3, 1);
    reader.handle = h;
    vhkd::vboard::setFrameInterval(0, 0, 50000);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&readEveryImage)), 0) << lastReport();
        const uint32_t before = reader.images;
        for (int k = 0; k < 2000 && reader.images == before; ++k)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        if (i % 4 == 3) {
            ASSERT_EQ(ZNX_StreamRead(h, ZNX_UNLOCK, nullptr), 0) << lastReport();
        }
        ASSERT_EQ(set32(h, ZNX_ROI_XLENGTH | ZNX_PARAM_FLAG_COMMIT, i % 2 ? kWidth : 256), 0) << lastReport();
    }
    EXPECT_GE(reader.images.load(), 40u);
    ZnxHandle copy = h;
    EXPECT_EQ(ZNX_Close(&copy), 0);
    destroyHandles();
}

// A close that the board refuses (made from a callback) leaves the handle as it was: a call on it
// while that close is under way (here: from the close's own report) works, and so does every call
// after it.
std::atomic<ZnxHandle> g_closing{0};
std::atomic<int> g_duringClose{-1};
std::atomic<int> g_closeStatus{-1};

void reportDuringClose(const char* function, uint32_t status, const char* text)
{
    collectReport(function, status, text);
    if (g_closing != 0 && std::strstr(text ? text : "", "Unable to Close Channel from Event Thread")) {
        uint64_t v = 0;
        g_duringClose = ZNX_ParameterGet(g_closing, ZNX_ROI_XLENGTH, &v);
    }
}

void closeFromCallback(uint32_t, uint32_t bits, void*)
{
    if (!(bits & ZNX_INTRPT_BUFFER_READY) || g_closeStatus != -1)
        return;
    ZnxHandle copy = g_closing;
    g_closeStatus = ZNX_Close(&copy);
}

TEST_F(Ring, ACloseRefusedInACallbackLeavesTheHandleAsItWas)
{
    ZnxHandle h = 0;
    ASSERT_EQ(ZNX_Create(&h, reportDuringClose), 0);
    handles_.push_back(h);
    ASSERT_EQ(ZNX_Open(h), 0) << lastReport();
    EXPECT_EQ(set32(h, ZNX_CAM_ACTIVE_XLENGTH, kWidth), 0);
    EXPECT_EQ(set32(h, ZNX_CAM_ACTIVE_YLENGTH, kHeight), 0);
    EXPECT_EQ(set32(h, ZNX_ROI_XLENGTH, kWidth), 0);
    EXPECT_EQ(set32(h, ZNX_ROI_YLENGTH | ZNX_PARAM_FLAG_COMMIT, kHeight), 0) << lastReport();
    vhkd::vboard::setFrameInterval(0, 0, 500000);
    g_closeStatus = -1;
    g_duringClose = -1;
    g_closing = h;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, reinterpret_cast<void*>(&closeFromCallback)), 0) << lastReport();
    for (int i = 0; i < 6000 && g_closeStatus == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(g_closeStatus.load(), 0);
    EXPECT_EQ(g_duringClose.load(), 0);
    g_closing = 0;
    EXPECT_EQ(get32(h, ZNX_ROI_XLENGTH), kWidth) << "the refused close leaves the handle open";
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
}

} // namespace
