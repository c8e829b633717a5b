// CTL: the system module, root of the module tree; its interfaces are the process's boards.
#pragma once

#include "BaseImplementation.h"
#include "ICommonBase.h"
#include "InterfaceInfo.h"
#include "RegisterMap.h"

#include <atomic>
#include <memory>

namespace GenICam_GenTL {
namespace Client {

// Declares the system module, which keeps two linked states: the interfaces, in m_interfaces, and
// the registers that publish them, in m_registers. Calls from the exported functions and register
// writes from the port meet in UpdateInterfaceList, which updates both. A CTL must be owned by a
// shared_ptr before GetInterface runs, because that passes shared_from_this to the new interface.
class CInterface;

class CTL : public ICommonBase, public std::enable_shared_from_this<CTL> {
public:
    // End of the fixed registers and start of the XML description; no fixed register may reach
    // past it.
    static constexpr uint64_t kXmlAddress = 0x940;

    CTL();
    ~CTL() override;

    bool UpdateInterfaceList(uint64_t timeoutMs);
    uint32_t GetNumInterfaces();
    void GetInterfaceID(uint32_t index, void* pBuffer, size_t* piSize);
    void GetInterfaceInfo(const char* id, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    std::shared_ptr<CInterface> GetInterface(const char* id);
    void ReleaseInterface(const std::shared_ptr<CInterface>& iface);
    void CloseInterfaces();
    void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void GetURL(char* pBuffer, size_t* piSize) override;
    void GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    std::shared_ptr<IEventObj> Register(int32_t eventType) override;
    void Unregister(int32_t eventType) override;

    CRegisterMap& Registers() { return m_registers; }

private:
    static void OnRegisterWrite(uint64_t address, uint32_t* pValue, void* pContext);
    void InitPort();
    void UpdateIfNeverUpdated();
    std::list<std::shared_ptr<CInterfaceInfo>> EnumerateInterfaces();

    CBaseImplementation<CInterface, CInterfaceInfo> m_interfaces;
    // Becomes true when an update has run to its end; until then, using the list triggers
    // discovery.
    std::atomic<bool> m_listUpdated{false};
    CRegisterMap m_registers;
    uint32_t m_xmlLength = 0;
};

// The producer file's name: the text after the last '/' of its path.
std::string ModuleFileName(const char* failure, const char* function);

} // namespace Client
} // namespace GenICam_GenTL
