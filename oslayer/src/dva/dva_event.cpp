// Driver events: the event thread that keeps one wait pending and hands each record,
// its times in nanoseconds, to the record's callback.
#include "dva_internal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Pause after a failed wait: short, and growing while the waits keep failing, so the
// thread never spins at its high priority.
constexpr int kFirstPauseMs = 1;
constexpr int kLongestPauseMs = 100;
// A pending wait is looked at this often for a stop request, so that a stop ends the
// thread even when the driver never completes the wait (a device that went away).
constexpr uint32_t kStopCheckMs = 20;

// What the event thread and the threads that stop or wait for it share: the host side of a stop
// (set by the stopping thread, seen by the event thread after every wait and during every pause,
// whatever the driver does), and how far the thread has come, for a caller that waits until it has
// handed over every record the driver had queued (awaitCaughtUp).
class EventThreadState {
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
    // A wake (DVA_EventThreadWake) cancels the pending wait, as a stop does: the cancelled wait it
    // asked for is no stop.
    void askWake()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakeAsked_ = true;
    }
    bool takeWake()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(wakeAsked_, false);
    }
    // Pauses for ms milliseconds or until a stop is requested; true when one is.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
    }

    // The thread waits on `wait`, which the driver left pending: it found no record queued, so
    // every record before has gone through the callback. Cleared (NULL) before the wait ends.
    void waiting(const vhkd::Overlapped* wait)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_ = wait;
        if (wait != nullptr)
            wake_.notify_all();
    }
    // The driver fails the waits (or the thread ended): no record is coming meanwhile.
    void failing(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failing_ = on;
        if (on)
            wake_.notify_all();
    }
    // Until the thread sits in a wait that is still pending, or cannot take records at all. A
    // pending wait takes the next record the driver queues, so one found still pending after this
    // call began means that every record queued before it has been handed over.
    void awaitCaughtUp()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || failing_ || caughtUp(); });
    }
    // The callback has handed over every record raised before `ns` (DVA_EventThreadPassed).
    void passed(uint64_t ns)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ns <= passed_)
            return;
        passed_ = ns;
        wake_.notify_all();
    }
    // Until every record raised before `ns` has been handed over: the thread has caught up, or
    // its callback said so, or it cannot take records at all.
    void awaitPassed(uint64_t ns)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return passedOrCannot(ns); });
    }

    // As awaitPassed, for at most `ms` milliseconds: whether every record raised before `ns` has
    // been handed over.
    bool awaitPassedFor(uint64_t ns, uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return passedOrCannot(ns); });
    }

    // Called when the thread has caught up, before it counts as waiting (DVA_EventThreadIdleSet).
    std::atomic<DvaEventIdleCallback> idleCallback{nullptr};

private:
    // Under mutex_: every record raised before `ns` is handed over, or none can be any more.
    bool passedOrCannot(uint64_t ns) const { return stop_ || failing_ || passed_ >= ns || caughtUp(); }

    // A wake asked and not yet taken: the idle callback has something to hand out first.
    bool caughtUp() const { return idle_ != nullptr && !idle_->isComplete() && !wakeAsked_; }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool wakeAsked_ = false;
    bool failing_ = false;
    const vhkd::Overlapped* idle_ = nullptr;
    uint64_t passed_ = 0;
};

// The shared state of every record that runs an event thread.
// Both are never destroyed: a channel may be closed from a static object's destructor at exit,
// after this library's own static objects are gone.
std::mutex& stopTableMutex()
{
    static std::mutex& m = *new std::mutex;
    return m;
}

std::map<const DVA_Drv*, std::shared_ptr<EventThreadState>>& stopTable()
{
    static auto& table = *new std::map<const DVA_Drv*, std::shared_ptr<EventThreadState>>;
    return table;
}

struct ThreadContext {
    DVA_Drv* drv;
    std::shared_ptr<EventThreadState> state;
};

thread_local const DVA_Drv* t_eventThreadOf = nullptr;

