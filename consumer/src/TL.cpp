// The system module wrapper.
#include "TL.h"

#include "CheckGenTLCall.h"
#include "GenTLEventManager.h"
#include "GenTLPort.h"
#include "Interface.h"
#include "ProducerLimits.h"
#include "SharedModules.h"
#include "StringUtility.h"
#include "TLFactory.h"
#include "TextQuery.h"
#include "ThrowSite.h"
#include "VHLExceptions.h"
#include "WrapperClose.h"

#include <map>
#include <mutex>
#include <vector>

using namespace GenTL;

namespace GC = GenTL;

// Wraps one opened GenTL system module: it holds the producer's library, the system handle, the
// list of interfaces and the registry of interfaces now open. CTLFactory::OpenTL opens the handle
// and passes it in, and the destructor takes the module out of the factory's registry and closes
// the handle. Callers first run UpdateInterfaceList, then read entries by index, then pass an
// entry to OpenInterface, which shares one CInterface per entry. The interface list has its own
// mutex, while open interfaces are guarded by their registry, so opening one does not block
// readers of the list.
class CTL::CImpl {
public:
    // The resets fix the order for the members that depend on the handle; the remaining members
    // then go in reverse order of declaration. The system handle is not closed here but in ~CTL,
    // after this record is gone.
    ~CImpl()
    {
        // The order the record is released in: events, port, map, list, record, factory, library.
        m_eventManager.reset();
        m_port.reset();
        m_openInterfaces.reset();
        m_interfaces.clear();
    }

    // Declared first, so it is destroyed last, after everything that was built on it.
    std::shared_ptr<CGenTLLibrary> m_library;
    // Weak, so that an open module does not keep its factory alive; once the factory is gone,
    // closing skips the deregistration.
    std::weak_ptr<CTLFactory> m_factory;
    // Also the key under which the factory's registry knows this module; ~CTL hands it back to
    // TLClosed.
    TLInfo m_info;
    // Guards the interface list.
    std::recursive_mutex m_mutex;
    // Rebuilt by UpdateInterfaceList; an index holds only until the next rebuild.
    std::vector<IntInfo> m_interfaces;
    // Interfaces are let go on any thread; each closes under this registry's lock.
    std::shared_ptr<SharedModules<IntInfo, CInterface>> m_openInterfaces =
        std::make_shared<SharedModules<IntInfo, CInterface>>();
    TL_HANDLE m_hTl = nullptr;
    std::shared_ptr<CGenTLPort> m_port;
    std::shared_ptr<CGenTLEventManager> m_eventManager;
};

// If anything here throws, ~CTL does not run and only the record is released. The handle then
// still belongs to the caller, which is why OpenTL wraps this construction in BuildOrClose.
CTL::CTL(const TLInfo& info, std::weak_ptr<CTLFactory> factory, std::shared_ptr<CGenTLLibrary> library,
         TL_HANDLE hTl)
    : m_d(std::make_unique<CImpl>())
{
    // A producer that answers success with no handle: the factory closes what it got.
    if (hTl == nullptr)
        VHL_THROW_AT(InvalidParameterException, "CTL::CTL", "Null TL handle.");
    // The parameter is empty after this move, so the port and the event manager below take the
    // library from the record.
    m_d->m_library = std::move(library);
    m_d->m_factory = std::move(factory);
    m_d->m_hTl = hTl;
    m_d->m_info = info;
    m_d->m_port = std::make_shared<CGenTLPort>(m_d->m_library, hTl);
    m_d->m_eventManager =
        std::make_shared<CGenTLEventManager>(m_d->m_library, hTl, m_d->m_info.GetDisplayName(), 1000);
}

