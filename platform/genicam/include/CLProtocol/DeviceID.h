// CDeviceID: a Camera Link device identifier of seven '#'-separated fields.
#pragma once

#include "CLProtocol/CLProtocolApi.h"

#include <Base/GCBase.h>

#include <array>

namespace CLProtocol {

// Fields, in order: driver file, driver name, camera manufacturer, family, model, version and
// serial number. The short identifier is the last five. A template is an identifier whose empty
// fields match anything.
class CLPROTOCOL_API CDeviceID {
public:
    static constexpr size_t kFieldCount = 7;
    static constexpr size_t kShortFieldCount = 5;

    CDeviceID() = default;

    // Parses a full identifier; false (and the identifier left empty) unless it has exactly
    // seven fields.
    bool FromString(const GenICam::gcstring& id);
    // Parses a short identifier (five fields) with empty driver fields.
    bool FromShortString(const GenICam::gcstring& id);
    GenICam::gcstring ToString() const;
    GenICam::gcstring GetShortDeviceID() const;

    GenICam::gcstring GetDriverFileName() const { return m_fields[0]; }
    GenICam::gcstring GetDriverName() const { return m_fields[1]; }
    GenICam::gcstring GetCameraManufacturer() const { return m_fields[2]; }
    GenICam::gcstring GetCameraFamily() const { return m_fields[3]; }
    GenICam::gcstring GetCameraModel() const { return m_fields[4]; }
    GenICam::gcstring GetCameraVersion() const { return m_fields[5]; }
    GenICam::gcstring GetCameraSerialNumber() const { return m_fields[6]; }

    // True when every non-empty field of this template equals the identifier's field.
    bool Matches(const CDeviceID& id) const;

private:
    std::array<GenICam::gcstring, kFieldCount> m_fields;
};

} // namespace CLProtocol
