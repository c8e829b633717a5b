// Images end to end through the exports where the camera or the memory needs the virtual board's
// own hooks: buffers by physical address (memory type 1, one contiguous block; memory type 2, a
// page list of locked pages), and cameras whose taps the board stores out of order, put back in
// raster order when the consumer asks for BUFFER_INFO_BASE.
#include "stream_fixture.h"

#include "vh_kdriver.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_board.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace GenTL;
using tltest::StreamTest;

// Runs images from the virtual camera into buffers and compares each pixel with the camera's
// pattern. The two memory type tests allocate and lock the memory themselves and announce it by
// descriptor, and the tap test lets the stream allocate and has the pixels reordered. All of them
// go through takeAndCheck, which is told by a callback where a buffer's pixels are. Locked memory
// has to outlive its use by the stream: stop, then revoke or close, then unlock. One image is 256
// * 64 = 16384 bytes.
constexpr uint32_t kWidth = 256, kHeight = 64; // four pages per image

// Memory from aligned_alloc has to go back through free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using PageBlock = std::unique_ptr<uint8_t, FreeDeleter>;

class StreamImages : public StreamTest {
protected:
    // Takes `frames` images, each compared with the camera's pattern where `pixelsOf` says, and
    // queues each buffer again.
    template <typename PixelsOf> void takeAndCheck(EVENT_HANDLE e, uint64_t frames, PixelsOf pixelsOf)
    {
        // Frame ids must run from 1 without a gap, so this has to be the first delivery after a
        // start, and a lost frame fails the test.
        for (uint64_t n = 1; n <= frames; ++n) {
            BUFFER_HANDLE b = next(e);
            ASSERT_NE(b, nullptr) << lastError();
            EXPECT_EQ(info<uint64_t>(b, BUFFER_INFO_FRAMEID), n);
            EXPECT_EQ(info<size_t>(b, BUFFER_INFO_SIZE_FILLED), size_t{kWidth} * kHeight);
            const uint8_t* pixels = pixelsOf(b);
            // The pattern's frame value is taken from the first pixel, not from n. The loop thus
            // proves that the whole image belongs to one frame, while the order of frames rests on
            // the id above.
            const uint8_t frame = pixels[0];
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(pixels[y * kWidth + x], vhkd::vboard::cameraSample(x, y, frame, 8))
                        << "frame " << n << " at " << x << "," << y;
            // Queued only after the comparison, because the board may fill the buffer again from
            // here on.
            ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        }
    }

    // The size must be a multiple of the page size, as aligned_alloc asks; the image's four pages
    // are.
    static PageBlock pages(size_t size)
    {
        return PageBlock(static_cast<uint8_t*>(std::aligned_alloc(vhkd::kPageSize, size)));
    }
};

TEST_F(StreamImages, MemoryType1IsOneContiguousBlockByItsPhysicalAddress)
{
    camera(kWidth, kHeight, ZNX_BUS_FORMAT_MONO8);
    const size_t size = payload();
    ASSERT_EQ(size, size_t{kWidth} * kHeight);
    std::vector<PageBlock> memory;
    std::vector<BUFFER_HANDLE> handles;
    for (int i = 0; i < 2; ++i) {
        memory.push_back(pages(size));
        // The physical address, filled in by the lock below, then the length in bytes.
        uint64_t descriptor[2] = {0, size};
        ASSERT_TRUE(vhkd::vboard::lockContiguous(memory.back().get(), size, descriptor[0]));
        BUFFER_HANDLE b = nullptr;
        // The block's own address goes in as the private pointer, which is how the callback below
        // finds the pixels. The final 1 is the memory type.
        ASSERT_EQ(DSAnnounceBufferEx(ds_, descriptor, size, memory.back().get(), &b, 1), GC_ERR_SUCCESS)
            << lastError();
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS);
        handles.push_back(b);
    }
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    // The consumer reads its own memory, named by the private pointer it announced.
    takeAndCheck(e, 6, [&](BUFFER_HANDLE b) {
        return static_cast<const uint8_t*>(info<void*>(b, BUFFER_INFO_USER_PTR));
    });
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    // The same physical address twice is refused: BUFFER_INFO_BASE names the descriptor's record.
    uint64_t again[2] = {0, size};
    // The record starts with the physical address, so its first eight bytes make a descriptor that
    // collides with the first buffer.
    std::memcpy(&again[0], info<void*>(handles[0], BUFFER_INFO_BASE), sizeof again[0]);
    BUFFER_HANDLE dup = nullptr;
    EXPECT_EQ(DSAnnounceBufferEx(ds_, again, size, nullptr, &dup, 1), GC_ERR_RESOURCE_IN_USE);
    EXPECT_THAT(lastError(), ::testing::StartsWith("Physical address already in use"));
    // takeAndCheck put the buffers back in the queue, so the queues are emptied before the
    // revokes.
    ASSERT_EQ(DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (BUFFER_HANDLE b : handles)
        ASSERT_EQ(DSRevokeBuffer(ds_, b, nullptr, nullptr), GC_ERR_SUCCESS) << lastError();
    // Unlocked last, when no announced buffer refers to the memory.
    for (const PageBlock& m : memory)
        EXPECT_TRUE(vhkd::vboard::unlockContiguous(m.get(), size));
}

