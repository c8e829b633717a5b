// The system's producer over virtual boards for the capture application's tests: a private
// registry, cache and data folder, the boards the test asks for, and the producer's devices as the
// producer factory lists them.
#pragma once

#include "DeviceLocation.h"
#include "reported_errors.h"
#include "system_producer_test.h"

#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <fstream>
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
    // No boards given: the virtual board's default, one board with one Camera Link camera. With
    // `mapCamera`, the first board's first Camera Link port is mapped to the virtual camera in a
    // camera map file that the producer's settings name, as on a machine set up for that camera.
    explicit ProducerFixture(const std::vector<VirtualBoard>& boards = {}, bool mapCamera = false)
    {
        if (mapCamera) {
            const std::string mapFile = mapDir_.str() + "/CLProtocolMap.txt";
            std::ofstream(mapFile) << "Varnholt#ZNX001.1.1:Varnholt#VirtualCL#VCL-1##\n";
            vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL")
                ->setString("CLProtocolMap", mapFile);
        }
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
        locations = consumer_test::SystemProducerDevices<std::list<DeviceLocation>>();
    }

    std::list<DeviceLocation> locations;

private:
    // In place before the constructor's body writes the boards and walks the producer.
    consumer_test::PrivateProducerFolders folders_{"capture-tools"};
    vhtest::ScopedTempDir mapDir_{"clpmap"};
};

} // namespace capturetest
