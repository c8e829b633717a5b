// The producer factory's walk over the module tree into the device list, and the opening of one
// listed device with its whole module chain.
#include "CheckGenTLCall.h"
#include "Device.h"
#include "Interface.h"
#include "ProducerWalk.h"
#include "ReportError.h"
#include "SlowOperation.h"
#include "TL.h"
#include "TLFactory.h"
#include "TLFactoryImpl.h"
#include "VHLException.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

using namespace GenTL;

namespace {

// Reports of the walk are made on the walking thread, in the order met, from what the producer's
// thread recorded.
CQualifiedError Qualified(const std::exception_ptr& failure, const char* message, const std::string& source)
{
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return QualifyCurrentException(message, "Unknown error.", source);
    }
}

void RecordFailure(ProducerWalk& walk, const char* message, const std::string& source)
{
    walk.Report(QualifyCurrentException(message, "Unknown error.", source));
}

bool AbortRequested(const CSlowOperation& slow)
{
    return slow.m_abortRequested.load();
}

constexpr const char* kProducerFailed = "Error opening GenTL Producer and enumerating its Interfaces.";
constexpr const char* kInterfaceFailed = "Error opening Interface and enumerating its Devices.";
constexpr const char* kDeviceFailed = "Error opening Device and enumerating its Data Streams.";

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

// The device, opened briefly, with its streams' identifiers; not recorded when neither access opens it.
void WalkDevice(CInterface& iface, const DeviceLocation& place, ProducerWalk& walk,
                const std::atomic<bool>& abort)
{
    const DevInfo& info = place.devInfo;
    walk.Met(ModuleNameTable::Device, info.GetDisplayName());
    const std::string name = info.GetDisplayName();
    std::shared_ptr<CDevice> device =
        walk.Step("opening device " + name, abort, [&] { return OpenForWalk(iface, info); });
    if (!device)
        return;
    std::vector<std::string> streamIds;
    const uint32_t numStreams =
        walk.Step("counting the data streams of " + name, abort, [&] { return device->GetStreamCount(); });
    for (uint32_t s = 0; s < numStreams; ++s) {
        streamIds.push_back(walk.Step("reading the data stream identifiers of " + name, abort,
                                      [&] { return device->GetStreamID(s); }));
        walk.Met(ModuleNameTable::Stream, streamIds.back());
    }
    walk.Step("closing device " + name, abort, [&] { device.reset(); });
    walk.Found(DeviceLocation(place.tlInfo, place.intInfo, info, streamIds));
}

// The interface's devices, each judged alone.
void WalkInterface(CTL& tl, const TLInfo& tlInfo, const IntInfo& intInfo, ProducerWalk& walk,
                   const std::atomic<bool>& abort)
{
    const std::string name = intInfo.GetDisplayName();
    std::shared_ptr<CInterface> iface;
    uint64_t numDevices = 0;
    try {
        iface = walk.Step("opening interface " + name, abort, [&] { return tl.OpenInterface(intInfo); });
        const std::vector<std::exception_ptr> unreadable = walk.Step(
            "updating the device list of " + name, abort, [&] { return iface->UpdateDeviceList(); });
        // A device the producer cannot describe is reported under its interface; the others are listed.
        for (const std::exception_ptr& failure : unreadable)
            walk.Report(Qualified(failure, kDeviceFailed, name));
        numDevices = iface->GetNumDevices();
    } catch (const ProducerWalk::Stopped&) {
        throw;
    } catch (...) {
        RecordFailure(walk, kInterfaceFailed, name);
        return;
    }
    for (uint64_t d = 0; d < numDevices; ++d) {
        DevInfo devInfo;
        try {
            devInfo = iface->GetDeviceInfo(d);
        } catch (...) {
            RecordFailure(walk, kDeviceFailed, name);
            continue;
        }
        // One device that cannot be read is reported and left out; the others are listed.
        try {
            WalkDevice(*iface, DeviceLocation(tlInfo, intInfo, devInfo, {}), walk, abort);
        } catch (const ProducerWalk::Stopped&) {
            throw;
        } catch (...) {
            RecordFailure(walk, kDeviceFailed, devInfo.GetDisplayName());
        }
    }
    walk.Step("closing interface " + name, abort, [&] { iface.reset(); });
}

// On the producer's own thread: its share of the walk, recorded into `walk`. Every call into the
// producer is a step of the walk, timed by the walking thread; the modules are let go here, on this
// thread, also when the walk was given up, so that the producer stays loaded while a call into it runs.
void WalkProducer(CTLFactory& factory, const TLInfo& tlInfo, ProducerWalk& walk,
                  const std::atomic<bool>& abort)
{
    const std::string name = tlInfo.GetDisplayName();
    std::shared_ptr<CTL> tl;
    uint64_t numInterfaces = 0;
    try {
        tl = walk.Step("opening the producer", abort, [&] { return factory.OpenTL(tlInfo); });
        const std::vector<std::exception_ptr> unreadable =
            walk.Step("updating the interface list", abort, [&] { return tl->UpdateInterfaceList(); });
        // An interface the producer cannot describe is reported under its producer; the others are walked.
        for (const std::exception_ptr& failure : unreadable)
            walk.Report(Qualified(failure, kInterfaceFailed, name));
        numInterfaces = tl->GetNumInterfaces();
    } catch (const ProducerWalk::Stopped&) {
        throw;
    } catch (...) {
        RecordFailure(walk, kProducerFailed, name);
        return;
    }
    for (uint64_t i = 0; i < numInterfaces; ++i) {
        IntInfo intInfo;
        try {
            intInfo = tl->GetInterfaceInfo(i);
        } catch (...) {
            // An interface whose information cannot be read is named by its producer.
            RecordFailure(walk, kInterfaceFailed, name);
            continue;
        }
        walk.Met(ModuleNameTable::Interface, intInfo.GetDisplayName());
        WalkInterface(*tl, tlInfo, intInfo, walk, abort);
    }
    walk.Step("closing the producer", abort, [&] { tl.reset(); });
}

