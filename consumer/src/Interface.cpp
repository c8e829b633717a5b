// The interface module wrapper.
#include "Interface.h"

#include "CheckGenTLCall.h"
#include "Device.h"
#include "GenTLEventManager.h"
#include "GenTLPort.h"
#include "ProducerLimits.h"
#include "SharedModules.h"
#include "TextQuery.h"
#include "ThrowSite.h"
#include "VHLExceptions.h"
#include "WrapperClose.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

using namespace GenTL;

namespace {

// GenTL ranks its standard access flags: read-only below control below exclusive. A flag from
// DEVICE_ACCESS_CUSTOM_ID up means what its producer makes of it, so it has no place in that order.
bool IsRanked(int32_t flags)
{
    return static_cast<uint32_t>(flags) < DEVICE_ACCESS_CUSTOM_ID;
}

// The access each device was last opened with, and the list refreshes that hold it: a refresh
// opens each device for a moment itself, and an application's open must not depend on whether one
// happens to be under way.
struct DeviceAccess {
    struct State {
        int32_t flags = 0;
        int refreshes = 0; // refresh holds of the open device
        int waiting = 0;   // opens of other flags waiting for those holds to end
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::map<DevInfo, State> devices; // entries stay: their references are kept across waits
};

} // namespace

class CInterface::CImpl {
public:
    ~CImpl()
    {
        m_eventManager.reset();
        m_port.reset();
        m_openDevices.reset();
        m_devices.clear();
    }

    std::shared_ptr<CDevice> OpenDevice(const DevInfo& info, int32_t flags, bool refresh);

