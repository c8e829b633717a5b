// MakeRemotePort: a Camera Link camera's port over CLProtocol.
#include "RemotePort.h"

#include "DevicePortCl.h"

namespace GenICam_GenTL {
namespace Client {

std::shared_ptr<ICommonBase> MakeRemotePort(int32_t accessFlags, const std::string& portId,
                                            const std::string& deviceId)
{
    return MakeObject<CDevicePortCl>(static_cast<uint32_t>(accessFlags), portId, deviceId);
}

} // namespace Client
} // namespace GenICam_GenTL
