// Enumeration record of one GenTL module: identifier and display name, each wide and narrow.
#pragma once

#include <string>

class InfoBase {
public:
    // The missing forms are filled by conversion (narrow text is UTF-8, see WideText.h).
    InfoBase(const std::wstring& wideId, const std::string& displayName);
    InfoBase(const std::string& id, const std::string& displayName);
    InfoBase(const InfoBase&) = default;
    InfoBase& operator=(const InfoBase&) = default;
    virtual ~InfoBase();

    const std::string& GetId() const { return m_id; }
    const std::wstring& GetWideId() const { return m_wId; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::wstring& GetWideDisplayName() const { return m_wDisplayName; }

    // Equal wide identifiers; display names take no part.
    bool operator==(const InfoBase& other) const { return m_wId == other.m_wId; }
    // Wide identifiers compared character by character as unsigned values, shorter prefix first.
    bool operator<(const InfoBase& other) const;

protected:
    InfoBase() = default;

    std::wstring m_wId;
    std::string m_id;
    std::wstring m_wDisplayName;
    std::string m_displayName;
};

// Orders records by their narrow identifiers, bytes compared as unsigned values.
bool NarrowIdLess(const InfoBase& a, const InfoBase& b);