std::string DeadlineText(std::chrono::milliseconds deadline)
{
    if (deadline.count() % 1000 == 0)
        return std::to_string(deadline.count() / 1000) + " s";
    return std::to_string(deadline.count()) + " ms";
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

// Contract: any thread may walk; walks on several threads at once each wait for their own
// producers' threads. The walking thread holds no lock of ours while it waits, and the producers'
// threads take the factory's lock only inside OpenTL, never while the producer answers.
void CTLFactory::UpdateDeviceList()
{
    const std::shared_ptr<CSlowOperation> slow = CSlowOperation::GetInstance();
    ModuleNameTable& names = m_d->m_moduleNames;
    names.Clear();
    UpdateProducerList();
    const uint32_t numTls = GetNumTLs();
    const std::chrono::milliseconds deadline(m_d->m_answerDeadlineMs.load());
    const std::shared_ptr<CImpl::UnansweredProducers> unanswered = m_d->m_unanswered;
    std::list<DeviceLocation> found;

    for (uint32_t t = 0; t < numTls; ++t) {
        if (AbortRequested(*slow))
            return;
        const TLInfo tlInfo = GetTLInfo(t);
        const std::wstring path = tlInfo.GetWideId();
        names.Add(ModuleNameTable::Producer, tlInfo.GetDisplayName());
        bool stillUnanswered = false;
        {
            std::lock_guard<std::mutex> lock(unanswered->mutex);
            stillUnanswered = unanswered->paths.count(path) != 0;
        }
        if (stillUnanswered) {
            // Asking again would leave one more thread waiting on it.
            ReportQualifiedError(CQualifiedError(kProducerFailed,
                                                 "The producer has not yet answered a call of an earlier "
                                                 "refresh; it is left out until it answers.",
                                                 ErrorSeverity::Error, tlInfo.GetDisplayName()));
            continue;
        }

        auto walk = std::make_shared<ProducerWalk>();
        std::thread thread([factory = shared_from_this(), tlInfo, walk, slow, unanswered, path] {
            bool stopped = false;
            try {
                WalkProducer(*factory, tlInfo, *walk, slow->m_abortRequested);
            } catch (const ProducerWalk::Stopped&) {
                stopped = true;
            } catch (...) {
                walk->Fail(std::current_exception());
            }
            if (walk->Finish(stopped)) {
                std::lock_guard<std::mutex> lock(unanswered->mutex);
                unanswered->paths.erase(path);
            }
        });
        std::string step;
        ProducerWalk::Outcome outcome = walk->WaitUntilSettled(slow->m_abortRequested, deadline, step);
        if (outcome == ProducerWalk::Outcome::Finished) {
            thread.join();
        } else {
            // Given up: the thread lets the producer go once its call returns. Marked first, so that
            // the thread's end, whenever it comes, finds the mark to take away.
            if (outcome == ProducerWalk::Outcome::Unanswered) {
                std::lock_guard<std::mutex> lock(unanswered->mutex);
                unanswered->paths.insert(path);
            }
            if (walk->GiveUp()) {
                thread.detach();
            } else {
                // It finished meanwhile: nothing of it runs any more, and its answer counts.
                thread.join();
                std::lock_guard<std::mutex> lock(unanswered->mutex);
                unanswered->paths.erase(path);
                outcome = walk->WaitUntilSettled(slow->m_abortRequested, deadline, step);
            }
        }
        for (const auto& name : walk->TakeNames())
            names.Add(name.first, name.second);
        for (const CQualifiedError& report : walk->TakeReports())
            ReportQualifiedError(report);
        if (outcome == ProducerWalk::Outcome::Aborted)
            return;
        if (outcome == ProducerWalk::Outcome::Unanswered) {
            ReportQualifiedError(CQualifiedError(kProducerFailed,
                                                 "The producer has not answered within " +
                                                     DeadlineText(deadline) + " (" + step +
                                                     "); it is left out until it answers.",
                                                 ErrorSeverity::Error, tlInfo.GetDisplayName()));
            continue;
        }
        if (std::exception_ptr failure = walk->TakeFailure())
            std::rethrow_exception(failure);
        found.splice(found.end(), walk->TakeFound());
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

// Contract: any thread may open, while others walk or open. Nothing here runs under the factory's lock:
// every step is a call into the producer, which may take its time or not answer, and the list must stay
// readable and walkable meanwhile. The modules guard themselves: the registries open each module once
// (waiting only for an open or close of the same one), the interface its devices (an open waits for a
// walk to let go of the device), and each module's event manager and port their own state.
std::unique_ptr<CDeviceW> CTLFactory::OpenDevice(const DeviceLocation& location, uint32_t accessFlags)
{
    std::shared_ptr<CTL> tl = OpenTL(location.tlInfo);
    std::shared_ptr<CInterface> iface = tl->OpenInterface(location.intInfo);
    std::shared_ptr<CDevice> device = iface->OpenDevice(location.devInfo, static_cast<int32_t>(accessFlags));
    tl->EnableEvents();
    iface->StartEvents();
    device->EnableEvents();
    return std::make_unique<CDeviceW>(location, std::move(tl), std::move(iface), std::move(device));
}
