// The interface module (one frame grabber as the producer presents it): its device list, devices
// opened once while they live, its port, node map and events.
#pragma once

#include "DevInfo.h"
#include "GenTLLibrary.h"
#include "IntInfo.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>

class CDevice;
class CGenTLPort;

class CInterface {
public:
    // hIf is already open (the system module's TLOpenInterface); the wrapper closes it.
    CInterface(const IntInfo& info, GenTL::IF_HANDLE hIf, std::shared_ptr<CGenTLLibrary> library);
    // Closes the handle; never throws.
    ~CInterface();
    CInterface(const CInterface&) = delete;
    CInterface& operator=(const CInterface&) = delete;

    // Rebuilds the device list when it is empty or the producer reports a change.
    void UpdateDeviceList();
    uint64_t GetNumDevices();
    // A copy: another thread's update may rebuild the list meanwhile.
    DevInfo GetDeviceInfo(uint64_t index);
    // The device's wrapper, opened once while some caller holds it (a device still open is shared
    // whatever the flags); an open never overtakes the close of the one its last holder let go (it
    // waits for it). The flags are GenTL DEVICE_ACCESS_FLAGS.
    std::shared_ptr<CDevice> OpenDevice(const DevInfo& info, int32_t eDeviceAccessFlag);
    // Forgets a device no one holds.
    void DeviceClosed(const DevInfo& info);
    std::string GetDeviceTLType(const DevInfo& info);

    const IntInfo& GetIntInfo() const;
    GenTL::IF_HANDLE GetHandle() const;
    CGenTLPort* GetPort() const;
    GenApi::CNodeMapRef GetNodemap();
    // Error events, then module events over the node map (the destructor stops them).
    void StartEvents();
    void StopEvents();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_d;
};
