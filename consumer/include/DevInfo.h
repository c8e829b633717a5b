// Enumeration record of a device, with the producer's answer to device information 1000.
#pragma once

#include "InfoBase.h"

#include <cstdint>

class DevInfo : public InfoBase {
public:
    DevInfo() = default; // custom value -1
    DevInfo(const std::string& id, const std::string& displayName, int32_t customInfo);
    ~DevInfo() override;

    int32_t GetCustomInfo() const { return m_customInfo; }
    // Devices are told apart, and ordered, by their narrow identifiers.
    bool operator<(const DevInfo& other) const { return NarrowIdLess(*this, other); }

private:
    int32_t m_customInfo = -1;
};
