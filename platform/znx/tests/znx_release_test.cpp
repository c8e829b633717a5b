// The core library's release without a named buffer over the board library and the virtual board:
// it gives back the oldest delivered buffer not yet given back, whatever buffer the client got last.
#include <gtest/gtest.h>

#include <string>

#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"
#include "znx.h"
#include "znx_virtual_channel.h"

namespace {

constexpr uint32_t kWidth = 64, kHeight = 8;

uint32_t set32(ZnxHandle h, uint32_t param, uint32_t value)
{
    return ZNX_ParameterSet(h, param, &value);
}

class ZnxRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenVirtualCameraLinkChannel(h_));
        for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, kWidth},
                            {ZNX_CAM_ACTIVE_YLENGTH, kHeight},
                            {ZNX_ROI_XLENGTH, kWidth},
                            {ZNX_ROI_YLENGTH, kHeight},
                            {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                            {ZNX_ACQ_NUM_BUFFERS, 3u},
                            {ZNX_ACQ_BLOCKING, 1u}})
            ASSERT_EQ(set32(h_, p, v), 0u) << std::hex << p;
        ASSERT_EQ(ZNX_ParameterSet(h_, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0u);
        vhkd::vboard::setFrameInterval(0, 0, 3600ull * 1000000000ull); // no frame during the test
    }
    void TearDown() override
    {
        if (h_ != 0)
            ZNX_Destroy(&h_);
    }

    // The memory of the buffer at the board library's hand-out cursor.
    const void* next()
    {
        uint64_t out[2] = {};
        EXPECT_EQ(ZNX_StreamRead(h_, ZNX_BUFFER_GET, out), 0u);
        return reinterpret_cast<const void*>(out[0]);
    }

    vhtest::ScopedRegistry registry_;
    ZnxHandle h_ = 0;
};

TEST_F(ZnxRelease, WithoutABufferGivesBackTheOldestDeliveredOne)
{
    vhkd::vboard::setFrameInterval(0, 0, 1000000); // 1 ms: the three buffers fill at once
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_START, nullptr), 0u);
    uint32_t bits = 0;
    for (int i = 0; i < 3; ++i) // the three buffers delivered
        ASSERT_EQ(ZNX_StreamRead(h_, ZNX_CHECK_AND_WAIT, &bits), 0u);
    const void* first = next();
    void* object = nullptr;
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_BUFFER_OBJECT_GET, &object), 0u);
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_BUFFER_RELEASE, object), 0u);
    // The buffer got last was given back by name; the release without a name gives back the
    // oldest delivered one still out, the second.
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_BUFFER_RELEASE, nullptr), 0u);
    const void* third = next();
    EXPECT_NE(third, first);
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_BUFFER_RELEASE, nullptr), 0u);
    // Blocking mode: the given-back buffers are filled again, the first one first.
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_CHECK_AND_WAIT, &bits), 0u);
    EXPECT_EQ(next(), first) << "round the ring: three buffers, three given back";
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_BUFFER_RELEASE, nullptr), 0u);
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_STOP, nullptr), 0u);
}

// With every delivered buffer given back there is nothing to release.
TEST_F(ZnxRelease, WithNothingDeliveredIsRefused)
{
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_START, nullptr), 0u);
    EXPECT_EQ(ZNX_StreamRead(h_, ZNX_BUFFER_RELEASE, nullptr), uint32_t(ZNX_STATUS_BAD_PARAMETER));
    ASSERT_EQ(ZNX_StreamRead(h_, ZNX_STOP, nullptr), 0u);
}

} // namespace
