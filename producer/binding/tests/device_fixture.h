// Test fixture: the producer opened in-process over the virtual board, with a device module opened
// from a record made here, and the core library's view of that device's channel.
#pragma once

#include "Device.h"
#include "DeviceImpl.h"
#include "Interface.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"
#include "ZnxStreamHandle.h"
#include "tl_test_util.h"

#include "vh_testing.h"
#include "znx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace tltest {

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GenICam_GenTL::Client::SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
        ASSERT_EQ(GenTL::GCInitLib(), GenTL::GC_ERR_SUCCESS);
        ASSERT_EQ(GenTL::TLOpen(&tl_), GenTL::GC_ERR_SUCCESS);
        char id[256];
        size_t size = sizeof id;
        ASSERT_EQ(GenTL::TLGetInterfaceID(tl_, 0, id, &size), GenTL::GC_ERR_SUCCESS);
        ASSERT_EQ(GenTL::TLOpenInterface(tl_, id, &if_), GenTL::GC_ERR_SUCCESS);
        iface_ = GenICam_GenTL::Client::TypeCast<GenICam_GenTL::Client::CInterface>(if_);
    }
    void TearDown() override
    {
        device_.reset();
        iface_.reset();
        GenTL::GCCloseLib();
    }

    // A record as discovery makes it for the first channel of the first board.
    // Unidentified: no camera answered on the channel.
    static std::shared_ptr<GenICam_GenTL::Client::CDeviceInfo>
    record(const std::string& tlType = "CL", const std::string& id = "Cam0", bool identified = true)
    {
        return std::make_shared<GenICam_GenTL::Client::CDeviceInfo>(
            id, "Virtual camera", "Varnholt", "VCam", tlType, 1, 0xC0010001u, 0xC0010010u, "port0",
            "#Varnholt#VCam####123#", identified);
    }

    void open(int32_t flags, const std::string& tlType = "CL", bool identified = true)
    {
        device_ = iface_->OpenDevice(record(tlType, "Cam0", identified), flags);
        dev_ = GenICam_GenTL::Client::HandleOf(device_);
    }

    // The core library's value of a parameter on the device's own acquisition handle.
    uint32_t core(uint32_t param, uint32_t in = 0)
    {
        uint32_t value = in;
        EXPECT_EQ(ZNX_ParameterGet(coreHandle(), param, &value), 0u) << std::hex << param;
        return value;
    }
    void setCore(uint32_t param, uint32_t value)
    {
        EXPECT_EQ(ZNX_ParameterSet(coreHandle(), param, &value), 0u);
    }
    ZnxHandle coreHandle() { return device_->GetDeviceImpl()->GetStreamHandle()->Handle(); }

    GenTL::GC_ERROR read(uint64_t address, void* buffer, size_t size, size_t* out = nullptr)
    {
        size_t n = size;
        const GenTL::GC_ERROR st = GenTL::GCReadPort(dev_, address, buffer, &n);
        if (out)
            *out = n;
        return st;
    }
    uint32_t read32(uint64_t address)
    {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(read(address, &v, 4), GenTL::GC_ERR_SUCCESS) << std::hex << address << " " << lastError();
        return v;
    }
    GenTL::GC_ERROR write(uint64_t address, const void* data, size_t size)
    {
        size_t n = size;
        return GenTL::GCWritePort(dev_, address, data, &n);
    }
    GenTL::GC_ERROR write32(uint64_t address, uint32_t value) { return write(address, &value, 4); }

    static std::string lastError() { return tltest::lastError(); }

    vhtest::ScopedRegistry registry_;
    GenTL::TL_HANDLE tl_ = nullptr;
    GenTL::IF_HANDLE if_ = nullptr;
    std::shared_ptr<GenICam_GenTL::Client::CInterface> iface_;
    std::shared_ptr<GenICam_GenTL::Client::CDevice> device_;
    void* dev_ = nullptr;
};

} // namespace tltest