CTL::~CTL()
{
    CloseModuleGuarded(
        *m_d->m_eventManager,
        [&] {
            // A factory that refuses (a producer file removed while open) does not keep the handle open.
            if (auto factory = m_d->m_factory.lock())
                factory->TLClosed(m_d->m_info);
        },
        [&] {
            // Name, library and handle are copied out first because the reset below destroys the
            // record that holds them, and the close and its error text still need all three.
            const std::string name = m_d->m_info.GetDisplayName();
            std::shared_ptr<CGenTLLibrary> lib = m_d->m_library;
            TL_HANDLE h = m_d->m_hTl;
            // The event manager and the port were built on the handle, so they must go while it is
            // still open.
            m_d.reset();
            GC_ERROR status = lib->TLClose(h);
            CheckGenTLCall(status, *lib, "Failed closing GenTL Transport Layer: " + name, "lib->TLClose(h)",
                           "CTL::~CTL");
        },
        __FILE__, __LINE__);
}

const TLInfo& CTL::GetTLInfo() const
{
    return m_d->m_info;
}

// The constructor refuses a null handle and nothing clears it later, so this holds for a fully
// built object until its destructor runs.
bool CTL::IsOpen() const
{
    return m_d->m_hTl != nullptr;
}

// The handle is lent: the destructor closes it, so callers must neither close it nor keep it
// beyond this object.
TL_HANDLE CTL::GetHandle() const
{
    return m_d->m_hTl;
}

std::shared_ptr<CGenTLLibrary> CTL::GetGenTLLibrary() const
{
    return m_d->m_library;
}

// A plain pointer into the record; it must not be used after this module is gone.
CGenTLPort* CTL::GetPort() const
{
    return m_d->m_port.get();
}

GenApi::CNodeMapRef CTL::GetNodemap()
{
    return m_d->m_port->GetNodemap();
}

// Error events start before the node map is fetched, so they are already running if GetNodemap
// throws. CTLFactory::OpenDevice calls this for each device it opens, so it can run repeatedly on
// one shared module.
void CTL::EnableEvents()
{
    m_d->m_eventManager->StartErrorEvents();
    m_d->m_eventManager->StartModuleEvents(GetNodemap());
}

void CTL::DisableEvents()
{
    m_d->m_eventManager->StopErrorEvents();
    m_d->m_eventManager->StopModuleEvents();
}

std::string CTL::GetStringTLVersion()
{
    CGenTLLibrary& lib = *m_d->m_library;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    return ReadGenTLText(
        [&](char* buffer, size_t* size) {
            return lib.TLGetInfo(m_d->m_hTl, TL_INFO_VERSION, &type, buffer, size);
        },
        [&](GC_ERROR status, int pass) {
            // Pass 0 asks for the size with a null buffer and the later pass fills the buffer; the
            // branches differ only in the call text given with an error.
            if (pass == 0)
                CheckGenTLCall(
                    status, lib, "Failed retrieving TL version: ",
                    "m_d->m_library->TLGetInfo(m_d->m_hTl, GenICam_GenTL::Client::TL_INFO_VERSION, "
                    "&type, nullptr, &bytes)",
                    "CTL::GetStringTLVersion");
            else
                CheckGenTLCall(
                    status, lib, "Failed retrieving TL version: ",
                    "m_d->m_library->TLGetInfo(m_d->m_hTl, GenICam_GenTL::Client::TL_INFO_VERSION, "
                    "&type, &version[0], &bytes)",
                    "CTL::GetStringTLVersion");
        });
}

std::string CTL::GetTLVendor()
{
    CGenTLLibrary& lib = *m_d->m_library;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    return ReadGenTLText(
        [&](char* buffer, size_t* size) {
            return lib.TLGetInfo(m_d->m_hTl, TL_INFO_VENDOR, &type, buffer, size);
        },
        [&](GC_ERROR status, int pass) {
            if (pass == 0)
                CheckGenTLCall(status, lib, "Failed retrieving TL vendor: ",
                               "m_d->m_library->TLGetInfo(m_d->m_hTl, GenICam_GenTL::Client::TL_INFO_VENDOR, "
                               "&type, nullptr, &bytes)",
                               "CTL::GetTLVendor");
            else
                CheckGenTLCall(status, lib, "Failed retrieving TL vendor: ",
                               "m_d->m_library->TLGetInfo(m_d->m_hTl, GenICam_GenTL::Client::TL_INFO_VENDOR, "
                               "&type, &vendor[0], &bytes)",
                               "CTL::GetTLVendor");
        });
}

