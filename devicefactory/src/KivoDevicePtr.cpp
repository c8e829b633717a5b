// CKivoDevicePtr: shared ownership of a factory's device.
#include <KivoApi/CKivoDevicePtr.h>

#include <KivoApi/CKivoDevice.h>

#include "ReportError.h"

#include <stdexcept>

namespace Varnholt::KivoApi {

namespace {

// Runs on the last release, often from a destructor: it never throws. A failing Close is reported
// and the device deleted all the same.
void CloseAndDelete(IKivoDevice* device) noexcept
{
    try {
        device->Close();
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Failed closing device.", "Unknown Error."));
    }
    delete device;
}

} // namespace

CKivoDevicePtr::CKivoDevicePtr(IKivoDevice* device)
{
    if (!dynamic_cast<CKivoDevice*>(device))
        throw std::runtime_error("Pointer to IKivoDevice is invalid.");
    m_device = std::shared_ptr<IKivoDevice>(device, &CloseAndDelete);
}

void CKivoDevicePtr::Release() noexcept
{
    m_device.reset();
}

bool CKivoDevicePtr::IsValid() const noexcept
{
    return static_cast<bool>(m_device);
}

CKivoDevicePtr::operator bool() const noexcept
{
    return IsValid();
}

bool CKivoDevicePtr::IsUnique() const noexcept
{
    return m_device && m_device.use_count() == 1;
}

IKivoDevice* CKivoDevicePtr::get() const noexcept
{
    return m_device.get();
}

IKivoDevice* CKivoDevicePtr::operator->() const noexcept
{
    return m_device.get();
}

} // namespace Varnholt::KivoApi
