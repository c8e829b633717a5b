// The producer factory's walk over the module tree into the device list, and the opening of one
// listed device with its whole module chain.
#include "CheckGenTLCall.h"
#include "Device.h"
#include "Interface.h"
#include "ReportError.h"
#include "SlowOperation.h"
#include "TL.h"
#include "TLFactory.h"
#include "TLFactoryImpl.h"
#include "VHLException.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

using namespace GenTL;

namespace {

// A guarded step of the walk failed: the error sink learns what, and the walk goes on.
void ReportWalkFailure(const char* message, const std::string& source)
{
    ReportQualifiedError(QualifyCurrentException(message, "Unknown error.", source));
}

bool AbortRequested(const CSlowOperation& slow)
{
    return slow.m_abortRequested.load();
}

// The device opened for the walk: with control access, else read-only; null when both are refused
// with an exception of the family (a device held by another process, say). Held only while the walk
// reads its streams: an application's open of other flags waits for that.
std::shared_ptr<CDevice> OpenForWalk(CInterface& iface, const DevInfo& info)
{
    try {
        return iface.OpenDeviceBriefly(info, DEVICE_ACCESS_CONTROL);
    } catch (const Varnholt::CVHLException&) {
    }
    try {
        return iface.OpenDeviceBriefly(info, DEVICE_ACCESS_READONLY);
    } catch (const Varnholt::CVHLException&) {
        return nullptr;
    }
}

enum class DeviceRead { Listed, Skipped, Aborted };

// The device entered into the name table, opened briefly and its streams' identifiers read (and entered);
// Skipped when neither access opens it.
DeviceRead ReadDevice(CInterface& iface, const DevInfo& info, ModuleNameTable& names,
                      const CSlowOperation& slow, std::vector<std::string>& streamIds)
{
    names.Add(ModuleNameTable::Device, info.GetDisplayName());
    std::shared_ptr<CDevice> device = OpenForWalk(iface, info);
    if (!device)
        return DeviceRead::Skipped;
    const uint32_t numStreams = device->GetStreamCount();
    for (uint32_t s = 0; s < numStreams; ++s) {
        if (AbortRequested(slow))
            return DeviceRead::Aborted;
        streamIds.push_back(device->GetStreamID(s));
        names.Add(ModuleNameTable::Stream, streamIds.back());
    }
    return DeviceRead::Listed;
}

bool SameDevice(const DeviceLocation& a, const DeviceLocation& b)
{
    return a.tlInfo == b.tlInfo && a.intInfo == b.intInfo && a.devInfo == b.devInfo;
}

// The devices found, in the order found, except that those listed before keep their old order
// among the places they take: an index names the same device from one refresh to the next. A
// producer may list the devices it has open first, and which are open depends on what other
// threads do meanwhile. New devices stay where the producer puts them.
std::list<DeviceLocation> InListedOrder(const std::list<DeviceLocation>& listed,
                                        std::list<DeviceLocation> found)
{
    std::vector<DeviceLocation> devices(std::make_move_iterator(found.begin()),
                                        std::make_move_iterator(found.end()));
    std::vector<std::pair<size_t, size_t>> known; // (old index, place now)
    for (size_t place = 0; place < devices.size(); ++place) {
        size_t old = 0;
        for (const DeviceLocation& location : listed) {
            if (SameDevice(location, devices[place])) {
                known.emplace_back(old, place);
                break;
            }
            ++old;
        }
    }
    std::vector<size_t> places;
    for (const auto& entry : known)
        places.push_back(entry.second);
    std::sort(known.begin(), known.end());
    std::vector<DeviceLocation> moved;
    for (const auto& entry : known)
        moved.push_back(devices[entry.second]);
    for (size_t i = 0; i < places.size(); ++i)
        devices[places[i]] = std::move(moved[i]);
    return std::list<DeviceLocation>(std::make_move_iterator(devices.begin()),
                                     std::make_move_iterator(devices.end()));
}

} // namespace

