// Test helper: a module port of the producer as GenApi's port, every access through the exported
// port functions.
#pragma once

#include "TLVarnholt.h"

#include <GenApi/GenApi.h>

#include <string>

namespace tltest {

// A GenTL port as GenApi's port: every access through the exported port functions.
class GenTLPort : public GenApi::IPort {
public:
    explicit GenTLPort(void* port) : port_(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        if (GenTL::GCReadPort(port_, static_cast<uint64_t>(address), buffer, &size) != GenTL::GC_ERR_SUCCESS)
            throw GenICam::AccessException("GCReadPort failed", __FILE__, __LINE__);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        if (GenTL::GCWritePort(port_, static_cast<uint64_t>(address), buffer, &size) != GenTL::GC_ERR_SUCCESS)
            throw GenICam::AccessException("GCWritePort failed", __FILE__, __LINE__);
    }

private:
    void* port_;
};

// The description behind a module port: the URL's address and length, read through GCReadPort, cut
// at its first zero byte and past its byte-order mark.
inline std::string PortDescription(void* port)
{
    char url[512];
    size_t size = sizeof url;
    if (GenTL::GCGetPortURL(port, url, &size) != GenTL::GC_ERR_SUCCESS)
        return {};
    const std::string u = url;
    const size_t second = u.find(';'), third = u.find(';', second + 1);
    const uint64_t address = std::stoull(u.substr(second + 1, third - second - 1), nullptr, 16);
    const size_t length = std::stoul(u.substr(third + 1), nullptr, 16);
    std::string xml(length, '\0');
    size = length;
    if (GenTL::GCReadPort(port, address, xml.data(), &size) != GenTL::GC_ERR_SUCCESS)
        return {};
    xml.resize(xml.find('\0'));
    return xml.substr(3);
}

} // namespace tltest
