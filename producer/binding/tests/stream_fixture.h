// Test fixture: a data stream opened on the fixture's device over the virtual board, a small
// Mono8 camera, and helpers for buffers, their information and the new-buffer event.
#pragma once

#include "DataStream.h"
#include "device_fixture.h"

#include "vh_virtual_acquisition.h"
#include "znx_ids.h"

#include <vector>

namespace tltest {

using namespace GenTL;

// Gives each test an opened stream: SetUp opens the device for control, sets a 64 by 8 camera and
// opens "Stream #1", and TearDown closes the stream before the device. The helpers work on ds_ and
// mostly record a failed call as a test failure and go on, while next() hands back nullptr, so
// that a test can also expect a timeout. The usual order is announce, newBufferEvent, start, next,
// then queue the buffer again.
class StreamTest : public tltest::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // A fatal failure in the base leaves only the base's SetUp, so it is asked for here before
        // the device is used.
        if (HasFatalFailure())
            return;
        open(DEVICE_ACCESS_CONTROL);
        camera(64, 8, ZNX_BUS_FORMAT_MONO8);
        ASSERT_EQ(DevOpenDataStream(dev_, "Stream #1", &ds_), GC_ERR_SUCCESS) << lastError();
    }
    void TearDown() override
    {
        // Null when SetUp ended early, or when a test closed the stream itself and cleared the
        // handle.
        if (ds_ != nullptr)
            DSClose(ds_);
        DeviceFixture::TearDown();
    }

    // The region is the whole active area, so a Mono8 payload is width times height: 64 by 8 gives
    // 512 bytes.
    void camera(uint32_t width, uint32_t height, uint32_t busFormat, uint32_t blocking = 1)
    {
        setCore(ZNX_CAM_ACTIVE_XLENGTH, width);
        setCore(ZNX_CAM_ACTIVE_YLENGTH, height);
        setCore(ZNX_ROI_XLENGTH, width);
        setCore(ZNX_ROI_YLENGTH, height);
        setCore(ZNX_BUS_FORMAT, busFormat);
        ASSERT_EQ(write32(0x184C, blocking), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(ZNX_ParameterSet(coreHandle(), ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0u);
        vhkd::vboard::setFrameInterval(0, 0, 200000);
    }

    size_t payload()
    {
        size_t v = 0, n = sizeof v;
        INFO_DATATYPE t;
        EXPECT_EQ(DSGetInfo(ds_, STREAM_INFO_PAYLOAD_SIZE, &t, &v, &n), GC_ERR_SUCCESS) << lastError();
        return v;
    }
    // T must have the size of the command's answer, since the type reported in t is not compared.
    template <typename T> T streamInfo(STREAM_INFO_CMD cmd)
    {
        T v{};
        size_t n = sizeof v;
        INFO_DATATYPE t;
        EXPECT_EQ(DSGetInfo(ds_, cmd, &t, &v, &n), GC_ERR_SUCCESS) << lastError();
        return v;
    }
    template <typename T> T info(BUFFER_HANDLE b, BUFFER_INFO_CMD cmd)
    {
        T v{};
        size_t n = sizeof v;
        INFO_DATATYPE t;
        EXPECT_EQ(DSGetBufferInfo(ds_, b, cmd, &t, &v, &n), GC_ERR_SUCCESS) << lastError();
        return v;
    }
    // Size 0 takes the payload of the camera as set now, so camera() comes first. The private
    // pointers count from 1, which keeps them from being null.
    std::vector<BUFFER_HANDLE> announce(size_t count, size_t size = 0, bool queue = true)
    {
        std::vector<BUFFER_HANDLE> out(count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(DSAllocAndAnnounceBuffer(ds_, size ? size : payload(), reinterpret_cast<void*>(i + 1),
                                               &out[i]),
                      GC_ERR_SUCCESS)
                << lastError();
            if (queue) {
                EXPECT_EQ(DSQueueBuffer(ds_, out[i]), GC_ERR_SUCCESS) << lastError();
            }
        }
        return out;
    }
    EVENT_HANDLE newBufferEvent()
    {
        EVENT_HANDLE e = nullptr;
        EXPECT_EQ(GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &e), GC_ERR_SUCCESS) << lastError();
        return e;
    }
    // The next delivered buffer, or nullptr on a failure (the status in *status).
    BUFFER_HANDLE next(EVENT_HANDLE e, uint64_t timeoutMs = 5000, GC_ERROR* status = nullptr)
    {
        EVENT_NEW_BUFFER_DATA data{};
        size_t n = sizeof data;
        const GC_ERROR st = EventGetData(e, &data, &n, timeoutMs);
        if (status)
            *status = st;
        return st == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
    }
    std::shared_ptr<GenICam_GenTL::Client::CDataStream> stream()
    {
        return GenICam_GenTL::Client::TypeCast<GenICam_GenTL::Client::CDataStream>(ds_);
    }

    DS_HANDLE ds_ = nullptr;
};

} // namespace tltest
