// The shared-producer fixture of the device factory's tests: the system's producer over two virtual
// boards with three Camera Link cameras, each mapped to the virtual camera as installed, in a private
// registry, cache and data folder; and what its tests collect from their threads.
#pragma once

#include <KivoApi/KivoDeviceFactory.h>

#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include "CLProtocol/CLProtocol.h"
#include <GenApi/GenApi.h>
#include <GenTL.h>
#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sharedtest {

using namespace Varnholt::KivoApi;

// What went wrong on any thread, and the factory's reports; read once the threads are joined.
struct Faults {
    void Add(std::string text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(std::move(text));
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(list);
    }
    std::mutex mutex;
    std::vector<std::string> list;
};
inline Faults g_reports;

inline std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (size_t i = 0; i < texts.size() && i < 5; ++i)
        all += "\n  " + texts[i];
    if (texts.size() > 5)
        all += "\n  ... " + std::to_string(texts.size() - 5) + " more";
    return all;
}

// The text of whatever the call throws.
inline std::string ThrownBy(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    }
    return "(nothing thrown)";
}

using Identity = std::pair<std::wstring, std::wstring>; // interface ID, device ID

inline Identity IdentityOf(IKivoDevice& device)
{
    CKivoDeviceInfo info = device.GetDeviceInfo();
    return {info.GetId(KivoModuleType::Interface), info.GetId(KivoModuleType::Device)};
}

inline std::string Text(const Identity& id)
{
    return std::string(id.first.begin(), id.first.end()) + "/" +
           std::string(id.second.begin(), id.second.end());
}

// Two boards, the first with two Camera Link cameras and the second with one, in a private registry,
// cache and data folder; the producer from the program's folder.
class SharedProducer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        vhreg::Key::create(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        const std::vector<std::vector<std::string>> cameras = {{"CameraLink", "CameraLink"}, {"CameraLink"}};
        for (size_t b = 0; b < cameras.size(); ++b) {
            auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                         "\\Board" + std::to_string(b));
            key->setMultiString("Cameras", cameras[b]);
        }
        vhkd::vboard::reload();
        // Every Camera Link port mapped to the virtual camera, as an installation leaves it: the
        // cameras are named from what they answer.
        GenICam::gcstring_vector ports;
        CLProtocol::CCLPort::GetPortIDs(ports);
        ASSERT_EQ(ports.size(), 3u);
        const std::string map = scratch_.path().string() + "/CLProtocolMap.txt";
        {
            std::ofstream file(map);
            for (const GenICam::gcstring& port : ports)
                file << port.str() << ":Varnholt#VirtualCL#VCL-1##\n";
        }
        vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL")
            ->setString("CLProtocolMap", map);
        KivoDeviceFactory_SetErrorHandler(
            [](const char* text) { g_reports.Add(std::string("report: ") + text); });
        KivoDeviceFactory_Get(&factory);
        factory->UpdateDeviceList();
        for (uint64_t i = 0; i < factory->GetNumDevices(); ++i) {
            CKivoDevicePtr device(factory->CreateDevice(static_cast<int64_t>(i)));
            const std::wstring system = device->GetDeviceInfo().GetName(KivoModuleType::System);
            if (system.find(L"TLVarnholt_SXN02.cti") == std::wstring::npos)
                continue;
            indices.push_back(static_cast<int64_t>(i));
            identities.push_back(IdentityOf(*device.get()));
        }
        ASSERT_EQ(indices.size(), 3u) << "the factory lists the three virtual cameras";
        for (const Identity& id : identities)
            ASSERT_EQ(id.second.find(L"VCL-1 (Channel #"), 0u) << "named by its answer: " << Text(id);
        g_reports.Take();
    }
    void TearDown() override
    {
        KivoDeviceFactory_SetErrorHandler(nullptr);
        const std::vector<std::string> reports = g_reports.Take();
        EXPECT_TRUE(reports.empty()) << Joined(reports);
    }

    // The camera opened with its stream and buffers for its payload, acquiring.
    static void OpenAndStart(IKivoDevice& device)
    {
        device.Open(3, 0);
        const uint64_t payload = device.GetPayloadSize();
        for (int i = 0; i < 4; ++i)
            device.AllocAndAnnounceBuffer(payload, nullptr);
        device.AcquisitionStart(GENTL_INFINITE);
    }

    IKivoDeviceFactory* factory = nullptr;
    std::vector<int64_t> indices;
    std::vector<Identity> identities;
    vhtest::ScopedTempDir scratch_{"kivo-shared"};

private:
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
};

} // namespace sharedtest
