// The device tests' fixture: one copy of the consumer tests' tree fixture producer in a folder the
// factory's maker filter accepts, with one interface of two devices, and the reports the factory made.
#pragma once

#include <KivoApi/KivoDeviceFactory.h>

#include "test_description.h"
#include "tree_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kivotest {

using namespace Varnholt::KivoApi;
using consumer_test::FixtureCopy;

inline std::vector<std::string> g_reports;
inline void CollectReport(const char* text)
{
    g_reports.emplace_back(text);
}

// One copy of the tree fixture in a folder the factory's maker filter accepts, with one interface of
// two devices whose modules serve the fixture description (no acquisition commands).
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(copy.Loaded());
        copy.Script([](fixture::Tree& t) {
            t.description = consumer_test::kDescription;
            t.interfaces = {consumer_test::MakeInterface(
                "IF0", {consumer_test::MakeDevice("DEV0"), consumer_test::MakeDevice("DEV1")})};
        });
        KivoDeviceFactory_Get(&factory);
        factory->UpdateDeviceList();
        ASSERT_EQ(factory->GetNumDevices(), 2u);
        EXPECT_EQ(factory->CreateDevice(2), nullptr);
        g_reports.clear();
    }
    void TearDown() override
    {
        KivoDeviceFactory_SetErrorHandler(nullptr);
        copy.ExpectNoCallOnClosed();
    }

    // The first device opened with one buffer over the memory, acquiring.
    CKivoDevicePtr Acquiring(std::vector<uint8_t>& memory)
    {
        CKivoDevicePtr device(factory->CreateDevice(0));
        device->Open(3, 0);
        device->AnnounceBuffer(memory.size(), memory.data(), nullptr);
        device->AcquisitionStart(GENTL_INFINITE);
        return device;
    }
    // The image of the open stream's first buffer, which the stream delivers now.
    CImagePtr DeliverFirst(IKivoDevice& device)
    {
        fixture::Module* stream = StreamModule();
        copy.modules->PushNewBuffer(stream, Buffers(stream).at(0));
        return device.GetNextImage(0);
    }
    // The fixture module of the open handle of a kind (the first one), else null.
    fixture::Module* LiveModule(fixture::TreeKind kind)
    {
        std::lock_guard<std::mutex> lock(copy.tree->mutex);
        for (const auto& entry : copy.tree->live)
            if (entry.second.kind == kind)
                return static_cast<fixture::Module*>(entry.first);
        return nullptr;
    }
    // The open data stream's module and its announced buffers (in announce order); the open device's
    // module and its camera's port module (null without one).
    fixture::Module* StreamModule() { return LiveModule(fixture::kTreeStream); }
    fixture::Module* DeviceModule() { return LiveModule(fixture::kTreeDevice); }
    fixture::Module* CameraModule()
    {
        std::lock_guard<std::mutex> lock(copy.tree->mutex);
        return copy.tree->remotePorts.empty()
                   ? nullptr
                   : static_cast<fixture::Module*>(copy.tree->remotePorts.begin()->second);
    }
    // A 32-bit little-endian register of a module.
    uint32_t Register(fixture::Module* module, uint64_t address)
    {
        uint32_t value = 0;
        copy.modules->Edit(module, [&](fixture::Module& m) {
            for (int i = 3; i >= 0; --i)
                value = value << 8 | m.registers.at(address + i);
        });
        return value;
    }
    std::vector<GenTL::BUFFER_HANDLE> Buffers(fixture::Module* stream)
    {
        return copy.modules->Announced(stream);
    }

    vhtest::ScopedTempDir root{"kivodevice"};
    FixtureCopy copy{root.path() / "varnholt" / "producer.cti"};
    vhtest::ScopedEnv path{"GENICAM_GENTL64_PATH", (root.path() / "varnholt").string()};
    IKivoDeviceFactory* factory = nullptr;
};

} // namespace kivotest
