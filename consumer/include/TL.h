// The system module (transport layer) of one loaded GenTL producer: version and vendor, the
// interface list, interfaces opened once while they live, the node map and the module's events.
#pragma once

#include "GenTLLibrary.h"
#include "IntInfo.h"
#include "TLInfo.h"

#include <GenApi/GenApi.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class CTLFactory;
class CInterface;
class CGenTLPort;

// Threads: the factory hands one system module to every open of its producer in the process, so
// its holders call it at once. The interface list is read and rebuilt under the list's lock; an
// interface is opened once and shared (OpenInterface); the node map is built once by the port; the
// event listeners are started and stopped once by the event manager. No lock of the module is held
// while client code runs.
class CTL {
public:
    // hTl is already open (the factory's TLOpen); the wrapper closes it.
    CTL(const TLInfo& info, std::weak_ptr<CTLFactory> factory, std::shared_ptr<CGenTLLibrary> library,
        GenTL::TL_HANDLE hTl);
    // Tells the factory, then closes the handle; never throws (failures become a line on standard error).
    // From any thread, a listener's callback of any module too: its event listeners end their
    // registrations before the handle closes, and none of their calls reaches it afterwards.
    ~CTL();
    CTL(const CTL&) = delete;
    CTL& operator=(const CTL&) = delete;

    const TLInfo& GetTLInfo() const;
    bool IsOpen() const;
    GenTL::TL_HANDLE GetHandle() const;
    std::shared_ptr<CGenTLLibrary> GetGenTLLibrary() const;
    CGenTLPort* GetPort() const;
    GenApi::CNodeMapRef GetNodemap();
    // Error events, then module events over the node map.
    void EnableEvents();
    void DisableEvents();

    std::string GetStringTLVersion();
    std::string GetTLVendor();
    // The version text a.b.c.d (hexadecimal parts) packed as a << 24 + b << 16 + c << 8 + d; 0 for
    // a text of another number of parts.
    uint32_t GetTLVersion();

    // Rebuilds the interface list when it is empty or the producer reports a change. A count above
    // the limit of a list throws; an interface whose identifier or name cannot be read is left out and
    // its error returned (in index order), the others listed.
    std::vector<std::exception_ptr> UpdateInterfaceList();
    uint64_t GetNumInterfaces();
    // A copy: another thread's update may rebuild the list meanwhile.
    IntInfo GetInterfaceInfo(uint64_t index);
    // The interface's wrapper, opened once while some caller holds it; an open never overtakes the
    // close of the one its last holder let go (it waits for it).
    std::shared_ptr<CInterface> OpenInterface(const IntInfo& info);
    // Forgets an interface no one holds.
    void InterfaceClosed(const IntInfo& info);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_d;
};
