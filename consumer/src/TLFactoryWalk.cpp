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
#include "WalkThreads.h"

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
        // The producer's statics, made by its load, go before the program's end waits for this thread.
        WalkThreads::Instance().Arm(std::chrono::milliseconds(0));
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

// The longest the program's end waits for the walks' threads.
constexpr std::chrono::milliseconds kLongestWaitAtExit(5000);
// A refresh waits for its producers this many answer deadlines at most.
constexpr int kRefreshDeadlineAnswers = 20;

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

// The producer's walk under way, or a new one on a thread of its own: one walk's thread per producer
// at a time. The thread leaves the table before it finishes, so that a later refresh starts afresh.
std::shared_ptr<ProducerWalk> CTLFactory::JoinOrStartWalk(const TLInfo& tlInfo,
                                                        const std::shared_ptr<CSlowOperation>& slow)
{
    const std::shared_ptr<CImpl::ProducerWalks> walks = m_d->m_walks;
    const std::wstring path = tlInfo.GetWideId();
    std::lock_guard<std::mutex> lock(walks->mutex);
    auto running = walks->byPath.find(path);
    if (running != walks->byPath.end())
        return running->second;
    auto walk = std::make_shared<ProducerWalk>();
    walks->byPath.emplace(path, walk);
    WalkThreads::Instance().Enter();
    try {
        std::thread([factory = shared_from_this(), tlInfo, walk, slow = slow, walks = walks, path]() mutable {
            ProducerCallWatch::OfThisThread() = walk.get();
            bool stopped = false;
            try {
                WalkProducer(*factory, tlInfo, *walk, slow->m_abortRequested);
            } catch (const ProducerWalk::Stopped&) {
                stopped = true;
            } catch (...) {
                walk->Fail(std::current_exception());
            }
            {
                std::lock_guard<std::mutex> lock(walks->mutex);
                auto entry = walks->byPath.find(path);
                if (entry != walks->byPath.end() && entry->second == walk)
                    walks->byPath.erase(entry);
            }
            // What the thread holds goes before it stops counting: the program's end may destroy the
            // factory's statics once no thread is counted.
            factory.reset();
            slow.reset();
            walks.reset();
            walk->Finish(stopped);
            ProducerCallWatch::OfThisThread() = nullptr;
            walk.reset();
            WalkThreads::Instance().Leave();
        }).detach();
    } catch (...) {
        WalkThreads::Instance().Leave();
        walks->byPath.erase(path);
        throw;
    }
    return walk;
}

// Contract: any thread may refresh, while others refresh or open. Every producer is walked on a thread of
// its own, all of them side by side; the caller waits for them in the producers' order, each call into a
// producer bounded by the answer deadline and the whole wait by the refresh deadline (twenty answer
// deadlines from the refresh's start). A refresh that finds a producer's walk under way (another
// refresh's) waits for that walk too, unless it was given up: then the producer is reported and left
// out at once. The caller holds no lock of ours while it waits, and the producers' threads take the
// factory's lock only inside OpenTL, never while the producer answers.
void CTLFactory::UpdateDeviceList()
{
    const std::shared_ptr<CSlowOperation> slow = CSlowOperation::GetInstance();
    const std::chrono::milliseconds deadline(m_d->m_answerDeadlineMs.load());
    // The program's end waits for the walks' threads up to this bound, and then leaves them inside
    // their producers: it must not hang for a producer that never answers.
    WalkThreads& threads = WalkThreads::Instance();
    threads.Arm(std::min(deadline, kLongestWaitAtExit));
    threads.Enter();
    struct LeaveAtEnd {
        WalkThreads& threads;
        ~LeaveAtEnd() { threads.LeaveRefresh(); }
    } leave{threads};
    if (ProducerWalk::StopAsked(slow->m_abortRequested))
        return;

    ModuleNameTable& names = m_d->m_moduleNames;
    names.Clear();
    UpdateProducerList();
    const uint32_t numTls = GetNumTLs();
    const auto until = std::chrono::steady_clock::now() + kRefreshDeadlineAnswers * deadline;

    struct Producer {
        TLInfo info;
        std::shared_ptr<ProducerWalk> walk; // null: given up by an earlier refresh
    };
    std::vector<Producer> producers;
    for (uint32_t t = 0; t < numTls; ++t) {
        const TLInfo tlInfo = GetTLInfo(t);
        std::shared_ptr<ProducerWalk> walk = JoinOrStartWalk(tlInfo, slow);
        if (walk->GivenUp())
            walk.reset();
        producers.push_back(Producer{tlInfo, std::move(walk)});
    }

    std::list<DeviceLocation> found;
    for (const Producer& producer : producers) {
        names.Add(ModuleNameTable::Producer, producer.info.GetDisplayName());
        if (!producer.walk) {
            if (ProducerWalk::StopAsked(slow->m_abortRequested))
                return;
            // Asking again would leave one more thread waiting on it.
            ReportQualifiedError(CQualifiedError(kProducerFailed,
                                                 "The producer has not yet answered a call of an earlier "
                                                 "refresh; it is left out until it answers.",
                                                 ErrorSeverity::Error, producer.info.GetDisplayName()));
            continue;
        }
        ProducerWalk& walk = *producer.walk;
        std::string step;
        const ProducerWalk::Outcome outcome = walk.WaitUntilSettled(slow->m_abortRequested, deadline, until, step);
        if (outcome == ProducerWalk::Outcome::Unanswered || outcome == ProducerWalk::Outcome::Overdue)
            threads.Arm(std::min(deadline, kLongestWaitAtExit)); // its thread may outlive this refresh
        for (const auto& name : walk.CopyNames())
            names.Add(name.first, name.second);
        for (const CQualifiedError& report : walk.CopyReports())
            ReportQualifiedError(report);
        switch (outcome) {
        case ProducerWalk::Outcome::Aborted:
            // The names every walk met until then stay in the table; the list stays as it was.
            for (const Producer& later : producers)
                if (&later > &producer && later.walk) {
                    names.Add(ModuleNameTable::Producer, later.info.GetDisplayName());
                    for (const auto& name : later.walk->CopyNames())
                        names.Add(name.first, name.second);
                }
            return;
        case ProducerWalk::Outcome::Unanswered:
            ReportQualifiedError(CQualifiedError(kProducerFailed,
                                                 "The producer has not answered within " +
                                                     DeadlineText(deadline) + " (" + step +
                                                     "); it is left out until it answers.",
                                                 ErrorSeverity::Error, producer.info.GetDisplayName()));
            continue;
        case ProducerWalk::Outcome::Overdue:
            ReportQualifiedError(CQualifiedError(kProducerFailed,
                                                 "The producer's walk has not ended within " +
                                                     DeadlineText(kRefreshDeadlineAnswers * deadline) + " (" +
                                                     step + "); it is left out until it ends.",
                                                 ErrorSeverity::Error, producer.info.GetDisplayName()));
            continue;
        case ProducerWalk::Outcome::Finished:
            break;
        }
        if (std::exception_ptr failure = walk.CopyFailure())
            std::rethrow_exception(failure);
        found.splice(found.end(), walk.CopyFound());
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
