// CDeviceID and CXMLID: parsing and composing the '#'-separated identifiers; CLErrException.
#include "CLProtocol/CLErrException.h"
#include "CLProtocol/DeviceID.h"
#include "CLProtocol/XMLID.h"

#include "Text.h"

#include <cstdio>

namespace CLProtocol {

using GenICam::gcstring;

// Splits device and XML identifiers into fields at '#' and joins them again, and compares a device
// id with a pattern. CDeviceID keeps its fields in one array, where the short form starts at index
// 2; both of its parsers empty the array first, so a failed parse leaves no old fields behind.
// CXMLID parses into a temporary and takes it over only when all five parts are valid.
CLErrException::~CLErrException() = default;

bool CDeviceID::FromString(const gcstring& id)
{
    const std::vector<std::string> parts = clp::Split(id.str(), '#');
    m_fields = {};
    if (parts.size() != kFieldCount)
        return false;
    for (size_t i = 0; i < kFieldCount; ++i)
        m_fields[i] = parts[i];
    return true;
}

bool CDeviceID::FromShortString(const gcstring& id)
{
    const std::vector<std::string> parts = clp::Split(id.str(), '#');
    m_fields = {};
    if (parts.size() != kShortFieldCount)
        return false;
    // The short form lacks the first two fields, so part 0 goes to m_fields[2] and the first two
    // stay empty.
    for (size_t i = 0; i < kShortFieldCount; ++i)
        m_fields[i + 2] = parts[i];
    return true;
}

gcstring CDeviceID::ToString() const
{
    return m_fields[0] + "#" + m_fields[1] + "#" + GetShortDeviceID();
}

gcstring CDeviceID::GetShortDeviceID() const
{
    gcstring text = m_fields[2];
    for (size_t i = 3; i < kFieldCount; ++i)
        text += "#" + m_fields[i];
    return text;
}

bool CDeviceID::Matches(const CDeviceID& id) const
{
    // The comparison is one-sided: an empty field in this object accepts anything, but an empty
    // field in id does not satisfy a filled one here.
    for (size_t i = 0; i < kFieldCount; ++i)
        if (!m_fields[i].empty() && m_fields[i] != id.m_fields[i])
            return false;
    return true;
}

namespace {

bool ParseVersion(const std::string& text, Version_t& version)
{
    unsigned major = 0, minor = 0, subMinor = 0;
    int used = 0;
    // %n tells how many characters were used, so the length check refuses trailing text: 1.2.3
    // uses 5 of 5, 1.2.3b only 5 of 6. Five digits reach 99999, hence the tests against 0xFFFF
    // before the casts.
    if (std::sscanf(text.c_str(), "%5u.%5u.%5u%n", &major, &minor, &subMinor, &used) != 3 ||
        static_cast<size_t>(used) != text.size() || major > 0xFFFF || minor > 0xFFFF || subMinor > 0xFFFF)
        return false;
    version.Major = static_cast<uint16_t>(major);
    version.Minor = static_cast<uint16_t>(minor);
    version.SubMinor = static_cast<uint16_t>(subMinor);
    return true;
}

std::string VersionText(const Version_t& v)
{
    return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.SubMinor);
}

} // namespace

bool CXMLID::FromString(const gcstring& id)
{
    *this = CXMLID();
    const std::vector<std::string> parts = clp::Split(id.str(), '#');
    CXMLID parsed;
    if (parts.size() != 5 || !ParseVersion(parts[3], parsed.m_deviceVersion) ||
        !ParseVersion(parts[4], parsed.m_schemaVersion))
        return false;
    parsed.m_manufacturer = parts[0];
    parsed.m_family = parts[1];
    parsed.m_model = parts[2];
    *this = parsed;
    return true;
}

gcstring CXMLID::ToString() const
{
    return m_manufacturer + "#" + m_family + "#" + m_model + "#" + VersionText(m_deviceVersion) + "#" +
           VersionText(m_schemaVersion);
}

} // namespace CLProtocol
