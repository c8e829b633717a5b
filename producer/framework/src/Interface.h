// CInterface: one board as a GenTL interface module, with its device list and device selection.
#pragma once

#include "BaseImplementation.h"
#include "Device.h"
#include "DeviceInfo.h"
#include "ICommonBase.h"
#include "InterfaceImpl.h"
#include "InterfaceInfo.h"
#include "RegisterMap.h"

#include <atomic>
#include <memory>

namespace GenICam_GenTL {
namespace Client {

// Declares an interface module that callers reach by two routes: the ICommonBase overrides serve
// it as a port and event source, while the other public methods list, open and release its
// devices. Opened devices are handed out as shared pointers. The two static callbacks have the
// shape CRegisterMap calls, so an access to one of the module's registers can run the module's own
// code.
class CTL;

// shared_from_this() works only once a shared_ptr owns the object, so it cannot be used in the
// constructor.
class CInterface : public ICommonBase, public std::enable_shared_from_this<CInterface> {
public:
    static constexpr uint64_t kXmlAddress = 0x700;

    CInterface(std::shared_ptr<CTL> parent, std::shared_ptr<CInterfaceInfo> info);
    ~CInterface() override;

    void UpdateDeviceList(bool8_t* pbChanged, uint64_t timeoutMs);
    uint32_t GetNumDevices();
    void GetDeviceID(uint32_t index, void* pBuffer, size_t* piSize);
    void GetDeviceInfo(const char* id, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    std::shared_ptr<CDevice> OpenDevice(const char* id, int32_t accessFlags);
    // Opens the device of a record and keeps it among the interface's open devices.
    std::shared_ptr<CDevice> OpenDevice(const std::shared_ptr<CDeviceInfo>& info, int32_t accessFlags);
    void ReleaseDevice(const std::shared_ptr<CDevice>& device);
    void Close();

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void GetURL(char* pBuffer, size_t* piSize) override;
    void GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    std::shared_ptr<IEventObj> Register(int32_t eventType) override;
    void Unregister(int32_t eventType) override;

    const std::shared_ptr<CInterfaceInfo>& Info() const { return m_info; }
    CRegisterMap& Registers() { return m_registers; }

private:
    // Gets a pointer to a copy of the written value; if it changes that copy, CRegisterMap stores
    // the changed value.
    static void OnRegisterWrite(uint64_t address, uint32_t* pValue, void* pContext);
    // What it leaves in *pValue is both returned to the reader and stored in the map.
    static void OnRegisterRead(uint64_t address, uint32_t* pValue, void* pContext);
    void InitPort();
    std::shared_ptr<CDeviceInfo> SelectedDevice();
    void GetVirtualRegister(uint64_t address, void* pBuffer, size_t* piSize);
    void SetVirtualRegister(uint64_t address, const void* pBuffer, size_t size);

    CBaseImplementation<CDevice, CDeviceInfo> m_devices;
    std::shared_ptr<CInterfaceInfo> m_info;
    // This strong reference keeps the system module alive for as long as the interface exists.
    std::shared_ptr<CTL> m_parent;
    std::shared_ptr<CInterfaceImpl> m_impl;
    CRegisterMap m_registers;
    uint32_t m_xmlLength = 0;
    // Atomic, so it can be set and tested from different threads without a lock.
    std::atomic<bool> m_listUpdated{false};
};

} // namespace Client
} // namespace GenICam_GenTL
