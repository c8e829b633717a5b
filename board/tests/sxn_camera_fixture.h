// Test fixture: a channel opened through the core library with a committed camera of 320 x 240
// 8-bit pixels running freely on the virtual board.
#pragma once

#include "sxn_client_fixture.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_acquisition.h"
#include "vhl_width.h"
#include "zhd.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace sxntest {

constexpr uint32_t kWidth = 320, kHeight = 240;

// Whether an 8-bit image holds the camera's frame `frame` in full.
inline ::testing::AssertionResult holdsFrame(const uint8_t* image, uint32_t width, uint32_t height,
                                             uint32_t pitch, uint64_t frame)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t want = vhkd::vboard::cameraSample(x, y, frame, 8);
            if (image[uint64_t(y) * pitch + x] != want)
                return ::testing::AssertionFailure()
                       << "frame " << frame << " (" << x << "," << y
                       << "): " << int(image[uint64_t(y) * pitch + x]) << " != " << want;
        }
    return ::testing::AssertionSuccess();
}

// The operation table of the board library the core library loaded for the default board, whose
// identity belongs to the 13 build (slot 26 has no core call).
inline const ZhdOpTable* loadedBoardLibrary()
{
    void* dl = dlopen(VHL_LIBRARY_NAME("znxsx13"), RTLD_NOW | RTLD_NOLOAD);
    if (dl == nullptr)
        return nullptr;
    auto entry = reinterpret_cast<ZhdEntryFn>(dlsym(dl, "ZHD_Entry"));
    void* table = nullptr;
    const bool ok = entry != nullptr && entry(&table) == ZNX_STATUS_OK;
    dlclose(dl);
    return ok ? static_cast<const ZhdOpTable*>(table) : nullptr;
}

// The board library's handle of the only channel open: slot 1, in whichever open of the slot
// (a handle names its slot and how many opens of it came before).
inline uint32_t onlyBoardHandle(const ZhdOpTable* ops)
{
    for (uint32_t generation = 0; generation < (1u << 16); ++generation) {
        const uint32_t h = 1u | (generation << 8);
        uint32_t v = 0;
        if (ops->ZHD_ParameterGet(h, ZNX_ACQ_NUM_BUFFERS, &v) == ZNX_STATUS_OK)
            return h;
    }
    return 0;
}

// Writes of one register of the first DMA channel in the request log.
inline std::vector<uint32_t> writesOf(uint32_t address)
{
    std::vector<uint32_t> values;
    for (const auto& rq : vhkd::vboard::requestLog())
        for (size_t i = 0; i + sizeof(vhkd::RegOp) <= rq.input.size(); i += sizeof(vhkd::RegOp)) {
            vhkd::RegOp op;
            std::memcpy(&op, rq.input.data() + i, sizeof op);
            if (rq.device == "vhldma0_0" && vhkd::regop::opClass(op.op) == vhkd::regop::ClassWrite &&
                op.address == address)
                values.push_back(op.value);
        }
    return values;
}

class CameraTest : public ClientTest {
protected:
    // Counts of host writes left on would charge the next test's buffers, at the same addresses, with
    // this one's writes.
    void TearDown() override
    {
        ClientTest::TearDown();
        vhkd::vboard::countHostWrites(false);
    }

    // An opened channel (`channel`, or the first free) with a camera of kWidth x kHeight, 8 bits,
    // `buffers` buffers, committed; the camera sends a frame every 0.5 ms.
    ZnxHandle openCamera(uint32_t buffers = 4, uint32_t blocking = 0, uint32_t channel = ZNX_CHANNEL_ANY)
    {
        ZnxHandle h = open(ZNX_BOARD_ANY, channel);
        EXPECT_EQ(set32(h, ZNX_CAM_ACTIVE_XLENGTH, kWidth), 0);
        EXPECT_EQ(set32(h, ZNX_CAM_ACTIVE_YLENGTH, kHeight), 0);
        EXPECT_EQ(set32(h, ZNX_ROI_XLENGTH, kWidth), 0);
        EXPECT_EQ(set32(h, ZNX_ROI_YLENGTH, kHeight), 0);
        EXPECT_EQ(set32(h, ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8), 0);
        EXPECT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, buffers), 0);
        EXPECT_EQ(set32(h, ZNX_ACQ_BLOCKING, blocking), 0);
        EXPECT_EQ(ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0) << lastReport();
        vhkd::vboard::setFrameInterval(0, 0, 500000);
        return h;
    }
};

} // namespace sxntest
