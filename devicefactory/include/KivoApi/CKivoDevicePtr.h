// Shared handle of a device made by the factory: the last handle to go closes and deletes it.
#pragma once

#include <KivoApi/IKivoDevice.h>
#include <KivoApi/KivoExport.h>

#include <memory>

namespace Varnholt::KivoApi {

class KIVO_API CKivoDevicePtr {
public:
    CKivoDevicePtr() = default;
    // std::runtime_error "Pointer to IKivoDevice is invalid." unless it is a factory's CKivoDevice.
    explicit CKivoDevicePtr(IKivoDevice* device);
    CKivoDevicePtr(const CKivoDevicePtr& other) = default;
    CKivoDevicePtr& operator=(const CKivoDevicePtr& other) = default;
    ~CKivoDevicePtr() = default;

    void Release() noexcept;
    bool IsValid() const noexcept;
    explicit operator bool() const noexcept;
    bool IsUnique() const noexcept;
    IKivoDevice* get() const noexcept;
    IKivoDevice* operator->() const noexcept;

private:
    std::shared_ptr<IKivoDevice> m_device;
};

} // namespace Varnholt::KivoApi