    std::shared_ptr<CGenTLLibrary> m_library;
    IntInfo m_info;
    // Guards the device list.
    std::recursive_mutex m_mutex;
    std::vector<DevInfo> m_devices;
    // Devices are let go on any thread; each closes under this registry's lock.
    std::shared_ptr<SharedModules<DevInfo, CDevice>> m_openDevices =
        std::make_shared<SharedModules<DevInfo, CDevice>>();
    // Its lock comes before the registry's; shared with the refreshes' holds, whose release may come
    // after this record is gone.
    std::shared_ptr<DeviceAccess> m_access = std::make_shared<DeviceAccess>();
    IF_HANDLE m_hIf = nullptr;
    std::shared_ptr<CGenTLPort> m_port;
    std::shared_ptr<CGenTLEventManager> m_eventManager;
};

CInterface::CInterface(const IntInfo& info, IF_HANDLE hIf, std::shared_ptr<CGenTLLibrary> library)
    : m_d(std::make_unique<CImpl>())
{
    // A producer that answers success with no handle: the caller closes what it got.
    if (hIf == nullptr)
        VHL_THROW_AT(InvalidParameterException, "CInterface::CInterface", "Null Interface handle.");
    m_d->m_library = std::move(library);
    m_d->m_hIf = hIf;
    m_d->m_info = info;
    m_d->m_port = std::make_shared<CGenTLPort>(m_d->m_library, hIf);
    m_d->m_eventManager =
        std::make_shared<CGenTLEventManager>(m_d->m_library, hIf, m_d->m_info.GetDisplayName());
}

CInterface::~CInterface()
{
    // The system module's registry forgets this module as it closes it.
    CloseModuleGuarded(
        *m_d->m_eventManager,
        [&] {
            const std::string name = m_d->m_info.GetDisplayName();
            std::shared_ptr<CGenTLLibrary> lib = m_d->m_library;
            IF_HANDLE h = m_d->m_hIf;
            m_d.reset();
            GC_ERROR status = lib->IFClose(h);
            CheckGenTLCall(status, *lib, "Failed closing GenTL Interface: " + name, "lib->IFClose(h)",
                           "CInterface::~CInterface");
        },
        __FILE__, __LINE__);
}

std::vector<std::exception_ptr> CInterface::UpdateDeviceList()
{
    std::vector<std::exception_ptr> unreadable;
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    CGenTLLibrary& lib = *m_d->m_library;
    const IF_HANDLE hIf = m_d->m_hIf;
    bool8_t fChanged = 0;
    GC_ERROR status = lib.IFUpdateDeviceList(hIf, &fChanged, 0);
    CheckGenTLCall(status, lib, "Failed updating device list: ",
                   "m_d->m_library->IFUpdateDeviceList(m_d->m_hIf, &fChanged, 0)",
                   "CInterface::UpdateDeviceList");
    if (!m_d->m_devices.empty() && !fChanged)
        return unreadable;
    m_d->m_devices.clear();
    uint32_t ChildrenCount = 0;
    status = lib.IFGetNumDevices(hIf, &ChildrenCount);
    CheckGenTLCall(status, lib, "Failed retrieving number of devices available: ",
                   "m_d->m_library->IFGetNumDevices(m_d->m_hIf, &ChildrenCount)",
                   "CInterface::UpdateDeviceList");
    CheckProducerListCount(ChildrenCount, "devices", "CInterface::UpdateDeviceList");
    for (uint32_t i = 0; i < ChildrenCount; ++i) {
        // Each device is read alone: one the producer cannot describe is left out, the others listed.
        try {
            const std::string id = ReadGenTLText(
                [&](char* buffer, size_t* size) { return lib.IFGetDeviceID(hIf, i, buffer, size); },
                [&](GC_ERROR s, int pass) {
                    if (pass == 0)
                        CheckGenTLCall(s, lib, "Failed retrieving Device ID: ",
                                       "m_d->m_library->IFGetDeviceID(m_d->m_hIf, i, 0, &bytes)",
                                       "CInterface::UpdateDeviceList");
                    else
                        CheckGenTLCall(s, lib, "Failed retrieving Device ID: ",
                                       "m_d->m_library->IFGetDeviceID(m_d->m_hIf, i, id.data(), &bytes)",
                                       "CInterface::UpdateDeviceList");
                });
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            const std::string name = ReadGenTLText(
                [&](char* buffer, size_t* size) {
                    return lib.IFGetDeviceInfo(hIf, id.c_str(), DEVICE_INFO_DISPLAYNAME, &type, buffer, size);
                },
                [&](GC_ERROR s, int pass) {
                    if (pass == 0)
                        CheckGenTLCall(s, lib, "Failed retrieving Device Display Name: ",
                                       "m_d->m_library->IFGetDeviceInfo(m_d->m_hIf, id.data(), "
                                       "GC::DEVICE_INFO_DISPLAYNAME, &type, 0, &bytes)",
                                       "CInterface::UpdateDeviceList");
                    else
                        CheckGenTLCall(s, lib, "Failed retrieving Device Display Name: ",
                                       "m_d->m_library->IFGetDeviceInfo(m_d->m_hIf, id.data(), "
                                       "GC::DEVICE_INFO_DISPLAYNAME, &type, name.data(), &bytes)",
                                       "CInterface::UpdateDeviceList");
                });
            // The first producer-specific command; a producer without it leaves 0.
            int32_t custom = 0;
            size_t size = sizeof custom;
            lib.IFGetDeviceInfo(hIf, id.c_str(), DEVICE_INFO_CMD(1000), &type, &custom, &size);
            m_d->m_devices.emplace_back(id, name, custom);
        } catch (...) {
            unreadable.push_back(std::current_exception());
        }
    }
    return unreadable;
}

uint64_t CInterface::GetNumDevices()
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    return m_d->m_devices.size();
}

DevInfo CInterface::GetDeviceInfo(uint64_t index)
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    if (index >= m_d->m_devices.size())
        VHL_THROW_AT(OutOfRangeException, "CInterface::GetDeviceInfo", "Requested DevInfo does not exist.");
    return m_d->m_devices[static_cast<size_t>(index)];
}

std::shared_ptr<CDevice> CInterface::OpenDevice(const DevInfo& info, int32_t eDeviceAccessFlag)
{
    return m_d->OpenDevice(info, eDeviceAccessFlag, false);
}

std::shared_ptr<CDevice> CInterface::OpenDeviceBriefly(const DevInfo& info, int32_t eDeviceAccessFlag)
{
    return m_d->OpenDevice(info, eDeviceAccessFlag, true);
}

