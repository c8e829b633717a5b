// CInterfaceImpl: refusal of boards with a status text; camera discovery.
#include "InterfaceImpl.h"

#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

CInterfaceImpl::CInterfaceImpl(std::shared_ptr<CInterfaceInfo> info) : m_info(std::move(info))
{
    const std::string status = m_info->GetStatusText();
    if (!status.empty())
        TL_THROW(accessdenied_error, "CInterfaceImpl::CInterfaceImpl", status);
}

void CInterfaceImpl::UpdateDeviceList(std::list<std::shared_ptr<CDeviceInfo>>& devices,
                                      const std::list<std::shared_ptr<CDeviceInfo>>& known)
{
    (void)devices;
    (void)known;
}

} // namespace Client
} // namespace GenICam_GenTL
