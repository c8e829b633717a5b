// The host's node maps of the browser tests: a device (frame grabber) with Width, IncomingWidth,
// PixelFormat and IncomingPixelFormat, and a remote device (camera) with Width and PixelFormat,
// each over a register port of the test whose registers judge what the library wrote. The port
// can be told to refuse reads.
#pragma once

#include <algorithm>

#include "model/autoupdate_fixture.h"
#include "model/feature_fixture.h"

#include <GenApi/GenApi.h>

#include <atomic>
#include <string>
#include <vector>

namespace browsertest {

class TestPort : public featuretest::LoggingPort {
public:
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (refuseReads)
            throw GenICam::AccessException("test port refuses to read", __FILE__, __LINE__);
        LoggingPort::Read(buffer, address, length);
    }
    std::atomic<bool> refuseReads{false};
};

// One module: features, port and node map. The features lie at 4 * their position.
struct Module {
    std::vector<featuretest::GlueFeature> features;
    TestPort port;
    GenApi::CNodeMapRef map;

    Module(const std::string& name, std::vector<featuretest::GlueFeature> list)
        : features(std::move(list)), map(name.c_str())
    {
        for (size_t i = 0; i < features.size(); ++i)
            port.Put32(static_cast<int64_t>(4 * i), static_cast<uint32_t>(features[i].initial));
        map._LoadXMLFromString(featuretest::Describe(name, features).c_str());
        map._Connect(&port, "Port");
    }
    // The register of the feature on the device.
    uint32_t Register(const std::string& name) const
    {
        for (size_t i = 0; i < features.size(); ++i)
            if (features[i].name == name)
                return port.Get32(static_cast<int64_t>(4 * i));
        return 0xFFFFFFFFu;
    }
    void SetInteger(const std::string& name, int64_t value)
    {
        *GenApi::CIntegerPtr(map._GetNode(name.c_str())) = value;
    }
};

inline Module Device()
{
    return Module("Device", {{"Width", {}, 16, 4096, 640},
                             {"IncomingWidth", {}, 16, 4096, 640},
                             {"PixelFormat", {"Mono8", "Mono12p", "RGB8"}},
                             {"IncomingPixelFormat", {"Mono8", "Mono12p", "RGB8"}}});
}

inline Module RemoteDevice()
{
    return Module("RemoteDevice",
                  {{"Width", {}, 16, 8192, 640}, {"PixelFormat", {"Mono8", "Mono12Packed", "RGB8"}}});
}

} // namespace browsertest
