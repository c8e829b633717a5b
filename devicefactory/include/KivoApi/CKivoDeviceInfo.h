// Description of one listed device: identifiers and display names of its system, interface and device.
#pragma once

#include <KivoApi/KivoExport.h>
#include <KivoApi/KivoModuleType.h>

#include <memory>

struct DeviceLocation;

namespace Varnholt::KivoApi {

class KIVO_API CKivoDeviceInfo {
public:
    CKivoDeviceInfo();
    explicit CKivoDeviceInfo(const DeviceLocation& location);
    CKivoDeviceInfo(const CKivoDeviceInfo& other);
    CKivoDeviceInfo& operator=(const CKivoDeviceInfo& other);
    virtual ~CKivoDeviceInfo();

    // Equal when the wide identifiers of system, interface and device are.
    bool operator==(const CKivoDeviceInfo& other) const;
    bool operator!=(const CKivoDeviceInfo& other) const;

    // Texts of this description's own record: valid while it lives and is not assigned to.
    // std::invalid_argument "Unknown KivoModuleType value." for any other module type.
    const wchar_t* GetId(KivoModuleType module) const;
    const wchar_t* GetName(KivoModuleType module) const;

private:
    std::unique_ptr<DeviceLocation> m_location;
};

} // namespace Varnholt::KivoApi
