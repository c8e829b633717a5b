// The interface module (one frame grabber as the producer presents it): its device list, devices
// opened once while they live, its port, node map and events.
#pragma once

#include "DevInfo.h"
#include "GenTLLibrary.h"
#include "IntInfo.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class CDevice;
class CGenTLPort;

// Threads: a system module hands one interface to every open of it in the process, so its holders
// (device objects, the list refresh, an application's own threads) call it at once. The device list
// is read and rebuilt under the list's lock; a device is opened once and shared (OpenDevice); the
// node map is built once by the port; the event listeners are started and stopped once by the event
// manager. A call waits for nothing but another call's producer requests, and a list refresh's brief
// hold of a device as OpenDevice says; no lock of the interface is held while client code runs.
class CInterface {
public:
    // hIf is already open (the system module's TLOpenInterface); the wrapper closes it.
    CInterface(const IntInfo& info, GenTL::IF_HANDLE hIf, std::shared_ptr<CGenTLLibrary> library);
    // Closes the handle; never throws.
    // From any thread, a listener's callback of any module too: its event listeners end their
    // registrations before the handle closes, and none of their calls reaches it afterwards.
    ~CInterface();
    CInterface(const CInterface&) = delete;
    CInterface& operator=(const CInterface&) = delete;

    // Rebuilds the device list when it is empty or the producer reports a change. A count above the
    // limit of a list throws; a device whose identifier or name cannot be read is left out and its
    // error returned (in index order), the others listed.
    std::vector<std::exception_ptr> UpdateDeviceList();
    uint64_t GetNumDevices();
    // A copy: another thread's update may rebuild the list meanwhile.
    DevInfo GetDeviceInfo(uint64_t index);
    // The device's wrapper, opened once while some caller holds it; an open never overtakes the
    // close of the one its last holder let go (it waits for it). The flags are GenTL
    // DEVICE_ACCESS_FLAGS. An open device is shared with an open that asks for no more of the
    // standard accesses (read-only, control, exclusive) than it was opened with, and refused
    // (AccessDeniedException) to one that asks for more; a producer-specific access (from
    // DEVICE_ACCESS_CUSTOM_ID up) has no rank among them and is not refused. While a list refresh
    // holds the device (OpenDeviceBriefly) with other flags, the open waits for it to let go.
    std::shared_ptr<CDevice> OpenDevice(const DevInfo& info, int32_t eDeviceAccessFlag);
    // OpenDevice for a list refresh's brief look at the device. It waits for nothing but an open
    // that already waits for the device, which goes first.
    std::shared_ptr<CDevice> OpenDeviceBriefly(const DevInfo& info, int32_t eDeviceAccessFlag);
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
