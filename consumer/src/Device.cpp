// The device module wrapper.
#include "Device.h"

#include "CheckGenTLCall.h"
#include "GenTLEventManager.h"
#include "GenTLPort.h"
#include "ProducerLimits.h"
#include "Stream.h"
#include "TextQuery.h"
#include "ThrowSite.h"
#include "VHLExceptions.h"
#include "WrapperClose.h"

#include <mutex>

using namespace GenTL;

// Holds one opened producer device from construction until the destructor gives the handle back
// with DevClose. Queries pass that handle to the shared library, and CheckGenTLCall turns a failed
// status into an exception. The module's own port and the event manager are made at once; the
// remote-device port is fetched on first request and then kept. Streams are opened by index, which
// is first translated into the producer's identifier. Closing must drop the event manager and the
// ports before the handle they work on.
class CDevice::CImpl {
public:
    // The event manager goes first, because module events are delivered into the node map reached
    // through m_port. Spelling the order out keeps it when members are rearranged; the library
    // reference outlasts all three.
    ~CImpl()
    {
        m_eventManager.reset();
        m_remotePort.reset();
        m_port.reset();
    }

    std::shared_ptr<CGenTLLibrary> m_library;
    DevInfo m_info;
    DEV_HANDLE m_hDev = nullptr;
    std::shared_ptr<CGenTLPort> m_port;
    // Guards m_remotePort, which once made stays until the module closes.
    std::mutex m_remotePortMutex;
    std::shared_ptr<CGenTLPort> m_remotePort;
    std::shared_ptr<CGenTLEventManager> m_eventManager;
};

// If anything here throws, ~CDevice does not run, so the handle stays the caller's to close until
// construction has finished.
CDevice::CDevice(const DevInfo& info, DEV_HANDLE hDev, std::shared_ptr<CGenTLLibrary> library)
    : m_d(std::make_unique<CImpl>())
{
    // A producer that answers success with no handle: the caller closes what it got.
    if (hDev == nullptr)
        VHL_THROW_AT(InvalidParameterException, "CDevice::CDevice", "Null Device handle.");
    // The parameter is empty after this move, so the lines below must use m_library.
    m_d->m_library = std::move(library);
    m_d->m_hDev = hDev;
    // Must precede the event manager, which takes its display name from m_info.
    m_d->m_info = info;
    m_d->m_port = std::make_shared<CGenTLPort>(m_d->m_library, hDev);
    m_d->m_eventManager =
        std::make_shared<CGenTLEventManager>(m_d->m_library, hDev, m_d->m_info.GetDisplayName(), 1000);
}

CDevice::~CDevice()
{
    // The interface's registry forgets this module as it closes it.
    CloseModuleGuarded(
        *m_d->m_eventManager,
        [&] {
            // Name, library and handle are copied out because the reset below destroys the state
            // holding them. The library copy also keeps the library object alive for DevClose and
            // for checking its status.
            const std::string name = m_d->m_info.GetDisplayName();
            std::shared_ptr<CGenTLLibrary> lib = m_d->m_library;
            DEV_HANDLE h = m_d->m_hDev;
            // Drops the event manager and the ports while the handle is still open.
            m_d.reset();
            GC_ERROR status = lib->DevClose(h);
            CheckGenTLCall(status, *lib, "Failed closing GenTL Device: " + name, "lib->DevClose(h)",
                           "CDevice::~CDevice");
        },
        __FILE__, __LINE__);
}

const DevInfo& CDevice::GetDevInfo() const
{
    return m_d->m_info;
}

DEV_HANDLE CDevice::GetHandle() const
{
    return m_d->m_hDev;
}

std::shared_ptr<CGenTLLibrary> CDevice::GetGenTLLibrary() const
{
    return m_d->m_library;
}

CGenTLPort* CDevice::GetPort() const
{
    // The pointer is borrowed: the device keeps the port until it closes.
    return m_d->m_port.get();
}

GenApi::CNodeMapRef CDevice::GetNodemap()
{
    return m_d->m_port->GetNodemap();
}

CGenTLPort* CDevice::GetRDevPort()
{
    // The producer is asked under the lock: holders asking at once would each get a port object of
    // their own, and the one replaced would be freed under its holder.
    std::lock_guard<std::mutex> lock(m_d->m_remotePortMutex);
    if (m_d->m_remotePort)
        return m_d->m_remotePort.get();
    CGenTLLibrary& lib = *m_d->m_library;
    PORT_HANDLE hRDevPort = nullptr;
    GC_ERROR status = lib.DevGetPort(m_d->m_hDev, &hRDevPort);
    // A failure throws before m_remotePort is set, so the next call asks the producer again.
    CheckGenTLCall(status, lib,
                   "Failed retrieving Remote Device nodemap for Device " + m_d->m_info.GetDisplayName(),
                   "m_d->m_library->DevGetPort(m_d->m_hDev, &hRDevPort)", "CDevice::GetRDevPort");
    // The remote-device port belongs to the device module: never closed here.
    m_d->m_remotePort = std::make_shared<CGenTLPort>(m_d->m_library, hRDevPort);
    return m_d->m_remotePort.get();
}

