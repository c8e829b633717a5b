// Test fixture: a channel opened through the core library with a committed camera of 320 x 240
// 8-bit pixels running freely on the virtual board.
#pragma once

#include "sxn_client_fixture.h"
#include "vh_virtual_acquisition.h"

namespace sxntest {

constexpr uint32_t kWidth = 320, kHeight = 240;

class CameraTest : public ClientTest {
protected:
    // An opened channel with a camera of kWidth x kHeight, 8 bits, `buffers` buffers, committed;
    // the camera sends a frame every 0.5 ms.
    ZnxHandle openCamera(uint32_t buffers = 4, uint32_t blocking = 0)
    {
        ZnxHandle h = open();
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
