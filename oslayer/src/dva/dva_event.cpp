// Driver events: the event thread that keeps one wait pending and hands each record,
// its times in nanoseconds, to the record's callback.
#include "dva_internal.h"

#include <chrono>
#include <thread>

namespace {

// Pause after a failed wait: short, and growing while the waits keep failing, so the
// thread never spins at its high priority.
constexpr int kFirstPauseMs = 1;
constexpr int kLongestPauseMs = 100;

thread_local const DVA_Drv* t_eventThreadOf = nullptr;

void eventThread(void* arg)
{
    auto* drv = static_cast<DVA_Drv*>(arg);
    t_eventThreadOf = drv;
    int pauseMs = kFirstPauseMs;
    for (;;) {
        DvaEvent event{};
        uint64_t bytes = 0;
        const ZnxStatus st =
            DVA_DeviceIoControl(drv, DVA_IOCTL_DVA_EVENT, nullptr, 0, &event, sizeof event, &bytes);
        if (st == ZNX_STATUS_CANCELLED)
            break;
        if (st != ZNX_STATUS_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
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
    return VHL_ThreadCreate(&psDvaDrv->psEventThread, pszThreadName, eventThread, psDvaDrv,
                            VHL_THREAD_PRIORITY_HIGHEST, psDvaDrv->psErrInfo);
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
    DVA_DeviceControl(drv, DVA_CTL_EVENT_CANCEL, nullptr);
    return VHL_ThreadDestroy(&drv->psEventThread, drv->psErrInfo);
}

ZnxStatus DVA_IsEventThread(DVA_Drv* psDvaDrv, uint32_t* pulIsEventThread)
{
    if (psDvaDrv == nullptr || pulIsEventThread == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint32_t self = 0;
    VHL_ThreadIdGet(&self);
    const bool marked = t_eventThreadOf == psDvaDrv;
    const bool byId =
        psDvaDrv->psEventThread != nullptr && psDvaDrv->psEventThread->sOsThread.ulThreadId == self;
    *pulIsEventThread = (marked || byId) ? 1 : 0;
    return ZNX_STATUS_OK;
}

} // extern "C"
