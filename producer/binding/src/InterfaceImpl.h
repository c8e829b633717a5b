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

    // Camera Link discovery into `devices`: one record per port of this board that CLProtocol
    // reports, probed with the template the camera map names. Records of open devices in `known`
    // are kept as they are, and their ports are not probed again.
    void UpdateDeviceList(std::list<std::shared_ptr<CDeviceInfo>>& devices,
                          const std::list<std::shared_ptr<CDeviceInfo>>& known);

private:
    std::shared_ptr<CInterfaceInfo> m_info;
};

} // namespace Client
} // namespace GenICam_GenTL
