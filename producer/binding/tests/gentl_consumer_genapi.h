// GenApi over the ports of the producer loaded with dlopen, as a consumer's node map reads them: the
// description from the port's URL, and a port that takes a read only when it answers the size asked
// (rc_genicam_api refuses any other size).
#pragma once

#include "gentl_consumer_fixture.h"

#include <GenApi/GenApi.h>

#include <string>

namespace gentltest {

class StrictPort : public GenApi::IPort {
public:
    StrictPort(const Exports& gc, void* port) : gc_(gc), port_(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        const GC_ERROR status = gc_.GCReadPort(port_, static_cast<uint64_t>(address), buffer, &size);
        if (status != GC_ERR_SUCCESS)
            throw GenICam::AccessException(("GCReadPort failed: " + lastError()).c_str(), __FILE__, __LINE__);
        if (size != static_cast<size_t>(length))
            throw GenICam::AccessException(
                ("Returned size not as expected: " + std::to_string(size) + " of " + std::to_string(length))
                    .c_str(),
                __FILE__, __LINE__);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        size_t size = static_cast<size_t>(length);
        if (gc_.GCWritePort(port_, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
            throw GenICam::AccessException(("GCWritePort failed: " + lastError()).c_str(), __FILE__,
                                           __LINE__);
    }

private:
    std::string lastError() const
    {
        GC_ERROR code = GC_ERR_SUCCESS;
        char text[1024] = {};
        size_t n = sizeof text;
        gc_.GCGetLastError(&code, text, &n);
        return text;
    }

    const Exports& gc_;
    void* port_;
};

// The description behind a module port: the first URL's address and length (Local:file;address;length),
// read through GCReadPort, cut at its first zero byte and past its byte-order mark. Empty when any
// step fails.
inline std::string PortDescription(const Exports& gc, void* port)
{
    char url[512];
    size_t size = sizeof url;
    if (gc.GCGetPortURL(port, url, &size) != GC_ERR_SUCCESS)
        return {};
    const std::string u = url;
    const size_t second = u.find(';'), third = u.find(';', second + 1);
    if (second == std::string::npos || third == std::string::npos)
        return {};
    const uint64_t address = std::stoull(u.substr(second + 1, third - second - 1), nullptr, 16);
    const size_t length = std::stoul(u.substr(third + 1), nullptr, 16);
    std::string xml(length, '\0');
    size = length;
    if (gc.GCReadPort(port, address, xml.data(), &size) != GC_ERR_SUCCESS)
        return {};
    xml.resize(xml.find('\0'));
    return xml.compare(0, 3, "\xEF\xBB\xBF") == 0 ? xml.substr(3) : xml;
}

} // namespace gentltest
