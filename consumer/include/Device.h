// The device module of one opened device: access status, data streams, its own and its camera's
// ports and node maps, and the module's events.
#pragma once

#include "DevInfo.h"
#include "GenTLLibrary.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>

class CStream;
class CGenTLPort;

class CDevice {
public:
    // hDev is already open (the interface's IFOpenDevice); the wrapper closes it.
    CDevice(const DevInfo& info, GenTL::DEV_HANDLE hDev, std::shared_ptr<CGenTLLibrary> library);
    // Closes the handle; never throws.
    ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    const DevInfo& GetDevInfo() const;
    GenTL::DEV_HANDLE GetHandle() const;
    std::shared_ptr<CGenTLLibrary> GetGenTLLibrary() const;
    CGenTLPort* GetPort() const;
    GenApi::CNodeMapRef GetNodemap();
    // The camera's port, made on the first successful call. Callers that may race on the first
    // call serialise themselves.
    CGenTLPort* GetRDevPort();
    GenApi::CNodeMapRef GetRemoteNodemap();
    bool HasRemoteDevice();

    // DEVICE_INFO_ACCESS_STATUS, as the producer writes it.
    int32_t GetAccessStatus();
    uint32_t GetStreamCount();
    std::string GetStreamID(uint32_t index);
    // The caller owns the stream; it must go before this device.
    std::unique_ptr<CStream> OpenStream(uint32_t index);

    // Error events, then module events over the node map.
    void EnableEvents();
    void DisableEvents();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_d;
};
