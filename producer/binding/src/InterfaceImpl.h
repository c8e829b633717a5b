// CInterfaceImpl: the board part of an interface module; refuses an unusable board.
#pragma once

#include "DeviceInfo.h"
#include "InterfaceInfo.h"

#include <list>
#include <memory>

namespace GenICam_GenTL {
namespace Client {

class CInterfaceImpl {
public:
    // Throws accessdenied_error with the record's status text when it has one.
    explicit CInterfaceImpl(std::shared_ptr<CInterfaceInfo> info);

    // Camera discovery into `devices`; records of open devices in `known` stay as they are.
    // Camera Link discovery through CLProtocol comes with the camera port; until then no camera
    // is found.
    void UpdateDeviceList(std::list<std::shared_ptr<CDeviceInfo>>& devices,
                          const std::list<std::shared_ptr<CDeviceInfo>>& known);

private:
    std::shared_ptr<CInterfaceInfo> m_info;
};

} // namespace Client
} // namespace GenICam_GenTL