// One wait for an event record. The request stays pending in the driver; the thread
// looks at the stop request while it waits, and a stop abandons the request (its
// Overlapped cancels it, so nothing is written into the record afterwards).
ZnxStatus waitForEvent(DVA_Drv* drv, EventThreadState& state, DvaEvent& event, uint64_t& bytes)
{
    if (drv->hPort == nullptr)
        return ZNX_STATUS_SYSTEM_FAILURE;
    vhkd::Overlapped ov;
    // A wait the driver leaves pending found no record queued: every record raised before it was
    // issued has been taken.
    uint64_t issuedNs = 0;
    VHL_TimeNsGet(&issuedNs);
    // Caught up: what the callback held back goes out before anybody sees the thread waiting.
    const auto caughtUp = [&] {
        if (DvaEventIdleCallback idle = state.idleCallback.load(std::memory_order_acquire))
            idle(drv, __atomic_load_n(&drv->pvUserPtr, __ATOMIC_ACQUIRE), issuedNs);
        state.waiting(&ov);
    };
    const bool pending =
        dva::port(drv->hPort)->deviceIoControl(DVA_IOCTL_DVA_EVENT, nullptr, 0, &event, sizeof event, ov) ==
        vhkd::status::Pending;
    if (pending)
        caughtUp();
    bool cancelled = false;
    while (!cancelled && !ov.wait(kStopCheckMs)) {
        cancelled = state.requested();
        // A wake the driver's cancel did not end the wait for (it failed the cancel): the idle
        // callback runs again on the same pending wait, which takes only records raised since.
        if (!cancelled && pending && state.takeWake()) {
            state.waiting(nullptr);
            caughtUp();
        }
    }
    state.waiting(nullptr); // before the wait goes
    if (cancelled)
        return ZNX_STATUS_CANCELLED;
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
    EventThreadState& state = *context->state;
    t_eventThreadOf = drv;
    int pauseMs = kFirstPauseMs;
    bool failing = false;
    while (!state.requested()) {
        DvaEvent event{};
        uint64_t bytes = 0;
        const ZnxStatus st = waitForEvent(drv, state, event, bytes);
        if (st == ZNX_STATUS_CANCELLED) {
            if (state.requested())
                break;
            // A wake: the next wait (or the record already queued) comes at once. A cancel nobody
            // asked for pauses first, so that it never turns into a spin at this priority.
            if (!state.takeWake() && state.pause(kFirstPauseMs))
                break;
            continue;
        }
        if (st != ZNX_STATUS_OK) {
            failing = true;
            state.failing(true);
            if (state.pause(pauseMs))
                break;
            pauseMs = pauseMs * 2 > kLongestPauseMs ? kLongestPauseMs : pauseMs * 2;
            continue;
        }
        if (failing) {
            failing = false;
            state.failing(false);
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
    state.failing(true); // nobody waits for a thread that has ended
    t_eventThreadOf = nullptr;
}

std::shared_ptr<EventThreadState> stateOf(const DVA_Drv* drv)
{
    std::lock_guard<std::mutex> lock(stopTableMutex());
    auto found = stopTable().find(drv);
    return found != stopTable().end() ? found->second : nullptr;
}

// Runs `wait` on the state of the record's event thread, from any thread but that one (which would
// wait for itself); nothing without a thread.
template <typename Wait> ZnxStatus waitOutside(DVA_Drv* drv, Wait wait)
{
    if (drv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint32_t onEventThread = 0;
    DVA_IsEventThread(drv, &onEventThread);
    if (onEventThread)
        return ZNX_STATUS_BAD_PARAMETER;
    if (std::shared_ptr<EventThreadState> state = stateOf(drv))
        wait(*state);
    return ZNX_STATUS_OK;
}

// Runs `change` on the state of the record's running event thread; 23 without one.
template <typename Change> ZnxStatus withState(DVA_Drv* drv, Change change)
{
    if (drv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    std::shared_ptr<EventThreadState> state = stateOf(drv);
    if (!state)
        return ZNX_STATUS_NULL_POINTER;
    change(*state);
    return ZNX_STATUS_OK;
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
    auto state = std::make_shared<EventThreadState>();
    auto context = std::make_unique<ThreadContext>(ThreadContext{psDvaDrv, state});
    {
        std::lock_guard<std::mutex> lock(stopTableMutex());
        stopTable()[psDvaDrv] = state;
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
    std::shared_ptr<EventThreadState> stop;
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

ZnxStatus DVA_EventThreadSync(DVA_Drv* psDvaDrv)
{
    return waitOutside(psDvaDrv, [](EventThreadState& state) { state.awaitCaughtUp(); });
}

ZnxStatus DVA_EventThreadSyncBefore(DVA_Drv* psDvaDrv, uint64_t ullRaisedBeforeNs)
{
    return waitOutside(psDvaDrv, [&](EventThreadState& state) { state.awaitPassed(ullRaisedBeforeNs); });
}

ZnxStatus DVA_EventThreadSyncBeforeWithin(DVA_Drv* psDvaDrv, uint64_t ullRaisedBeforeNs, uint32_t ulTimeoutMs)
{
    bool passed = true;
    const ZnxStatus st = waitOutside(psDvaDrv, [&](EventThreadState& state) {
        passed = state.awaitPassedFor(ullRaisedBeforeNs, ulTimeoutMs);
    });
    return st == ZNX_STATUS_OK && !passed ? ZNX_STATUS_TIMEOUT : st;
}

ZnxStatus DVA_EventThreadPassed(DVA_Drv* psDvaDrv, uint64_t ullRaisedBeforeNs)
{
    return withState(psDvaDrv, [&](EventThreadState& state) { state.passed(ullRaisedBeforeNs); });
}

ZnxStatus DVA_EventThreadIdleSet(DVA_Drv* psDvaDrv, DvaEventIdleCallback pfnIdle)
{
    return withState(psDvaDrv, [&](EventThreadState& state) {
        state.idleCallback.store(pfnIdle, std::memory_order_release);
    });
}

ZnxStatus DVA_EventThreadWake(DVA_Drv* psDvaDrv)
{
    const ZnxStatus st = withState(psDvaDrv, [](EventThreadState& state) { state.askWake(); });
    if (st != ZNX_STATUS_OK)
        return st;
    return DVA_DeviceControl(psDvaDrv, DVA_CTL_EVENT_CANCEL, nullptr);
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
