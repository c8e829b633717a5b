// Module information records: conversions between the wide and narrow forms, comparison and search.
#include "DevInfo.h"
#include "IntInfo.h"
#include "TLInfo.h"
#include "WideText.h"

#include <algorithm>

// Keeps the wide id as given and derives the narrow one; the other constructor goes the opposite
// way. Both forms are stored because operator< compares the wide id and NarrowIdLess the narrow
// one.
InfoBase::InfoBase(const std::wstring& wideId, const std::string& displayName)
    : m_wId(wideId), m_id(NarrowText(wideId)), m_wDisplayName(WideText(displayName)),
      m_displayName(displayName)
{
}

InfoBase::InfoBase(const std::string& id, const std::string& displayName)
    : m_wId(WideText(id)), m_id(id), m_wDisplayName(WideText(displayName)), m_displayName(displayName)
{
}

InfoBase::~InfoBase() = default;

// Only the wide id counts, so records that differ just in display name are equivalent. The
// unsigned cast keeps the order the same where wchar_t is signed.
bool InfoBase::operator<(const InfoBase& other) const
{
    return std::lexicographical_compare(m_wId.begin(), m_wId.end(), other.m_wId.begin(), other.m_wId.end(),
                                        [](wchar_t a, wchar_t b) { return uint32_t(a) < uint32_t(b); });
}

bool NarrowIdLess(const InfoBase& a, const InfoBase& b)
{
    const std::string& x = a.GetId();
    const std::string& y = b.GetId();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        // As signed char, byte 0xC3 would be -61 and sort before 'z' (0x7A); unsigned, it sorts
        // after.
        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
}

TLInfo::TLInfo(const std::wstring& wideId, const std::string& displayName) : InfoBase(wideId, displayName) {}

// The path serves as both id and display name.
TLInfo::TLInfo(const std::wstring& path) : InfoBase(path, NarrowText(path)) {}

TLInfo::~TLInfo() = default;

// Linear search that returns infos.end() when nothing matches; the iterator lasts only until the
// caller's vector changes.
std::vector<TLInfo>::const_iterator FindInfo(const std::vector<TLInfo>& infos, const std::wstring& path)
{
    const TLInfo wanted(path);
    return std::find(infos.begin(), infos.end(), wanted);
}

IntInfo::IntInfo(const std::string& id, const std::string& displayName, int32_t customInfo)
    : InfoBase(id, displayName), m_customInfo(customInfo)
{
}

IntInfo::~IntInfo() = default;

// CInterface::UpdateDeviceList passes 0 as customInfo when the producer does not supply one.
DevInfo::DevInfo(const std::string& id, const std::string& displayName, int32_t customInfo)
    : InfoBase(id, displayName), m_customInfo(customInfo)
{
}

DevInfo::~DevInfo() = default;
