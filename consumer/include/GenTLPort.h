// The register port of one GenTL module: GenApi port over the producer, description and node map,
// typed feature access.
#pragma once

#include "GenTLLibrary.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One URL of a port's URL list, as the producer reports it.
struct PortUrlInfo {
    int32_t SchemaVersionMajor = 0;
    int32_t SchemaVersionMinor = 0;
    int32_t FileVersionMajor = 0;
    int32_t FileVersionMinor = 0;
    int32_t FileVersionSubminor = 0;
    std::string URL;
};

class CGenTLPort {
public:
    class CImpl;

    // The port never closes the handle: the module wrapper owns it.
    CGenTLPort(std::shared_ptr<CGenTLLibrary> library, GenTL::PORT_HANDLE hPort);
    ~CGenTLPort();
    CGenTLPort(const CGenTLPort&) = delete;
    CGenTLPort& operator=(const CGenTLPort&) = delete;

    // The module's node map, built and connected on the first call; copies share one map. Callers on
    // several threads at once all get the one map: a first call builds it under the port's lock (a
    // failed build leaves the next call to try), later ones wait for that build only.
    GenApi::CNodeMapRef GetNodemap();
    void GetURLList(std::vector<PortUrlInfo>& list);
    // The description a URL names, from the port's register space or from a file.
    void GetXML(const PortUrlInfo& url, std::vector<uint8_t>& buffer, bool& zipped);
    bool IsCoaXPressTL();
    // The description text the node map was built from (first URL, unzipped); empty before the
    // first successful build.
    std::string GetDescriptionText();

    // Typed feature access by name.
    void GetUint64(const std::string& name, uint64_t& value);
    bool GetUint64(const std::string& name, uint64_t& value, std::nothrow_t);
    int32_t GetInt32(const std::string& name, int32_t& value);
    bool GetInt32(const std::string& name, int32_t& value, std::nothrow_t);
    void GetUInt32(const std::string& name, uint32_t& value);
    void GetStdString(const std::string& name, std::string& value);
    bool GetStdString(const std::string& name, std::string& value, std::nothrow_t);
    void GetEnum(const std::string& name, std::string& value);
    void Set(const std::string& name);
    bool Set(const std::string& name, std::nothrow_t);
    void SetBoolean(const std::string& name, bool value);
    void SetInt32(const std::string& name, int32_t value);
    bool SetInt32(const std::string& name, int32_t value, std::nothrow_t);
    void SetStdString(const std::string& name, const std::string& value);
    bool SetStdString(const std::string& name, const std::string& value, std::nothrow_t);

    bool IsFeatureAvailable(const std::string& name);
    GenICam::gcstring_vector GetEventNames();

private:
    std::unique_ptr<CImpl> m_d;
};