TEST_F(StreamImages, MemoryType2IsAPageListOfLockedPages)
{
    camera(kWidth, kHeight, ZNX_BUS_FORMAT_MONO8);
    const size_t size = payload();
    std::unique_ptr<vhkd::DriverPort> port;
    ASSERT_EQ(vhkd::DriverPort::open("vhldma0_0", port), vhkd::status::Success);
    std::vector<PageBlock> memory;
    std::vector<std::vector<vhkd::SgEntry>> lists;
    for (int i = 0; i < 2; ++i) {
        memory.push_back(pages(size));
        vhkd::SgHeader hd{};
        hd.address = reinterpret_cast<uint64_t>(memory.back().get());
        hd.length = hd.chunkLength = size;
        // One entry per page: 16384 bytes in four pages make 4 entries, and the table size below
        // comes to 4 * 16 + 48 = 112.
        hd.entryCount = static_cast<uint32_t>(size / vhkd::kPageSize);
        hd.tableSize = hd.entryCount * 16 + 48;
        std::vector<vhkd::SgEntry> sg(hd.entryCount + 1); // and the terminating zero entry
        // The output size covers the 4 page entries only, 64 bytes, so the driver does not write
        // the fifth, which ends the list.
        ASSERT_EQ(port->call(vhkd::ioctl::MemoryLockImage, &hd, sizeof hd, sg.data(), hd.entryCount * 16),
                  vhkd::status::Success);
        sg.back() = {};
        // Moving a vector keeps its heap block, so the address announced below stays valid when
        // lists grows in the next round.
        lists.push_back(std::move(sg));
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(DSAnnounceBufferEx(ds_, lists.back().data(), size, memory.back().get(), &b, 2),
                  GC_ERR_SUCCESS)
            << lastError();
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS);
    }
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    takeAndCheck(e, 6, [&](BUFFER_HANDLE b) {
        return static_cast<const uint8_t*>(info<void*>(b, BUFFER_INFO_USER_PTR));
    });
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    // Closed without single revokes, and before the unlocking, so that the stream is done with the
    // pages by then.
    ASSERT_EQ(DSClose(ds_), GC_ERR_SUCCESS) << lastError();
    // Keeps TearDown from closing the same handle a second time.
    ds_ = nullptr;
    for (const PageBlock& m : memory) {
        // The unlock gets its header through the second buffer pair, with nothing in the first;
        // address and lengths are those of the lock.
        vhkd::SgHeader hd{};
        hd.address = reinterpret_cast<uint64_t>(m.get());
        hd.length = hd.chunkLength = size;
        EXPECT_EQ(port->call(vhkd::ioctl::MemoryUnlock, nullptr, 0, &hd, sizeof hd), vhkd::status::Success);
    }
}

// Cameras whose taps the board stores out of raster order: BUFFER_INFO_BASE makes the buffer ready
// (the core library reorders it), so the consumer reads raster order there.
struct TapCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    vhkd::vboard::TapLayout layout;
    // What the core library is told about the taps. It has to describe the same arrangement as
    // layout, which is what the virtual camera sends.
    uint32_t htaps, htapType, htapDir, vtaps;
};
class StreamTaps : public StreamImages, public ::testing::WithParamInterface<TapCase> {};

TEST_P(StreamTaps, ImagesAreInRasterOrderAtTheirBase)
{
    const TapCase& c = GetParam();
    camera(kWidth, kHeight, ZNX_BUS_FORMAT_MONO8);
    ASSERT_TRUE(vhkd::vboard::setCameraTaps(0, 0, {c.layout, 2, false}));
    setCore(ZNX_CAM_HTAP_NUM, c.htaps);
    setCore(ZNX_CAM_HTAP_TYPE, c.htapType);
    setCore(ZNX_CAM_HTAP_DIR, c.htapDir);
    // Only this last write carries the commit flag, after the other three tap values are in place.
    setCore(ZNX_CAM_VTAP_NUM | ZNX_PARAM_FLAG_COMMIT, c.vtaps);
    // Four frames over three buffers, so at least one buffer is filled and reordered a second
    // time.
    announce(3);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    takeAndCheck(
        e, 4, [&](BUFFER_HANDLE b) { return static_cast<const uint8_t*>(info<void*>(b, BUFFER_INFO_BASE)); });
    ASSERT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
    // The layout was set on the virtual board and not through the stream, so the default is put
    // back for the tests that follow.
    vhkd::vboard::setCameraTaps(0, 0, {});
}

// Both cases use two taps, once as 1 horizontal by 2 vertical and once as 2 by 1.
INSTANTIATE_TEST_SUITE_P(Layouts, StreamTaps,
                         ::testing::Values(TapCase{"TwoLinesPerPixel",
                                                   vhkd::vboard::TapLayout::TwoLinesPerPixel, 1,
                                                   ZNX_CAM_HTAP_LINEAR, ZNX_CAM_HTAP_LEFT, 2},
                                           TapCase{"ConvergingPair", vhkd::vboard::TapLayout::ConvergingPair,
                                                   2, ZNX_CAM_HTAP_OFFSET_1, ZNX_CAM_HTAP_CONVERGE, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
