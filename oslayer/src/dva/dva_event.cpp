// Driver events: the event thread that keeps one wait pending and hands each record,
// its times in nanoseconds, to the record's callback.
#include "dva_internal.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Pause after a failed wait: short, and growing while the waits keep failing, so the
// thread never spins at its high priority.
constexpr int kFirstPauseMs = 1;
constexpr int kLongestPauseMs = 100;
// A pending wait is looked at this often for a stop request, so that a stop ends the
// thread even when the driver never completes the wait (a device that went away).
constexpr uint32_t kStopCheckMs = 20;

// The host side of a stop: set by the stopping thread, seen by the event thread after
// every wait and during every pause, whatever the driver does.
class StopRequest {
public:
    void request()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    bool requested()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }
    // Pauses for ms milliseconds or until a stop is requested; true when one is.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// The stop request of every record that runs an event thread.
// Both are never destroyed: a channel may be closed from a static object's destructor at exit,
// after this library's own static objects are gone.
std::mutex& stopTableMutex()
{
    static std::mutex& m = *new std::mutex;
    return m;
}

std::map<const DVA_Drv*, std::shared_ptr<StopRequest>>& stopTable()
{
    static auto& table = *new std::map<const DVA_Drv*, std::shared_ptr<StopRequest>>;
    return table;
}

struct ThreadContext {
    DVA_Drv* drv;
    std::shared_ptr<StopRequest> stop;
};

thread_local const DVA_Drv* t_eventThreadOf = nullptr;

// One wait for an event record. The request stays pending in the driver; the thread
// looks at the stop request while it waits, and a stop abandons the request (its
// Overlapped cancels it, so nothing is written into the record afterwards).
ZnxStatus waitForEvent(DVA_Drv* drv, StopRequest& stop, DvaEvent& event, uint64_t& bytes)
{
    if (drv->hPort == nullptr)
        return ZNX_STATUS_SYSTEM_FAILURE;
    vhkd::Overlapped ov;
    dva::port(drv->hPort)->deviceIoControl(DVA_IOCTL_DVA_EVENT, nullptr, 0, &event, sizeof event, ov);
    while (!ov.wait(kStopCheckMs)) {
        if (stop.requested())
            return ZNX_STATUS_CANCELLED;
    }
    bytes = ov.bytes();
    const ZnxStatus st = DVA_DRV_StatusToError(ov.status());
    if (st == ZNX_STATUS_OK && bytes > sizeof event)
        return ZNX_STATUS_WARNING;
    return st;
}

void eventThread(void* arg)
{
    const std::unique_ptr<ThreadContext> context(static_cast<ThreadContext*>(arg));
    DVA_Drv* drv = context->drv;
    StopRequest& stop = *context->stop;
    t_eventThreadOf = drv;
    int pauseMs = kFirstPauseMs;
    while (!stop.requested()) {
        DvaEvent event{};
        uint64_t bytes = 0;
        const ZnxStatus st = waitForEvent(drv, stop, event, bytes);
        if (st == ZNX_STATUS_CANCELLED)
            break;
        if (st != ZNX_STATUS_OK) {
            if (stop.pause(pauseMs))
                break;
            pauseMs = pauseMs * 2 > kLongestPauseMs ? kLongestPauseMs : pauseMs * 2;
            continue;
        }
        pauseMs = kFirstPauseMs;
        if (bytes < sizeof event)
            continue;
        VHL_TicksToNs(event.ullIsrTime, drv->ullCounterFrequency, &event.ullIsrTime);
        VHL_TicksToNs(event.ullDpcTime, drv->ullCounterFrequency, &event.ullDpcTime);
        DvaEventCallback callback = __atomic_load_n(&drv->pfnEventCallback, __ATOMIC_ACQUIRE);
        void* user = __atomic_load_n(&drv->pvUserPtr, __ATOMIC_ACQUIRE);
        if (callback)
            callback(drv, &event, user);
    }
    t_eventThreadOf = nullptr;
}

} // namespace

extern "C" {

ZnxStatus DVA_EventThreadStart(DVA_Drv* psDvaDrv, const char* pszThreadName, DvaEventCallback pfnCallback,
                               void* pvUser)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    if (pfnCallback != nullptr) {
        __atomic_store_n(&psDvaDrv->pvUserPtr, pvUser, __ATOMIC_RELEASE);
        __atomic_store_n(&psDvaDrv->pfnEventCallback, pfnCallback, __ATOMIC_RELEASE);
    }
    if (psDvaDrv->psEventThread != nullptr)
        return ZNX_STATUS_OK;
    auto stop = std::make_shared<StopRequest>();
    auto context = std::make_unique<ThreadContext>(ThreadContext{psDvaDrv, stop});
    {
        std::lock_guard<std::mutex> lock(stopTableMutex());
        stopTable()[psDvaDrv] = stop;
    }
    const ZnxStatus st = VHL_ThreadCreate(&psDvaDrv->psEventThread, pszThreadName, eventThread, context.get(),
                                          VHL_THREAD_PRIORITY_HIGHEST, psDvaDrv->psErrInfo);
    if (st == ZNX_STATUS_OK) {
        context.release(); // the thread owns it now
    } else {
        std::lock_guard<std::mutex> lock(stopTableMutex());
        stopTable().erase(psDvaDrv);
    }
    return st;
}

ZnxStatus DVA_EventThreadStop(DVA_Drv** ppsDvaDrv)
{
    if (ppsDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DVA_Drv* drv = *ppsDvaDrv;
    if (drv == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    if (drv->psEventThread == nullptr)
        return ZNX_STATUS_OK;
    uint32_t onEventThread = 0;
    DVA_IsEventThread(drv, &onEventThread);
    if (onEventThread)
        return ZNX_STATUS_BAD_PARAMETER; // it would wait for itself
    std::shared_ptr<StopRequest> stop;
    {
        std::lock_guard<std::mutex> lock(stopTableMutex());
        auto found = stopTable().find(drv);
        if (found != stopTable().end()) {
            stop = std::move(found->second);
            stopTable().erase(found);
        }
    }
    // The flag ends the thread whatever the driver does; the cancel makes the driver
    // complete the pending wait at once when it still can.
    if (stop)
        stop->request();
    DVA_DeviceControl(drv, DVA_CTL_EVENT_CANCEL, nullptr);
    return VHL_ThreadDestroy(&drv->psEventThread, drv->psErrInfo);
}

ZnxStatus DVA_IsEventThread(DVA_Drv* psDvaDrv, uint32_t* pulIsEventThread)
{
    if (psDvaDrv == nullptr || pulIsEventThread == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // The event thread knows itself by its mark; it never reads the thread record, which
    // the starting thread may still be writing.
    if (t_eventThreadOf == psDvaDrv) {
        *pulIsEventThread = 1;
        return ZNX_STATUS_OK;
    }
    uint32_t self = 0;
    VHL_ThreadIdGet(&self);
    const bool byId =
        psDvaDrv->psEventThread != nullptr && psDvaDrv->psEventThread->sOsThread.ulThreadId == self;
    *pulIsEventThread = byId ? 1 : 0;
    return ZNX_STATUS_OK;
}

} // extern "C"
