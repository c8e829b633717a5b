// CKivoDeviceInfo: a device's identifiers and display names, copied from its location.
#include <KivoApi/CKivoDeviceInfo.h>

#include "DeviceLocation.h"

#include <stdexcept>

namespace Varnholt::KivoApi {

namespace {

// Answers identifier and name queries from a private copy of a device's location, so an info
// object does not depend on the device or list it came from. A module value selects the system,
// interface or device record, and both getters go through that one selection. Equality compares
// identifiers at all three levels.
const InfoBase& Record(const DeviceLocation& location, KivoModuleType module)
{
    switch (module) {
    case KivoModuleType::System:
        return location.tlInfo;
    case KivoModuleType::Interface:
        return location.intInfo;
    case KivoModuleType::Device:
        return location.devInfo;
    }
    // Reached when an integer outside the enumerators was cast to the type; GetId and GetName pass
    // the exception on.
    throw std::invalid_argument("Unknown KivoModuleType value.");
}

} // namespace

// A blank location rather than a null pointer, so getters, copies and comparisons need no check.
CKivoDeviceInfo::CKivoDeviceInfo() : m_location(std::make_unique<DeviceLocation>()) {}

CKivoDeviceInfo::CKivoDeviceInfo(const DeviceLocation& location)
    : m_location(std::make_unique<DeviceLocation>(location))
{
}

CKivoDeviceInfo::CKivoDeviceInfo(const CKivoDeviceInfo& other)
    : m_location(std::make_unique<DeviceLocation>(*other.m_location))
{
}

CKivoDeviceInfo& CKivoDeviceInfo::operator=(const CKivoDeviceInfo& other)
{
    if (this != &other)
        *m_location = *other.m_location;
    return *this;
}

CKivoDeviceInfo::~CKivoDeviceInfo() = default;

bool CKivoDeviceInfo::operator==(const CKivoDeviceInfo& other) const
{
    // The same device identifier under two different interfaces compares unequal. Display names
    // are not consulted, so differing names alone do not make two infos differ.
    return m_location->tlInfo.GetWideId() == other.m_location->tlInfo.GetWideId() &&
           m_location->intInfo.GetWideId() == other.m_location->intInfo.GetWideId() &&
           m_location->devInfo.GetWideId() == other.m_location->devInfo.GetWideId();
}

bool CKivoDeviceInfo::operator!=(const CKivoDeviceInfo& other) const
{
    return !(*this == other);
}

const wchar_t* CKivoDeviceInfo::GetId(KivoModuleType module) const
{
    return Record(*m_location, module).GetWideId().c_str();
}

const wchar_t* CKivoDeviceInfo::GetName(KivoModuleType module) const
{
    return Record(*m_location, module).GetWideDisplayName().c_str();
}

} // namespace Varnholt::KivoApi
