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

// Threads: an interface hands one open device module to every open of its device in the process, so
// several holders (device objects an application cannot tell apart) call it from their threads at
// once. Every member it makes on first use is made once, under a lock of its own, and every holder
// gets the same one: the camera's port (GetRDevPort) and through it the camera's node map, the
// module's own node map (the port builds it once), and the event listeners (the event manager starts
// and stops each once). A first call waits only for another first call of the same member, which
// asks nothing but the producer; no lock of the module is held while client code runs (the event
// listeners call the error handler and node callbacks on their own threads, unlocked). The handle,
// the module's port and the event manager are made by the constructor and never change.
class CDevice {
public:
    // hDev is already open (the interface's IFOpenDevice); the wrapper closes it.
    CDevice(const DevInfo& info, GenTL::DEV_HANDLE hDev, std::shared_ptr<CGenTLLibrary> library);
    // Closes the handle; never throws.
    // From any thread, a listener's callback of any module too: its event listeners end their
    // registrations before the handle closes, and none of their calls reaches it afterwards.
    ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    const DevInfo& GetDevInfo() const;
    GenTL::DEV_HANDLE GetHandle() const;
    std::shared_ptr<CGenTLLibrary> GetGenTLLibrary() const;
    CGenTLPort* GetPort() const;
    GenApi::CNodeMapRef GetNodemap();
    // The camera's port, made on the first successful call and the same for every caller after; a
    // call that fails leaves it to the next. Valid while the module lives.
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
