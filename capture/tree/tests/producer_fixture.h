// The system's producer over virtual boards for the capture application's tests: a private
// registry, cache and data folder, the boards the test asks for, and the producer's devices as the
// producer factory lists them.
#pragma once

#include "DeviceLocation.h"
#include "TLFactory.h"
#include "reported_errors.h"

#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <list>
#include <string>
#include <vector>

namespace capturetest {

struct VirtualBoard {
    unsigned index = 0;
    std::string serialNumber;
    uint32_t firmwareRevision = 0; // 0: the board's default
    std::vector<std::string> cameras = {"CameraLink"};
};

class ProducerFixture {
public:
    // No boards given: the virtual board's default, one board with one Camera Link camera.
    explicit ProducerFixture(const std::vector<VirtualBoard>& boards = {})
    {
        if (!boards.empty()) {
            vhreg::Key::create(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
            for (const VirtualBoard& b : boards) {
                auto key =
                    vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                      "\\Board" + std::to_string(b.index));
                key->setString("SerialNumber", b.serialNumber);
                key->setMultiString("Cameras", b.cameras);
                if (b.firmwareRevision)
                    key->setDword("FirmwareRevision", b.firmwareRevision);
            }
        }
        vhkd::vboard::reload();
        g_producerVendorFilter = true;
        auto factory = CTLFactory::GetInstance();
        factory->UpdateDeviceList();
        for (const DeviceLocation& l : factory->GetDeviceList())
            if (l.tlInfo.GetDisplayName().find("TLVarnholt_SXN02.cti") != std::string::npos)
                locations.push_back(l);
    }

    std::list<DeviceLocation> locations;

private:
    vhtest::ScopedTempDir scratch_{"capture-tools"};
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
};

} // namespace capturetest
