// The opened device with its module chain.
#include "DeviceW.h"

#include "Device.h"
#include "Interface.h"
#include "TL.h"

// Bundles a device with the system and interface modules it was reached through, sharing ownership
// of all three so they stay alive while it exists, and forwards each node map request to the
// matching module.
CDeviceW::CDeviceW(const DeviceLocation& location, std::shared_ptr<CTL> tl, std::shared_ptr<CInterface> iface,
                   std::shared_ptr<CDevice> device)
    : m_tl(std::move(tl)), m_interface(std::move(iface)), m_device(std::move(device)), m_location(location)
{
}

CDeviceW::~CDeviceW() = default;

GenApi::CNodeMapRef CDeviceW::GetSystemNodemap()
{
    return m_tl->GetNodemap();
}

GenApi::CNodeMapRef CDeviceW::GetInterfaceNodemap()
{
    return m_interface->GetNodemap();
}

GenApi::CNodeMapRef CDeviceW::GetDeviceNodemap()
{
    return m_device->GetNodemap();
}

GenApi::CNodeMapRef CDeviceW::GetRemoteDeviceNodemap()
{
    // Throws when the producer yields no remote port.
    return m_device->GetRemoteNodemap();
}
