// The serial-port driver's registry entries for the virtual boards' Camera Link serial ports.
#include "serial_registration.h"

#include "serial_camera.h"
#include "vh_registry.h"

#include <cstdio>
#include <optional>
#include <string>

namespace vhkd::detail {

namespace {
constexpr const char* kPortsKey = "SYSTEM\\CurrentControlSet\\Services\\VhlSer\\Enum";
constexpr const char* kInstancesKey = "SYSTEM\\CurrentControlSet\\Enum\\DVA\\VHLSX01SER_CL";
} // namespace

void registerSerialPorts(const std::vector<std::shared_ptr<Board>>& boards)
{
    using vhreg::Hive;
    vhreg::Key::remove(Hive::LocalMachine, kPortsKey);
    vhreg::Key::remove(Hive::LocalMachine, kInstancesKey);
    std::optional<vhreg::Key> ports;
    uint32_t count = 0;
    for (const auto& board : boards) {
        if (!board)
            continue;
        for (unsigned c = 0; c < board->channels.size(); ++c) {
            if (board->channels[c].kind != CameraKind::CameraLink)
                continue;
            const std::string path = serialCameraPath(board->config.index, c, board->config.serialNumber);
            if (path.empty())
                continue;
            char number[16];
            std::snprintf(number, sizeof number, "DVA%02X00%02X00", board->config.index & 0xFFu, c & 0xFFu);
            const std::string instance = std::string("DVA\\VHLSX01SER_CL\\") + number;
            auto parameters = vhreg::Key::create(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\" +
                                                                         instance + "\\Device Parameters");
            if (!parameters || parameters->setString("PortName", path) != vhreg::Status::Ok)
                continue;
            if (!ports)
                ports = vhreg::Key::create(Hive::LocalMachine, kPortsKey);
            if (!ports)
                return;
            ports->setString(std::to_string(count), instance);
            ++count;
        }
    }
    if (ports)
        ports->setDword("Count", count);
}

} // namespace vhkd::detail