uint32_t CTL::GetTLVersion()
{
    std::vector<std::string> parts;
    Split(GetStringTLVersion(), parts, ".");
    // Zero therefore also means that the version text did not have four parts.
    if (parts.size() != 4)
        return 0;
    uint32_t version = 0;
    const int shifts[4] = {24, 16, 8, 0};
    for (size_t i = 0; i < 4; ++i) // parts above 0xFF carry into the next byte up, as added words do
        version += static_cast<uint32_t>(std::stoi(parts[i], nullptr, 16)) << shifts[i];
    return version;
}

// A failure of the update or of the count is thrown; a failure to read a single interface is
// returned, so the caller can report it and still use the rest. The lock is held across the
// producer calls, so readers of the list wait until it is complete.
std::vector<std::exception_ptr> CTL::UpdateInterfaceList()
{
    std::vector<std::exception_ptr> unreadable;
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    CGenTLLibrary& lib = *m_d->m_library;
    const TL_HANDLE hTl = m_d->m_hTl;
    bool8_t fChanged = 0;
    GC_ERROR status = lib.TLUpdateInterfaceList(hTl, &fChanged, 0);
    CheckGenTLCall(status, lib, "Failed updating interface list: ",
                   "m_d->m_library->TLUpdateInterfaceList(m_d->m_hTl, &fChanged, 0)",
                   "CTL::UpdateInterfaceList");
    // An empty list is read even when the producer reports no change, which covers the first call.
    if (!m_d->m_interfaces.empty() && !fChanged)
        return unreadable;
    // If a check below throws, the list stays empty, and the test above makes the next call read
    // it again.
    m_d->m_interfaces.clear();
    uint32_t ChildrenCount = 0;
    status = lib.TLGetNumInterfaces(hTl, &ChildrenCount);
    CheckGenTLCall(status, lib, "Failed retrieving number of interfaces available: ",
                   "m_d->m_library->TLGetNumInterfaces(m_d->m_hTl, &ChildrenCount)",
                   "CTL::UpdateInterfaceList");
    // The count is the producer's own answer and sets the length of the loop, so it is checked
    // before use.
    CheckProducerListCount(ChildrenCount, "interfaces", "CTL::UpdateInterfaceList");
    for (uint32_t i = 0; i < ChildrenCount; ++i) {
        // Each interface is read alone: one the producer cannot describe is left out, the others listed.
        try {
            const std::string id = ReadGenTLText(
                [&](char* buffer, size_t* size) { return lib.TLGetInterfaceID(hTl, i, buffer, size); },
                [&](GC_ERROR s, int pass) {
                    if (pass == 0)
                        CheckGenTLCall(s, lib, "Failed retrieving Interface ID: ",
                                       "m_d->m_library->TLGetInterfaceID(m_d->m_hTl, i, 0, &bytes)",
                                       "CTL::UpdateInterfaceList");
                    else
                        CheckGenTLCall(s, lib, "Failed retrieving Interface ID: ",
                                       "m_d->m_library->TLGetInterfaceID(m_d->m_hTl, i, id.data(), &bytes)",
                                       "CTL::UpdateInterfaceList");
                });
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            const std::string name = ReadGenTLText(
                [&](char* buffer, size_t* size) {
                    return lib.TLGetInterfaceInfo(hTl, id.c_str(), INTERFACE_INFO_DISPLAYNAME, &type, buffer,
                                                  size);
                },
                [&](GC_ERROR s, int pass) {
                    if (pass == 0)
                        CheckGenTLCall(s, lib, "Failed retrieving Interface Display Name: ",
                                       "m_d->m_library->TLGetInterfaceInfo(m_d->m_hTl, id.data(), "
                                       "GC::INTERFACE_INFO_DISPLAYNAME, &type, 0, &bytes)",
                                       "CTL::UpdateInterfaceList");
                    else
                        CheckGenTLCall(s, lib, "Failed retrieving Interface Display Name: ",
                                       "m_d->m_library->TLGetInterfaceInfo(m_d->m_hTl, id.data(), "
                                       "GC::INTERFACE_INFO_DISPLAYNAME, &type, name.data(), &bytes)",
                                       "CTL::UpdateInterfaceList");
                });
            // The first producer-specific command: the maker's producer answers the board identifier.
            // A producer without it leaves the value 0; its status plays no part.
            int32_t custom = 0;
            // Passed in as the room available in bytes; the producer may overwrite it with the
            // size it wrote.
            size_t size = sizeof custom;
            lib.TLGetInterfaceInfo(hTl, id.c_str(), INTERFACE_INFO_CMD(1000), &type, &custom, &size);
            // Positions can differ from the producer's indices: if the second of three interfaces
            // is unreadable, the third is stored at index 1.
            m_d->m_interfaces.emplace_back(id, name, custom);
        } catch (...) {
            unreadable.push_back(std::current_exception());
        }
    }
    return unreadable;
}

