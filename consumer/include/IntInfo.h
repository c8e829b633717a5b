// Enumeration record of an interface, with the producer's answer to interface information 1000.
#pragma once

#include "InfoBase.h"

#include <cstdint>

class IntInfo : public InfoBase {
public:
    IntInfo() = default;
    IntInfo(const std::string& id, const std::string& displayName, int32_t customInfo);
    ~IntInfo() override;

    int32_t GetCustomInfo() const { return m_customInfo; }
    // Keyed containers order interfaces by their narrow identifiers.
    bool operator<(const IntInfo& other) const { return NarrowIdLess(*this, other); }

private:
    int32_t m_customInfo = 0;
};
