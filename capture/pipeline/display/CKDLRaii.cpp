// The display library kept initialised while anything needs it, one instance shared by all holders.
#include "CKDLRaii.h"

#include "KdlStatus.h"
#include "QtGraphicsBackEnd.h"

std::shared_ptr<CKDLRaii> CKDLRaii::GetInstance(int graphicsLib)
{
    static std::weak_ptr<CKDLRaii> current;
    if (std::shared_ptr<CKDLRaii> instance = current.lock())
        return instance;
    auto instance = std::make_shared<CKDLRaii>(graphicsLib);
    current = instance;
    return instance;
}

CKDLRaii::CKDLRaii(int GraphicsLib)
{
    // The capture application's build knows the Qt renderer: entered before the first choice.
    Varnholt::KDL::RegisterQtGraphicsBackEnd();
    KDL_THROW_ON_ERROR(KDL_InitLib(static_cast<uint32_t>(GraphicsLib)), "KDL_InitLib(GraphicsLib)",
                       "CKDLRaii::CKDLRaii");
}

CKDLRaii::~CKDLRaii()
{
    try {
        KDL_THROW_ON_ERROR(KDL_CloseLib(), "KDL_CloseLib()", "CKDLRaii::~CKDLRaii");
    } catch (...) {
        ReportCaughtException("Error in CKDLRaii destructor");
    }
}

uint32_t CKDLRaii::GetGraphicsLibrary() const
{
    uint32_t type = 0;
    KDL_LibInfo(&type);
    return type;
}
