// An opened device together with its system and interface modules, so that one object keeps the
// whole chain alive; they are released device first, system module last.
#pragma once

#include "DeviceLocation.h"

#include <GenApi/GenApi.h>

#include <memory>

class CTL;
class CInterface;
class CDevice;

class CDeviceW {
public:
    CDeviceW(const DeviceLocation& location, std::shared_ptr<CTL> tl, std::shared_ptr<CInterface> iface,
             std::shared_ptr<CDevice> device);
    ~CDeviceW();
    CDeviceW(const CDeviceW&) = delete;
    CDeviceW& operator=(const CDeviceW&) = delete;

    std::shared_ptr<CTL> GetTL() const { return m_tl; }
    std::shared_ptr<CInterface> GetInterface() const { return m_interface; }
    const std::shared_ptr<CDevice>& GetDevice() const { return m_device; }
    const DeviceLocation& GetLocation() const { return m_location; }

    GenApi::CNodeMapRef GetSystemNodemap();
    GenApi::CNodeMapRef GetInterfaceNodemap();
    GenApi::CNodeMapRef GetDeviceNodemap();
    GenApi::CNodeMapRef GetRemoteDeviceNodemap();

private:
    // Declared in this order so that they are destroyed device first.
    std::shared_ptr<CTL> m_tl;
    std::shared_ptr<CInterface> m_interface;
    std::shared_ptr<CDevice> m_device;
    DeviceLocation m_location;
};
