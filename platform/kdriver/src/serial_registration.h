// Registration of the virtual boards' serial ports, as the serial-port driver registers its ports.
#pragma once

#include "board.h"

#include <memory>
#include <vector>

namespace vhkd::detail {

// Writes HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\VhlSer\Enum (Count and one device
// instance id per Camera Link serial port, "DVA\VHLSX01SER_CL\DVA<bus>00<port>00" in hexadecimal,
// the bus being the board's index and the port its channel) and each instance's
// Enum\<id>\Device Parameters\PortName, the pseudo-terminal of the camera's serial line, with this
// process named as their owner (OwnerProcessId, OwnerStartTime, OwnerBootId beside Count). Entries
// of another process that still runs are left as they are; those of an ended process and of an
// earlier load of this one are replaced. Without a Camera Link port there is no Enum key, as when
// the serial-port driver has no device. The process removes its entries when it ends. `boards`
// holds null for absent boards.
void registerSerialPorts(const std::vector<std::shared_ptr<Board>>& boards);

} // namespace vhkd::detail