void CTLFactory::UpdateDeviceList()
{
    const std::shared_ptr<CSlowOperation> slow = CSlowOperation::GetInstance();
    ModuleNameTable& names = m_d->m_moduleNames;
    names.Clear();
    UpdateProducerList();
    const uint32_t numTls = GetNumTLs();
    std::list<DeviceLocation> found;

    for (uint32_t t = 0; t < numTls; ++t) {
        if (AbortRequested(*slow))
            return;
        const TLInfo tlInfo = GetTLInfo(t);
        names.Add(ModuleNameTable::Producer, tlInfo.GetDisplayName());
        std::shared_ptr<CTL> tl;
        uint64_t numInterfaces = 0;
        try {
            // The system module has no lock of its own: the factory's serialises its callers.
            std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
            tl = OpenTL(tlInfo);
            tl->UpdateInterfaceList();
            numInterfaces = tl->GetNumInterfaces();
        } catch (...) {
            ReportWalkFailure("Error opening GenTL Producer and enumerating its Interfaces.",
                              tlInfo.GetDisplayName());
            continue;
        }
        for (uint64_t i = 0; i < numInterfaces; ++i) {
            if (AbortRequested(*slow))
                return;
            IntInfo intInfo;
            std::shared_ptr<CInterface> iface;
            uint64_t numDevices = 0;
            bool infoRead = false;
            try {
                {
                    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
                    intInfo = tl->GetInterfaceInfo(i);
                }
                infoRead = true;
                names.Add(ModuleNameTable::Interface, intInfo.GetDisplayName());
                {
                    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
                    iface = tl->OpenInterface(intInfo);
                }
                iface->UpdateDeviceList();
                numDevices = iface->GetNumDevices();
            } catch (...) {
                // An interface whose information cannot be read is named by its producer.
                ReportWalkFailure("Error opening Interface and enumerating its Devices.",
                                  infoRead ? intInfo.GetDisplayName() : tlInfo.GetDisplayName());
                continue;
            }
            for (uint64_t d = 0; d < numDevices; ++d) {
                if (AbortRequested(*slow))
                    return;
                DevInfo devInfo;
                std::vector<std::string> streamIds;
                DeviceRead read = DeviceRead::Skipped;
                try {
                    devInfo = iface->GetDeviceInfo(d);
                } catch (...) {
                    ReportWalkFailure("Error opening Device and enumerating its Data Streams.",
                                      intInfo.GetDisplayName());
                    continue;
                }
                // One device that cannot be read is reported and left out; the others are listed.
                try {
                    read = ReadDevice(*iface, devInfo, names, *slow, streamIds);
                } catch (...) {
                    ReportWalkFailure("Error opening Device and enumerating its Data Streams.",
                                      devInfo.GetDisplayName());
                    continue;
                }
                if (read == DeviceRead::Aborted)
                    return;
                if (read == DeviceRead::Listed)
                    found.emplace_back(tlInfo, intInfo, devInfo, streamIds);
            }
        }
    }

    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    m_d->m_devices = InListedOrder(m_d->m_devices, std::move(found));
}

std::list<DeviceLocation> CTLFactory::GetDeviceList() const
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    return m_d->m_devices;
}

uint32_t CTLFactory::GetNumDevices() const
{
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    return static_cast<uint32_t>(m_d->m_devices.size());
}

std::unique_ptr<CDeviceW> CTLFactory::OpenDevice(const DeviceLocation& location, uint32_t accessFlags)
{
    std::shared_ptr<CTL> tl;
    std::shared_ptr<CInterface> iface;
    {
        std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
        tl = OpenTL(location.tlInfo);
        iface = tl->OpenInterface(location.intInfo);
    }
    // Outside the factory's lock, which a list refresh takes between its steps: the open may wait for
    // the refresh to let go of the device. The interface guards its devices itself.
    std::shared_ptr<CDevice> device = iface->OpenDevice(location.devInfo, static_cast<int32_t>(accessFlags));
    std::lock_guard<std::recursive_mutex> lock(m_d->m_mutex);
    tl->EnableEvents();
    iface->StartEvents();
    device->EnableEvents();
    return std::make_unique<CDeviceW>(location, std::move(tl), std::move(iface), std::move(device));
}