std::shared_ptr<CDevice> CInterface::CImpl::OpenDevice(const DevInfo& info, int32_t flags, bool refresh)
{
    DeviceAccess& access = *m_access;
    std::unique_lock<std::mutex> lock(access.mutex);
    DeviceAccess::State& state = access.devices[info];
    if (refresh) {
        // An open already waiting goes first: refreshes one after another would keep it waiting.
        access.changed.wait(lock, [&] { return state.waiting == 0; });
    } else if (state.refreshes > 0 && state.flags != flags) {
        // Shared, the refresh's module would answer with the refresh's access; compared, it would
        // refuse an open that finds the device free a moment later. The hold ends after a few
        // questions to the producer, and nothing waits while holding one.
        ++state.waiting;
        access.changed.wait(lock, [&] { return state.refreshes == 0; });
        --state.waiting;
        access.changed.notify_all();
    }
    std::shared_ptr<CDevice> device = m_openDevices->Acquire(info, [&] {
        CGenTLLibrary& lib = *m_library;
        DEV_HANDLE hDev = nullptr;
        GC_ERROR status =
            lib.IFOpenDevice(m_hIf, info.GetId().c_str(), static_cast<DEVICE_ACCESS_FLAGS>(flags), &hDev);
        CheckGenTLCall(
            status, lib, "Failed opening Device: ",
            "m_d->m_library->IFOpenDevice(m_d->m_hIf, info.GetId().c_str(), eDeviceAccessFlag, &hDev)",
            "CInterface::OpenDevice");
        auto built = BuildOrClose([&] { return std::make_shared<CDevice>(info, hDev, m_library); },
                                  [&] {
                                      GC_ERROR closeStatus = lib.DevClose(hDev);
                                      CheckGenTLCall(closeStatus, lib,
                                                     "Failed closing GenTL Device: " + m_info.GetDisplayName(),
                                                     "m_d->m_library->DevClose(hDev)", "CInterface::OpenDevice");
                                  },
                                  __FILE__, __LINE__);
        state.flags = flags;
        return built;
    });
    // A module the producer opened read-only must not serve an open for control.
    if (IsRanked(flags) && IsRanked(state.flags) && flags > state.flags)
        VHL_THROW_AT(AccessDeniedException, "CInterface::OpenDevice",
                     "Device " + info.GetDisplayName() + " is already open with less access than asked for.");
    if (!refresh)
        return device;
    ++state.refreshes;
    lock.unlock();
    // The hold counts until the refresh's reference has gone, and with it the module when it was the
    // last: a waiting open then opens anew.
    std::shared_ptr<DeviceAccess> shared = m_access;
    return std::shared_ptr<CDevice>(device.get(), [device, shared, info](CDevice*) mutable {
        device.reset();
        std::lock_guard<std::mutex> lock(shared->mutex);
        --shared->devices[info].refreshes;
        shared->changed.notify_all();
    });
}

void CInterface::DeviceClosed(const DevInfo& info)
{
    if (m_d->m_openDevices->Forget(info) == SharedModules<DevInfo, CDevice>::Forgotten::Unknown)
        VHL_THROW_AT(OutOfRangeException, "CInterface::DeviceClosed", "Unknown DevInfo.");
}

std::string CInterface::GetDeviceTLType(const DevInfo& info)
{
    CGenTLLibrary& lib = *m_d->m_library;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    return ReadGenTLText(
        [&](char* buffer, size_t* size) {
            return lib.IFGetDeviceInfo(m_d->m_hIf, info.GetId().c_str(), DEVICE_INFO_TLTYPE, &type, buffer,
                                       size);
        },
        [&](GC_ERROR s, int pass) {
            if (pass == 0)
                CheckGenTLCall(s, lib, "Failed retrieving Device TL Type: ",
                               "m_d->m_library->IFGetDeviceInfo(m_d->m_hIf, info.GetId().c_str(), "
                               "GC::DEVICE_INFO_TLTYPE, &type, nullptr, &bytes)",
                               "CInterface::GetDeviceTLType");
            else
                CheckGenTLCall(s, lib, "Failed retrieving Device TL Type: ",
                               "m_d->m_library->IFGetDeviceInfo(m_d->m_hIf, info.GetId().c_str(), "
                               "GC::DEVICE_INFO_TLTYPE, &type, tlType.data(), &bytes)",
                               "CInterface::GetDeviceTLType");
        });
}

const IntInfo& CInterface::GetIntInfo() const
{
    return m_d->m_info;
}

IF_HANDLE CInterface::GetHandle() const
{
    return m_d->m_hIf;
}

CGenTLPort* CInterface::GetPort() const
{
    return m_d->m_port.get();
}

GenApi::CNodeMapRef CInterface::GetNodemap()
{
    return m_d->m_port->GetNodemap();
}

void CInterface::StartEvents()
{
    m_d->m_eventManager->StartErrorEvents();
    m_d->m_eventManager->StartModuleEvents(GetNodemap());
}

void CInterface::StopEvents()
{
    m_d->m_eventManager->StopErrorEvents();
    m_d->m_eventManager->StopModuleEvents();
}