GenApi::CNodeMapRef CDevice::GetRemoteNodemap()
{
    // The lock is already released here, but the pointer stays good because the port is not
    // replaced before the device closes.
    return GetRDevPort()->GetNodemap();
}

// Finds out by trying: success leaves the port cached for later calls, while any exception counts
// as no remote device and is not remembered.
bool CDevice::HasRemoteDevice()
{
    try {
        GetRDevPort();
        return true;
    } catch (...) {
        return false;
    }
}

int32_t CDevice::GetAccessStatus()
{
    CGenTLLibrary& lib = *m_d->m_library;
    INFO_DATATYPE type = INFO_DATATYPE_INT32;
    int32_t flag = 0;
    // Goes in as the capacity of flag, 4 bytes for an int32_t.
    size_t size = sizeof flag;
    GC_ERROR status = lib.DevGetInfo(m_d->m_hDev, DEVICE_INFO_ACCESS_STATUS, &type, &flag, &size);
    CheckGenTLCall(
        status, lib, "Failed retrieving GenTL Device access flag: " + m_d->m_info.GetDisplayName(),
        "m_d->m_library->DevGetInfo(m_d->m_hDev, GC::DEVICE_INFO_ACCESS_STATUS, &type, &flag, &size)",
        "CDevice::GetAccessStatus");
    return flag;
}

uint32_t CDevice::GetStreamCount()
{
    CGenTLLibrary& lib = *m_d->m_library;
    uint32_t count = 0;
    GC_ERROR status = lib.DevGetNumDataStreams(m_d->m_hDev, &count);
    CheckGenTLCall(status, lib, "Failed retrieving stream count: " + m_d->m_info.GetDisplayName(),
                   "m_d->m_library->DevGetNumDataStreams(m_d->m_hDev, &count)", "CDevice::GetStreamCount");
    // Comes after the status check, since a count from a failed call means nothing.
    CheckProducerListCount(count, "data streams", "CDevice::GetStreamCount");
    return count;
}

std::string CDevice::GetStreamID(uint32_t index)
{
    CGenTLLibrary& lib = *m_d->m_library;
    // Pass 0 asks for the length without a buffer and a later pass fetches the text, so the pass
    // number selects which call an error names. The index is not compared with the stream count
    // here; refusing a bad one is left to the producer.
    return ReadGenTLText(
        [&](char* buffer, size_t* size) { return lib.DevGetDataStreamID(m_d->m_hDev, index, buffer, size); },
        [&](GC_ERROR s, int pass) {
            if (pass == 0)
                CheckGenTLCall(s, lib, "Failed retrieving ID of stream #" + std::to_string(index),
                               "m_d->m_library->DevGetDataStreamID(m_d->m_hDev, index, nullptr, &bytes)",
                               "CDevice::GetStreamID");
            else
                CheckGenTLCall(
                    s, lib, "Failed retrieving ID of stream #" + std::to_string(index),
                    "m_d->m_library->DevGetDataStreamID(m_d->m_hDev, index, id_tmp.data(), &bytes)",
                    "CDevice::GetStreamID");
        });
}

std::unique_ptr<CStream> CDevice::OpenStream(uint32_t index)
{
    const std::string id = GetStreamID(index);
    CGenTLLibrary& lib = *m_d->m_library;
    DS_HANDLE hStream = nullptr;
    GC_ERROR status = lib.DevOpenDataStream(m_d->m_hDev, id.c_str(), &hStream);
    CheckGenTLCall(status, lib, "Failed opening GenTL Stream #" + std::to_string(index) + " ID = " + id,
                   "m_d->m_library->DevOpenDataStream(m_d->m_hDev, id.c_str(), &hStream)",
                   "CDevice::OpenStream");
    // The open handle has no owner until the CStream exists, so a failed construction closes it
    // through the second function. The stream receives this device as a plain pointer, so the
    // device must outlive it.
    return BuildOrClose([&] { return std::make_unique<CStream>(index, hStream, this, m_d->m_library); },
                        [&] {
                            GC_ERROR closeStatus = lib.DSClose(hStream);
                            CheckGenTLCall(closeStatus, lib, "Failed closing GenTL DataStream: ",
                                           "m_d->m_library->DSClose(hStream)", "CDevice::OpenStream");
                        },
                        __FILE__, __LINE__);
}

void CDevice::EnableEvents()
{
    m_d->m_eventManager->StartErrorEvents();
    m_d->m_eventManager->StartModuleEvents(GetNodemap());
}

void CDevice::DisableEvents()
{
    m_d->m_eventManager->StopErrorEvents();
    m_d->m_eventManager->StopModuleEvents();
}