uint64_t CTL::GetNumInterfaces()
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    return m_d->m_interfaces.size();
}

// Returns a copy, so the result outlives a later rebuild. The list may shrink between
// GetNumInterfaces and this call, so callers must expect the exception even for an index below the
// count they read.
IntInfo CTL::GetInterfaceInfo(uint64_t index)
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    if (m_d->m_interfaces.empty() || index >= m_d->m_interfaces.size())
        VHL_THROW_AT(OutOfRangeException, "CTL::GetInterfaceInfo", "Requested IntInfo does not exist.");
    return m_d->m_interfaces[static_cast<size_t>(index)];
}

// The function runs only when the registry has no open interface for this entry; otherwise the
// open one is shared. The entry is not looked up in the current list, so one from before a rebuild
// goes to the producer as it is.
std::shared_ptr<CInterface> CTL::OpenInterface(const IntInfo& info)
{
    return m_d->m_openInterfaces->Acquire(info, [&] {
        CGenTLLibrary& lib = *m_d->m_library;
        IF_HANDLE hIf = nullptr;
        GC_ERROR status = lib.TLOpenInterface(m_d->m_hTl, info.GetId().c_str(), &hIf);
        CheckGenTLCall(status, lib, "Failed opening Interface: ",
                       "m_d->m_library->TLOpenInterface(m_d->m_hTl, info.GetId().c_str(), &hIf)",
                       "CTL::OpenInterface");
        // Until the CInterface exists nothing owns the new handle, so a failed construction has to
        // close it here.
        return BuildOrClose([&] { return std::make_shared<CInterface>(info, hIf, m_d->m_library); },
                            [&] {
                                GC_ERROR closeStatus = lib.IFClose(hIf);
                                CheckGenTLCall(closeStatus, lib,
                                               "Failed closing GenTL Interface: " +
                                                   m_d->m_info.GetDisplayName(),
                                               "m_d->m_library->IFClose(hIf)", "CTL::OpenInterface");
                            },
                            __FILE__, __LINE__);
    });
}

void CTL::InterfaceClosed(const IntInfo& info)
{
    // Only an entry the registry does not know is an error; the other outcomes, which TLClosed
    // tells apart by its return value, pass silently here.
    if (m_d->m_openInterfaces->Forget(info) == SharedModules<IntInfo, CInterface>::Forgotten::Unknown)
        VHL_THROW_AT(OutOfRangeException, "CTL::InterfaceClosed", "Unknown InfInfo.");
}
