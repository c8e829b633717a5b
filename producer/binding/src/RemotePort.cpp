// MakeRemotePort: the Camera Link camera port comes with the camera discovery over CLProtocol.
#include "RemotePort.h"

#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

std::shared_ptr<ICommonBase> MakeRemotePort(int32_t, const std::string&, const std::string&)
{
    TL_THROW(notimplemented_error, "CDevice::GetPort", "The Camera Link camera port is not available.");
}

} // namespace Client
} // namespace GenICam_GenTL
