// CXMLID: the identifier of one GenICam description a camera driver offers.
#pragma once

#include "CLProtocol/CLProtocolApi.h"

#include <Base/GCBase.h>

#include <cstdint>

namespace CLProtocol {

struct CLPROTOCOL_API Version_t {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t SubMinor = 0;
};

// Text form: manufacturer, family, model, the description's own version and its schema version,
// joined by '#'; each version is three decimal numbers joined by '.' ("1.0.0").
class CLPROTOCOL_API CXMLID {
public:
    CXMLID() = default;
    // False (and the identifier left empty) when the text has not that form.
    bool FromString(const GenICam::gcstring& id);
    GenICam::gcstring ToString() const;

    GenICam::gcstring GetManufacturer() const { return m_manufacturer; }
    GenICam::gcstring GetFamily() const { return m_family; }
    GenICam::gcstring GetModel() const { return m_model; }
    Version_t GetDeviceVersion() const { return m_deviceVersion; }
    Version_t GetSchemaVersion() const { return m_schemaVersion; }

private:
    GenICam::gcstring m_manufacturer;
    GenICam::gcstring m_family;
    GenICam::gcstring m_model;
    Version_t m_deviceVersion;
    Version_t m_schemaVersion;
};

} // namespace CLProtocol
